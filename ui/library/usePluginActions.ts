import { useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import type { LibraryEntry } from './types';
import { failureText } from './failureText';
import { installPlugin } from './installPlugin';
import { folderOf, homeShortened } from './pathText';
import { useFrameCoalesced } from './useFrameCoalesced';

export interface PluginActionDeps {
  entry: LibraryEntry;
  session: Session;
  platform: string;
  onInstalled: (slug: string, record: InstalledPluginRecord) => void;
  onUninstalled: (slug: string) => void;
  /** A hold was released: the kept versions and holds are read again. */
  onKeptChanged?: () => void;
  /** The row's own action starts or ends: its outcome replaces what an Install All run said about the row. */
  onOwnAction?: (slug: string) => void;
}

function outcomeMessage(record: InstalledPluginRecord): string {
  const [bundlePath] = record.install_paths;
  return bundlePath !== undefined
    ? `Installed → ${homeShortened(bundlePath)}`
    : `Downloaded → ${homeShortened(record.package_path)}`;
}

/** One row's state and its Install/Update/Reinstall, Uninstall and Show Folder actions. */
export function usePluginActions({
  entry,
  session,
  platform,
  onInstalled,
  onUninstalled,
  onKeptChanged,
  onOwnAction,
}: PluginActionDeps) {
  const [installing, setInstalling] = useState(false);
  const [rollingBack, setRollingBack] = useState(false);
  const [uninstalling, setUninstalling] = useState(false);
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  const [progress, pushProgress, setProgress] = useFrameCoalesced<number | null>(null);
  const slug = entry.product.slug;

  async function install(): Promise<void> {
    onOwnAction?.(slug);
    setInstalling(true);
    setError('');
    setMessage('');
    setProgress(null);
    try {
      const record = await installPlugin(entry, session, platform, setMessage, pushProgress);
      setMessage(outcomeMessage(record));
      onInstalled(slug, record);
    } catch (failure) {
      setMessage('');
      setError(failureText(failure) || 'Install failed');
    } finally {
      setInstalling(false);
      setProgress(null);
      onOwnAction?.(slug);
    }
  }

  /** Resolves to whether the plug-in was uninstalled. */
  async function uninstall(): Promise<boolean> {
    onOwnAction?.(slug);
    setUninstalling(true);
    setError('');
    setMessage('Uninstalling…');
    try {
      await invoke('uninstall_plugin', { pluginSlug: slug });
      setMessage('Uninstalled');
      onUninstalled(slug);
      return true;
    } catch (failure) {
      setMessage('');
      setError(failureText(failure) || 'Uninstall failed');
      return false;
    } finally {
      setUninstalling(false);
      onOwnAction?.(slug);
    }
  }

  async function rollBack(): Promise<void> {
    const previous = entry.kept?.previous_version;
    if (previous == null) return;
    onOwnAction?.(slug);
    setRollingBack(true);
    setError('');
    setMessage(`Rolling back to v${previous}…`);
    try {
      const outcome = await invoke('roll_back_plugin', { pluginSlug: slug });
      setMessage(`Rolled back to v${outcome.record.version}`);
      onInstalled(slug, outcome.record);
    } catch (failure) {
      setMessage('');
      setError(failureText(failure) || 'Rollback failed');
    } finally {
      setRollingBack(false);
      onOwnAction?.(slug);
    }
  }

  async function releaseHold(): Promise<void> {
    setError('');
    try {
      await invoke('release_plugin_hold', { pluginSlug: slug });
      setMessage('Hold released');
      onKeptChanged?.();
    } catch (failure) {
      setError(failureText(failure) || 'Could not release the hold');
    }
  }

  function showFolder(): void {
    const [bundlePath] = entry.installed?.install_paths ?? [];
    if (bundlePath === undefined) return;
    invoke('show_in_folder', { path: folderOf(bundlePath) }).catch(() => undefined);
  }

  return {
    installing,
    uninstalling,
    rollingBack,
    message,
    error,
    progress,
    install,
    uninstall,
    rollBack,
    releaseHold,
    showFolder,
  };
}
