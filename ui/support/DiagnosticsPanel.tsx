import { useEffect, useId, useRef } from 'react';
import { invoke } from '../bridge/bridge';
import type { DiagnosticsEntry } from '../bridge/types';
import { ActionButton } from '../shell/ActionButton';
import { sizeText } from './sizeText';
import type { Diagnostics } from './useDiagnostics';

/** The folder of a saved file, on either system's separator. */
function folderOfFile(path: string): string {
  return path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'), 0)) || path;
}

/** Longer texts are cut in the preview; the file holds them whole. */
export const previewLimit = 100_000;

function EntryPreview({ entry }: { entry: DiagnosticsEntry }) {
  const cut = entry.text.length > previewLimit;
  return (
    <li className="support__entry">
      <details>
        <summary>
          <span className="support__entry-name">{entry.name}</span>
          <span className="support__entry-size">{sizeText(entry.size)}</span>
        </summary>
        <pre className="support__entry-text">{cut ? entry.text.slice(-previewLimit) : entry.text}</pre>
        {cut && <p className="support__entry-note">Only the last part is shown here; the file holds all of it.</p>}
      </details>
    </li>
  );
}

/** Making, reviewing, attaching and saving the diagnostics file of a support message. */
export function DiagnosticsPanel({ diagnostics }: { diagnostics: Diagnostics }) {
  const ids = useId();
  const { stage, error, saving, savedPath } = diagnostics;
  const file = stage.kind === 'preview' || stage.kind === 'attached' ? stage.file : undefined;

  // The button pressed goes away with each step; the focus goes to what the
  // step brought (the review, or the button to start again), never on first display.
  const summary = useRef<HTMLParagraphElement>(null);
  const startButton = useRef<HTMLButtonElement>(null);
  const shownStage = useRef(stage.kind);
  useEffect(() => {
    if (shownStage.current === stage.kind) return;
    shownStage.current = stage.kind;
    if (stage.kind === 'preview' || stage.kind === 'attached') {
      summary.current?.focus();
      // Focus alone brings only the first line into view; the list and the choices follow it.
      summary.current?.scrollIntoView?.({ block: 'start' });
    }
    if (stage.kind === 'none') startButton.current?.focus();
  }, [stage.kind]);
  const saveButton = (
    <ActionButton
      className="support__button support__button--outlined"
      unavailable={saving}
      onClick={() => void diagnostics.save()}
    >
      {saving ? 'Saving…' : 'Save to Downloads'}
    </ActionButton>
  );

  return (
    <section className="support__panel support__diagnostics" aria-labelledby={`${ids}-title`}>
      <h3 className="support__panel-title" id={`${ids}-title`}>
        Diagnostics file
      </h3>
      {file === undefined && (
        <>
          <p className="support__diagnostics-intro">
            A ZIP file with the manager's logs, settings, installed plug-ins and a listing of your VST3 folder helps us
            find a problem. Tokens, passwords and e-mail addresses are taken out, and you see what it holds before
            anything is sent.
          </p>
          <ActionButton
            ref={startButton}
            className="support__button support__button--outlined"
            unavailable={stage.kind === 'preparing'}
            onClick={() => void diagnostics.prepare()}
          >
            {stage.kind === 'preparing' ? 'Preparing diagnostics…' : 'Attach diagnostics'}
          </ActionButton>
        </>
      )}
      {file !== undefined && (
        <>
          <p className="support__diagnostics-intro" role="status" tabIndex={-1} ref={summary}>
            {stage.kind === 'attached'
              ? `${file.fileName} (${sizeText(file.size)}) will be sent with your message.`
              : `Review ${file.fileName} (${sizeText(file.size)}): it is sent only if you attach it.`}
          </p>
          <ul className="support__entries" aria-label="Files in the diagnostics file">
            {file.entries.map((entry) => (
              <EntryPreview key={entry.name} entry={entry} />
            ))}
          </ul>
          <div className="support__diagnostics-actions">
            {stage.kind === 'preview' && (
              <button type="button" className="support__button" onClick={diagnostics.attach}>
                Attach to message
              </button>
            )}
            {saveButton}
            <button type="button" className="support__button support__button--outlined" onClick={diagnostics.discard}>
              {stage.kind === 'attached' ? 'Remove' : "Don't attach"}
            </button>
          </div>
        </>
      )}
      {savedPath !== '' && (
        <p className="support__saved" role="status">
          Saved to <span className="support__saved-path">{savedPath}</span>{' '}
          <button
            type="button"
            className="support__link"
            onClick={() => void invoke('show_in_folder', { path: folderOfFile(savedPath) }).catch(() => undefined)}
          >
            Show in folder
          </button>
        </p>
      )}
      {error !== '' && (
        <p className="support__error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
