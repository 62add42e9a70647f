import { useEffect, useId, useRef, type KeyboardEvent, type MouseEvent } from 'react';
import type { OverlayState } from './useUpdateNotices';
import './updateNotices.css';

/** The percent in steps of ten, so a screen reader is told of progress without a word for every percent. */
function announcedProgress(percent: number | null): string {
  return percent === null ? 'Preparing…' : `${Math.floor(Math.min(Math.max(percent, 0), 100) / 10) * 10}%`;
}

function keepFocusHere(event: KeyboardEvent<HTMLDivElement>): void {
  if (event.key === 'Tab') event.preventDefault();
}

/** Covers the whole window while the automatic update runs; the rest of the page is inert meanwhile. */
export function UpdateOverlay({ version, percent }: OverlayState) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => panel.current?.focus(), []);
  const filled = Math.min(Math.max(percent ?? 0, 0), 100);

  // A press on the dimmed page around the panel would move the focus to the
  // page's body, out of the dialog; it stays in the panel instead.
  function keepFocusInPanel(event: MouseEvent<HTMLDivElement>): void {
    if (event.target !== event.currentTarget) return;
    event.preventDefault();
    panel.current?.focus();
  }

  return (
    <div className="update-overlay" onMouseDown={keepFocusInPanel}>
      <div
        ref={panel}
        className="update-overlay__panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={keepFocusHere}
      >
        <h2 id={titleId} className="update-overlay__title">
          Updating Download Manager
        </h2>
        <p className="update-overlay__text">Installing v{version}. The app will restart automatically.</p>
        <div
          className="progress-bar"
          role="progressbar"
          aria-label="Update download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent === null ? undefined : filled}
        >
          <div className="progress-bar__fill" style={{ width: `${filled}%` }} />
        </div>
        <p className="update-overlay__percent" aria-hidden="true">
          {percent === null ? 'Preparing…' : `${Math.round(percent)}%`}
        </p>
        <p className="visually-hidden" aria-live="polite">
          {announcedProgress(percent)}
        </p>
      </div>
    </div>
  );
}
