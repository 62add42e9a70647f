import { useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { DiagnosticsFile } from '../bridge/types';
import { failureText } from '../library/failureText';
import type { Session } from '../service/types';

/**
 * Where the diagnostics file stands: none yet, being made, shown for the user
 * to decide, or attached to the message with their agreement.
 */
export type DiagnosticsStage =
  | { kind: 'none' }
  | { kind: 'preparing' }
  | { kind: 'preview'; file: DiagnosticsFile }
  | { kind: 'attached'; file: DiagnosticsFile };

export interface Diagnostics {
  stage: DiagnosticsStage;
  error: string;
  saving: boolean;
  /** Where the last copy was saved, for "Show in folder". */
  savedPath: string;
  prepare: () => Promise<void>;
  attach: () => void;
  /** Back to no file: nothing is sent. */
  discard: () => void;
  save: () => Promise<void>;
}

/** The secrets of the session that the host must take out wherever they appear. */
export function sessionSecrets(session: Session, email: string): string[] {
  return [session.accessToken, session.refreshToken, email].filter((secret) => secret !== '');
}

export function useDiagnostics(session: Session, email: string): Diagnostics {
  const [stage, setStage] = useState<DiagnosticsStage>({ kind: 'none' });
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [savedPath, setSavedPath] = useState('');

  async function prepare(): Promise<void> {
    setError('');
    setSavedPath('');
    setStage({ kind: 'preparing' });
    try {
      const file = await invoke('create_diagnostics', { secrets: sessionSecrets(session, email) });
      setStage({ kind: 'preview', file });
    } catch (failure) {
      setError(`Could not prepare the diagnostics file: ${failureText(failure)}`);
      setStage({ kind: 'none' });
    }
  }

  async function save(): Promise<void> {
    if (stage.kind !== 'preview' && stage.kind !== 'attached') return;
    setError('');
    setSaving(true);
    try {
      setSavedPath(await invoke('save_diagnostics', { fileName: stage.file.fileName }));
    } catch (failure) {
      setError(`Could not save the diagnostics file: ${failureText(failure)}`);
    } finally {
      setSaving(false);
    }
  }

  return {
    stage,
    error,
    saving,
    savedPath,
    prepare,
    attach: () => {
      if (stage.kind === 'preview') setStage({ kind: 'attached', file: stage.file });
    },
    discard: () => {
      setError('');
      setSavedPath('');
      setStage({ kind: 'none' });
    },
    save,
  };
}
