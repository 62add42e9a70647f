// The library state of the main screen and the runs of loadLibrary that fill it.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { InstallLocations, InstalledPluginRecord } from '../bridge/types';
import type { AuthorizedFetch } from '../service/vendorService';
import { mergeLibrary } from './library';
import { loadLibrary, type LoadedLibrary } from './loadLibrary';
import type { LibraryEntry } from './types';

const loadFailedText = 'Could not load plugins. Are you connected?';

export interface LibraryDeps {
  authorizedFetch: AuthorizedFetch;
  /** The host's platform key, as soon as it answers (also when the catalogue then fails the load). */
  onPlatform: (platform: string) => void;
  /** The catalogue still answered 401 after a token refresh. */
  onSessionExpired: () => void;
  /** A run succeeded; the first run is the one with `isRefresh` false. */
  onLoaded: (library: LoadedLibrary, isRefresh: boolean) => void;
}

export function useLibrary({ authorizedFetch, onPlatform, onSessionExpired, onLoaded }: LibraryDeps) {
  const [entries, setEntries] = useState<LibraryEntry[]>([]);
  const [installLocations, setInstallLocations] = useState<InstallLocations>({ vst3: [], au: [] });
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState('');

  // Answers that arrive after the screen has closed are dropped.
  const generation = useRef(0);
  const latestDeps = useRef({ onPlatform, onSessionExpired, onLoaded });
  useEffect(() => {
    latestDeps.current = { onPlatform, onSessionExpired, onLoaded };
  });

  const run = useCallback(
    (isRefresh: boolean) => {
      const started = generation.current;
      const current = () => started === generation.current;
      const keepPlatform = (hostPlatform: string) => current() && latestDeps.current.onPlatform(hostPlatform);
      void loadLibrary(authorizedFetch, isRefresh, keepPlatform).then((load) => {
        if (!current()) return;
        if (load.ok) {
          const { library } = load;
          setInstallLocations(library.locations);
          setError('');
          setEntries(mergeLibrary(library.catalogue, library.manifest));
          latestDeps.current.onLoaded(library, isRefresh);
        } else if (load.sessionExpired) {
          latestDeps.current.onSessionExpired();
        } else {
          setError(loadFailedText);
        }
        setLoading(false);
        setRefreshing(false);
      });
    },
    [authorizedFetch],
  );

  useEffect(() => {
    generation.current += 1;
    run(false);
    return () => {
      generation.current += 1;
    };
  }, [run]);

  const refresh = useCallback(() => {
    setRefreshing(true);
    run(true);
  }, [run]);

  const onInstalled = useCallback((slug: string, record: InstalledPluginRecord) => {
    setEntries((list) => list.map((entry) => (entry.product.slug === slug ? { ...entry, installed: record } : entry)));
  }, []);

  const onUninstalled = useCallback((slug: string) => {
    setEntries((list) =>
      list.map((entry) => {
        if (entry.product.slug !== slug) return entry;
        return { product: entry.product, orphan: entry.orphan };
      }),
    );
  }, []);

  return {
    entries,
    installLocations,
    setInstallLocations,
    loading,
    refreshing,
    error,
    setError,
    refresh,
    onInstalled,
    onUninstalled,
  };
}
