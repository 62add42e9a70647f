import { useCallback, useEffect, useRef, useState } from 'react';
import type { InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import type { LibraryEntry } from './types';
import { installPlugin } from './installPlugin';

export interface InstallAllDeps {
  session: Session;
  platform: string;
  onInstalled: (slug: string, record: InstalledPluginRecord) => void;
}

const statusClearDelayMs = 4000;

function progressText(done: number, total: number): string {
  return `Installing ${done} of ${total}…`;
}

function finalText(total: number, failed: number): string {
  return failed > 0 ? `Done — ${total - failed} installed, ${failed} failed` : `All ${total} installed ✓`;
}

function ignore(): void {}

/**
 * The header's "Install All": installs the pending entries strictly one after
 * another and reports progress in a status text that clears a while after
 * the run. Rows take no part; a failure is only counted.
 */
export function useInstallAll(deps: InstallAllDeps): {
  running: boolean;
  status: string;
  start: (pending: LibraryEntry[]) => void;
} {
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState('');
  const runningNow = useRef(false);
  const mounted = useRef(false);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // A run outlives renders: each install uses the session and callback of
  // its moment, so a token refreshed mid-run is picked up.
  const latest = useRef(deps);
  useEffect(() => {
    latest.current = deps;
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(clearTimer.current);
    };
  }, []);

  const start = useCallback((pending: LibraryEntry[]) => {
    if (runningNow.current || pending.length === 0) return;
    const queue = [...pending];
    const total = queue.length;
    runningNow.current = true;
    // A clear left over from the previous run must not blank this one's text.
    clearTimeout(clearTimer.current);
    setRunning(true);
    setStatus(progressText(0, total));

    const run = async () => {
      let failed = 0;
      for (const [index, entry] of queue.entries()) {
        // Signed out: the session is gone, so no further install is started.
        if (!mounted.current) return;
        const { session, platform, onInstalled } = latest.current;
        try {
          const record = await installPlugin(entry, session, platform, ignore, ignore);
          onInstalled(entry.product.slug, record);
        } catch {
          failed += 1;
        }
        const done = index + 1;
        setStatus(done < total ? progressText(done, total) : finalText(total, failed));
      }
      runningNow.current = false;
      setRunning(false);
      if (mounted.current) clearTimer.current = setTimeout(() => setStatus(''), statusClearDelayMs);
    };
    void run();
  }, []);

  return { running, status, start };
}
