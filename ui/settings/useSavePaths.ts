import { useCallback, useEffect, useRef } from 'react';
import { invoke } from '../bridge/bridge';
import type { InstallLocations } from '../bridge/types';
import { failureText } from '../library/failureText';

export interface SavePathsCallbacks {
  onSaved: () => void;
  onSavedCleared: () => void;
  onInstallLocations: (locations: InstallLocations) => void;
  onError: (text: string) => void;
}

const savedShownMs = 2500;

/**
 * Stores the custom folders (an empty field means "use the default") and
 * then takes the folders in effect from the host. Each successful save shows
 * the confirmation for its own while.
 */
export function useSavePaths(callbacks: SavePathsCallbacks): (vst3Field: string, auField: string) => Promise<void> {
  const latest = useRef(callbacks);
  useEffect(() => {
    latest.current = callbacks;
  });
  const mounted = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      if (pending.size === 0) return;
      pending.forEach((timer) => clearTimeout(timer));
      pending.clear();
      // The flag lives on in the main screen; without this it would still be
      // set when the screen is shown again.
      latest.current.onSavedCleared();
    };
  }, []);

  return useCallback(async (vst3Field: string, auField: string) => {
    try {
      await invoke('set_custom_install_paths', {
        vst3Path: vst3Field === '' ? null : vst3Field,
        auPath: auField === '' ? null : auField,
      });
    } catch (failure) {
      latest.current.onError(`Failed to save paths: ${failureText(failure)}`);
      return;
    }
    const empty: InstallLocations = { vst3: [], au: [] };
    const locations = await invoke('get_default_install_paths').catch(() => empty);
    latest.current.onInstallLocations(locations);
    if (!mounted.current) return;
    latest.current.onSaved();
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      latest.current.onSavedCleared();
    }, savedShownMs);
    timers.current.add(timer);
  }, []);
}
