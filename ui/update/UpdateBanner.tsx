import { useId } from 'react';
import type { ManagerUpdateInfo } from '../bridge/types';
import { openExternalUrl } from '../session/openExternalUrl';
import { ActionButton } from '../shell/ActionButton';
import './updateNotices.css';

interface UpdateBannerProps {
  info: ManagerUpdateInfo;
  error: string;
  installed: boolean;
  manualRunning: boolean;
  manualPercent: number | null;
  updateNow: () => Promise<void>;
  dismiss: () => void;
}

function installButtonText({ installed, manualRunning, manualPercent }: UpdateBannerProps): string {
  if (installed) return 'Restarting…';
  if (!manualRunning) return 'Update Now';
  return manualPercent === null ? 'Installing…' : `Installing ${Math.round(manualPercent)}%`;
}

export function UpdateBanner(props: UpdateBannerProps) {
  const { info, error, installed, manualRunning, manualPercent, updateNow, dismiss } = props;
  const titleId = useId();
  const notes = typeof info.releaseNotes === 'string' && info.releaseNotes !== '' ? info.releaseNotes : undefined;

  return (
    <section className="notice notice--update" aria-labelledby={titleId}>
      <div className="notice__body">
        <h2 id={titleId} className="notice__title">
          Download Manager v{info.version} is available
        </h2>
        {notes && <p className="notice__text">{notes}</p>}
        {error && (
          <p className="notice__error" role="alert">
            {error}
          </p>
        )}
        {installed && <p className="notice__text">Update installed — the app will restart.</p>}
      </div>
      <div className="notice__actions">
        {info.canAutoInstall ? (
          <ActionButton
            className="button button--primary"
            unavailable={manualRunning || installed}
            onClick={() => void updateNow()}
          >
            {installButtonText(props)}
          </ActionButton>
        ) : (
          <button
            type="button"
            className="button button--primary"
            onClick={() => void openExternalUrl(info.downloadUrl)}
          >
            Download
          </button>
        )}
        <button type="button" className="notice__dismiss" aria-label="Dismiss" onClick={dismiss}>
          ✕
        </button>
      </div>
      {manualRunning && manualPercent !== null && (
        <div
          className="progress-bar progress-bar--thin notice__progress"
          role="progressbar"
          aria-label="Update download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.min(manualPercent, 100)}
        >
          <div className="progress-bar__fill" style={{ width: `${Math.min(Math.max(manualPercent, 0), 100)}%` }} />
        </div>
      )}
    </section>
  );
}
