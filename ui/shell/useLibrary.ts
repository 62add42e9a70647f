// The library state of the main screen and the runs of loadLibrary that fill it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { AppInstallInfo, InstallLocations, InstalledPluginRecord } from '../bridge/types';
import type { AuthorizedFetch } from '../service/vendorService';
import { mergeLibrary } from './library';
import { fallbackPlatform, loadLibrary } from './loadLibrary';
import type { LibraryEntry } from './types';

export const loadFailedText = 'Could not load plugins. Are you connected?';

export interface LibraryDeps {
  authorizedFetch: AuthorizedFetch;
  /** The catalogue still answered 401 after a token refresh. */
  onSessionExpired: () => void;
  /** The first run succeeded with this platform key. */
  onFirstLoad: (platform: string) => void;
}

export function useLibrary({ authorizedFetch, onSessionExpired, onFirstLoad }: LibraryDeps) {
  const [entries, setEntries] = useState<LibraryEntry[]>([]);
  const [platform, setPlatform] = useState(fallbackPlatform);
  const [installLocations, setInstallLocations] = useState<InstallLocations>({ vst3: [], au: [] });
  const [vst3Field, setVst3Field] = useState('');
  const [auField, setAuField] = useState('');
  const [loading, setLoading] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState('');
  const [managerVersion, setManagerVersion] = useState('');
  const [appInstallInfo, setAppInstallInfo] = useState<AppInstallInfo>();

  // Answers that arrive after the screen has closed are dropped.
  const generation = useRef(0);
  const latestDeps = useRef({ onSessionExpired, onFirstLoad });
  useEffect(() => {
    latestDeps.current = { onSessionExpired, onFirstLoad };
  });

  const run = useCallback(
    (isRefresh: boolean) => {
      const started = generation.current;
      const current = () => started === generation.current;
      const keepPlatform = (hostPlatform: string) => current() && setPlatform(hostPlatform);
      void loadLibrary(authorizedFetch, isRefresh, keepPlatform).then((load) => {
        if (!current()) return;
        if (load.ok) {
          const { library } = load;
          setInstallLocations(library.locations);
          setError('');
          setVst3Field(library.locations.vst3[0] ?? '');
          setAuField(library.locations.au[0] ?? '');
          setEntries(mergeLibrary(library.catalogue, library.manifest));
          invoke('get_manager_version').then(
            (version) => current() && setManagerVersion(version),
            () => undefined,
          );
          invoke('get_app_install_info').then(
            (info) => current() && setAppInstallInfo(info),
            () => undefined,
          );
          if (!isRefresh) latestDeps.current.onFirstLoad(library.platform);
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
    platform,
    installLocations,
    setInstallLocations,
    vst3Field,
    setVst3Field,
    auField,
    setAuField,
    loading,
    refreshing,
    error,
    setError,
    managerVersion,
    appInstallInfo,
    refresh,
    onInstalled,
    onUninstalled,
  };
}
