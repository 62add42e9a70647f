import { useId, useLayoutEffect, useRef } from 'react';
import type { InstallLocations, InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import { ActionButton } from '../shell/ActionButton';
import { isWriteAccessFailure } from './failureText';
import type { LibraryEntry } from './types';
import './PluginRow.css';
import { rowFacts, type RowFacts } from './rowFacts';
import { usePluginActions } from './usePluginActions';

export interface PluginRowProps {
  entry: LibraryEntry;
  session: Session;
  platform: string;
  installLocations: InstallLocations;
  onInstalled: (slug: string, record: InstalledPluginRecord) => void;
  onUninstalled: (slug: string) => void;
  /** A hold was released: the kept versions and holds are read again. */
  onKeptChanged?: () => void;
  /** Why the last Install All run could not install this plug-in, until the row acts again. */
  runFailure?: string;
  onOwnAction?: (slug: string) => void;
  /** Opens Settings, where another VST3 folder can be chosen. */
  onChooseFolder?: () => void;
}

function versionLine(facts: RowFacts): string {
  const { installed, installedVersion, availableVersion, updateAvailable, heldAt } = facts;
  if (!installed) {
    return availableVersion !== undefined ? `v${availableVersion} available` : 'No release for this platform yet';
  }
  if (updateAvailable) return `v${installedVersion} → v${availableVersion} available`;
  if (heldAt !== undefined && availableVersion !== undefined && availableVersion !== installedVersion) {
    return `v${installedVersion} · Held (v${availableVersion} available)`;
  }
  // Nothing to be up to date with when there is no release for this platform.
  if (availableVersion === undefined) return `v${installedVersion} · No release for this platform yet`;
  return `v${installedVersion} · Up to date`;
}

function statusBadge(facts: RowFacts): { text: string; tone: string } {
  if (facts.damage === 'missing') return { text: 'Missing', tone: 'damaged' };
  if (facts.damage === 'damaged') return { text: 'Damaged', tone: 'damaged' };
  if (facts.heldAt !== undefined) return { text: 'Held', tone: 'held' };
  if (facts.updateAvailable) return { text: 'Update Available', tone: 'update' };
  if (facts.installed) return { text: 'Installed', tone: 'installed' };
  return { text: 'Not Installed', tone: 'absent' };
}

function mainButtonText(facts: RowFacts, installing: boolean): string {
  if (installing) return facts.damage !== undefined ? 'Repairing…' : 'Installing…';
  if (facts.damage !== undefined) return 'Repair';
  if (facts.updateAvailable) return 'Update';
  return facts.installed ? 'Reinstall' : 'Install';
}

export function PluginRow({
  entry,
  session,
  platform,
  installLocations,
  onInstalled,
  onUninstalled,
  onKeptChanged,
  runFailure,
  onOwnAction,
  onChooseFolder,
}: PluginRowProps) {
  const nameId = useId();
  const facts = rowFacts(entry, platform, installLocations);
  const row = usePluginActions({ entry, session, platform, onInstalled, onUninstalled, onKeptChanged, onOwnAction });
  const error = runFailure ?? row.error;
  const busy = row.installing || row.uninstalling || row.rollingBack;
  // A held plug-in offers no Update: its place says what it is held at.
  const heldInPlaceOfUpdate = facts.heldAt !== undefined && facts.damage === undefined && !row.installing;
  const badge = statusBadge(facts);
  const shownProgress = row.installing ? row.progress : null;
  const outlined = facts.installed && !facts.updateAvailable && facts.damage === undefined && !row.installing;

  // Uninstalling takes Show Folder and Uninstall away; if one of them had the
  // focus, the row's remaining button takes it rather than the page, in the
  // same commit that removes them.
  const actions = useRef<HTMLDivElement>(null);
  const mainButton = useRef<HTMLButtonElement>(null);
  const refocusAfterUninstall = useRef(false);
  useLayoutEffect(() => {
    if (facts.installed || !refocusAfterUninstall.current) return;
    refocusAfterUninstall.current = false;
    const focusLost = document.activeElement === null || document.activeElement === document.body;
    if (focusLost) mainButton.current?.focus();
  }, [facts.installed]);

  async function uninstall(): Promise<void> {
    refocusAfterUninstall.current = actions.current?.contains(document.activeElement) ?? false;
    if (!(await row.uninstall())) refocusAfterUninstall.current = false;
  }

  return (
    <article className={facts.betaBuild ? 'plugin-row plugin-row--beta' : 'plugin-row'} aria-labelledby={nameId}>
      <div className="plugin-row__tile" aria-hidden="true">
        {facts.initials}
      </div>
      <div className="plugin-row__main">
        <div className="plugin-row__title-line">
          <h2 id={nameId} className="plugin-row__name">
            {entry.product.name}
          </h2>
          {facts.betaBuild && <span className="plugin-row__chip plugin-row__chip--beta">Beta Build</span>}
          <span className={`plugin-row__badge plugin-row__badge--${badge.tone}`}>{badge.text}</span>
          {facts.formats.map((format) => (
            <span key={format} className="plugin-row__chip">
              {format}
            </span>
          ))}
        </div>
        <p className="plugin-row__version">{versionLine(facts)}</p>
        {facts.installed && facts.shownPath !== '' && (
          <p className="plugin-row__path" title={facts.shownPath}>
            {facts.shownPath}
          </p>
        )}
        {shownProgress !== null && (
          <div
            className="plugin-row__progress"
            role="progressbar"
            aria-label={`${entry.product.name} download`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={shownProgress}
          >
            <div
              className="plugin-row__progress-fill"
              style={{ width: `${Math.min(Math.max(shownProgress, 0), 100)}%` }}
            />
          </div>
        )}
        <p className={error ? 'plugin-row__note plugin-row__note--error' : 'plugin-row__note'} aria-live="polite">
          {error || row.message}
          {!error && row.message && shownProgress !== null && <span aria-hidden="true"> ({shownProgress}%)</span>}
        </p>
        {facts.damage !== undefined && !error && !row.message && entry.damage && (
          <p className="plugin-row__note plugin-row__note--error">
            {facts.damage === 'missing' ? 'Not found on disk' : (entry.damage.problems[0] ?? 'Damaged')}
            {entry.damage.problems.length > 1 && ` (and ${entry.damage.problems.length - 1} more)`}
          </p>
        )}
        {error && onChooseFolder && isWriteAccessFailure(error) && (
          <p className="plugin-row__hint">
            This account cannot write to the VST3 folder.{' '}
            <button type="button" className="plugin-row__link" onClick={onChooseFolder}>
              Choose another folder in Settings
            </button>
          </p>
        )}
      </div>
      {/* Each button names its plug-in as its description: the rows' buttons share their labels. */}
      <div className="plugin-row__actions" ref={actions}>
        {facts.installed && (
          <>
            <ActionButton
              className="plugin-row__button plugin-row__button--quiet"
              aria-describedby={nameId}
              unavailable={busy}
              onClick={row.showFolder}
            >
              Show Folder
            </ActionButton>
            {facts.previousVersion !== undefined && (
              <ActionButton
                className="plugin-row__button plugin-row__button--quiet"
                aria-describedby={nameId}
                unavailable={busy}
                onClick={() => void row.rollBack()}
              >
                {row.rollingBack ? 'Rolling back…' : `Roll back to ${facts.previousVersion}`}
              </ActionButton>
            )}
            <ActionButton
              className="plugin-row__button plugin-row__button--quiet"
              aria-describedby={nameId}
              unavailable={busy}
              onClick={() => void uninstall()}
            >
              {row.uninstalling ? 'Uninstalling…' : 'Uninstall'}
            </ActionButton>
          </>
        )}
        {heldInPlaceOfUpdate ? (
          <span className="plugin-row__held">
            <span className="plugin-row__held-text">Held at {facts.heldAt}</span>
            <ActionButton
              ref={mainButton}
              className="plugin-row__button plugin-row__button--outlined"
              aria-describedby={nameId}
              unavailable={busy}
              onClick={() => void row.releaseHold()}
            >
              Release Hold
            </ActionButton>
          </span>
        ) : (
          <ActionButton
            ref={mainButton}
            className={
              outlined
                ? 'plugin-row__button plugin-row__button--outlined'
                : 'plugin-row__button plugin-row__button--filled'
            }
            aria-describedby={nameId}
            unavailable={busy}
            onClick={() => void row.install()}
          >
            {mainButtonText(facts, row.installing)}
          </ActionButton>
        )}
      </div>
    </article>
  );
}
