import { useCallback, useEffect, useRef, useState } from 'react';
import type { InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import type { LibraryEntry } from './types';
import { failureText } from './failureText';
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

interface RunFailure {
  name: string;
  text: string;
}

function asSentence(text: string): string {
  return /[.!?…]$/.test(text) ? text : `${text}.`;
}

/** The outcome, with the first failure's plug-in and reason: the header is where the person looks. */
function finalText(total: number, failures: RunFailure[]): string {
  const [first] = failures;
  if (first === undefined) return `All ${total} installed ✓`;
  const counts = `Done — ${total - failures.length} installed, ${failures.length} failed`;
  const reason = `${first.name}: ${first.text}`;
  return failures.length === 1 ? `${counts}. ${reason}` : `${counts}. ${asSentence(reason)} The rows show the others.`;
}

function ignore(): void {}

const noFailures: ReadonlyMap<string, string> = new Map();

/**
 * The header's "Install All": installs the pending entries strictly one after
 * another and reports progress in a status text that clears a while after
 * the run. Rows show no progress of the run; each failed row is given its
 * reason (`failures`, by slug) until that row acts again (`forget`) or the
 * next run starts.
 */
export function useInstallAll(deps: InstallAllDeps): {
  running: boolean;
  status: string;
  failures: ReadonlyMap<string, string>;
  start: (pending: LibraryEntry[]) => void;
  forget: (slug: string) => void;
} {
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState('');
  const [failures, setFailures] = useState(noFailures);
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
    setFailures(noFailures);

    const run = async () => {
      const failed: RunFailure[] = [];
      for (const [index, entry] of queue.entries()) {
        // Signed out: the session is gone, so no further install is started.
        if (!mounted.current) return;
        const { session, platform, onInstalled } = latest.current;
        try {
          const record = await installPlugin(entry, session, platform, ignore, ignore);
          onInstalled(entry.product.slug, record);
        } catch (failure) {
          const { slug, name } = entry.product;
          const text = failureText(failure) || 'Install failed';
          failed.push({ name, text });
          setFailures((shown) => new Map(shown).set(slug, text));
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

  const forget = useCallback((slug: string) => {
    setFailures((shown) => {
      if (!shown.has(slug)) return shown;
      const rest = new Map(shown);
      rest.delete(slug);
      return rest;
    });
  }, []);

  return { running, status, failures, start, forget };
}
