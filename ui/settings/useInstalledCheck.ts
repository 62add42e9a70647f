import { useCallback, useEffect, useRef, useState } from 'react';
import { Channel, invoke } from '../bridge/bridge';
import type { CheckProgress, CheckReport } from '../bridge/types';
import { failureText } from '../library/failureText';

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

/** What a finished check found, in one line. */
export function checkSummary(report: CheckReport): string {
  if (report.cancelled) return 'Check cancelled';
  const damaged = report.plugins.length;
  const unknown = report.unknown_bundles.length;
  const found =
    damaged === 0
      ? `All ${report.checked_plugins} installed ${plural(report.checked_plugins, 'plugin')} are intact ✓`
      : `${damaged} ${plural(damaged, 'plugin')} damaged or missing: ${report.plugins
          .map((damage) => damage.plugin_slug)
          .join(', ')}. Repair them in My Plugins.`;
  return unknown === 0
    ? found
    : `${found} ${unknown} ${plural(unknown, 'bundle')} in the VST3 folder ${unknown === 1 ? 'is' : 'are'} not from this manager.`;
}

/**
 * The full check of the installed bundles (every file's digest), run on the
 * host's worker while the page stays usable; `progress` is in percent of the
 * files, and `cancel` ends it early.
 */
export function useInstalledCheck(onChecked: (report: CheckReport) => void) {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [summary, setSummary] = useState('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const start = useCallback(() => {
    setRunning(true);
    setSummary('');
    setProgress(0);
    const onProgress = new Channel<CheckProgress>(({ checked, total }) => {
      if (mounted.current) setProgress(total === 0 ? 100 : Math.floor((checked * 100) / total));
    });
    invoke('check_installed_plugins', { digests: true, onProgress })
      .then(
        (report) => {
          onChecked(report);
          if (mounted.current) setSummary(checkSummary(report));
        },
        (failure: unknown) => {
          if (mounted.current) setSummary(failureText(failure) || 'The check failed');
        },
      )
      .finally(() => {
        if (!mounted.current) return;
        setRunning(false);
        setProgress(null);
      });
  }, [onChecked]);

  const cancel = useCallback(() => {
    void invoke('cancel_installed_check').catch(() => undefined);
  }, []);

  return { running, progress, summary, start, cancel };
}
