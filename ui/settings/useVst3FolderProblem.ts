import { useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';

/**
 * Why this account cannot write in the VST3 folder in use, asked of the host
 * whenever that folder changes; undefined while it can, or while the host
 * cannot tell.
 */
export function useVst3FolderProblem(folder: string | undefined): string | undefined {
  const [problem, setProblem] = useState<{ folder: string; reason: string }>();
  useEffect(() => {
    if (folder === undefined) return;
    let current = true;
    invoke('check_vst3_folder').then(
      (check) => {
        if (current) setProblem(check.writable ? undefined : { folder, reason: check.reason ?? '' });
      },
      () => {
        if (current) setProblem(undefined);
      },
    );
    return () => {
      current = false;
    };
  }, [folder]);
  return problem !== undefined && problem.folder === folder ? problem.reason : undefined;
}
