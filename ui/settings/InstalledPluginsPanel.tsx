import { useId, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { CheckReport, KeptVersion } from '../bridge/types';
import { failureText } from '../library/failureText';
import { ActionButton } from '../shell/ActionButton';
import { useInstalledCheck } from './useInstalledCheck';

/** Bytes as the person reads them: "0 bytes", "12.3 KB", "4.5 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1000) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

interface InstalledPluginsPanelProps {
  kept: KeptVersion[];
  /** The kept versions were removed: they are read again. */
  onKeptChanged: () => void;
  /** A full check ended: the rows show what it found. */
  onChecked: (report: CheckReport) => void;
}

/** Settings' "Installed Plugins": the space kept versions take, and the full check. */
export function InstalledPluginsPanel({ kept, onKeptChanged, onChecked }: InstalledPluginsPanelProps) {
  const headingId = useId();
  const check = useInstalledCheck(onChecked);
  const [removing, setRemoving] = useState(false);
  const [removeError, setRemoveError] = useState('');
  const keptVersions = kept.filter((version) => version.previous_version !== null);
  const keptBytes = keptVersions.reduce((sum, version) => sum + version.kept_bytes, 0);

  async function removeKept(): Promise<void> {
    setRemoving(true);
    setRemoveError('');
    try {
      await invoke('remove_kept_versions');
      onKeptChanged();
    } catch (failure) {
      setRemoveError(failureText(failure) || 'Could not remove the kept versions');
    } finally {
      setRemoving(false);
    }
  }

  return (
    <section className="settings__section" aria-labelledby={headingId}>
      <h2 className="settings__heading" id={headingId}>
        Installed Plugins
      </h2>
      <p className="settings__intro">
        {keptVersions.length === 0
          ? 'No previous versions are kept.'
          : `${keptVersions.length} previous ${keptVersions.length === 1 ? 'version is' : 'versions are'} kept for rollback, taking ${sizeText(keptBytes)}.`}
      </p>
      {keptVersions.length > 0 && (
        <div className="settings__save-row">
          <ActionButton className="settings__save" unavailable={removing} onClick={() => void removeKept()}>
            {removing ? 'Removing…' : 'Remove Kept Versions'}
          </ActionButton>
        </div>
      )}
      {removeError && (
        <p className="settings__problem" role="alert">
          {removeError}
        </p>
      )}
      <p className="settings__intro">Check every installed file against what was installed.</p>
      <div className="settings__save-row">
        {check.running ? (
          <>
            <div
              className="settings__progress"
              role="progressbar"
              aria-label="Checking installed plugins"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={check.progress ?? 0}
            >
              <div className="settings__progress-fill" style={{ width: `${check.progress ?? 0}%` }} />
            </div>
            <button type="button" className="settings__save" onClick={check.cancel}>
              Cancel Check
            </button>
          </>
        ) : (
          <button type="button" className="settings__save" onClick={check.start}>
            Check Installed Plugins
          </button>
        )}
        <span className="settings__saved" aria-live="polite">
          {check.summary}
        </span>
      </div>
    </section>
  );
}
