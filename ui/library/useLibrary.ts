// The library state of the main screen and the runs of loadLibrary that fill it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Channel, invoke } from '../bridge/bridge';
import type {
  CheckProgress,
  CheckReport,
  InstallLocations,
  InstalledPluginRecord,
  KeptVersion,
  PluginDamage,
} from '../bridge/types';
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

/** Each plug-in's damage by slug, as a check found it. */
function damageBySlug(report: CheckReport): ReadonlyMap<string, PluginDamage> {
  return new Map(report.plugins.map((damage) => [damage.plugin_slug, damage]));
}

/**
 * The quick check of the installed bundles (there, with their sizes), in the
 * background once the first load is shown: it never holds the list up.
 */
function quickCheck(): Promise<CheckReport | undefined> {
  return invoke('check_installed_plugins', {
    digests: false,
    onProgress: new Channel<CheckProgress>(() => undefined),
  }).catch(() => undefined);
}

export function useLibrary({ authorizedFetch, onPlatform, onSessionExpired, onLoaded }: LibraryDeps) {
  const [mergedEntries, setEntries] = useState<LibraryEntry[]>([]);
  const [kept, setKept] = useState<KeptVersion[]>([]);
  const [damage, setDamage] = useState<ReadonlyMap<string, PluginDamage>>(new Map());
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
          setKept(library.kept);
          latestDeps.current.onLoaded(library, isRefresh);
          if (!isRefresh) {
            void quickCheck().then((report) => {
              if (report !== undefined && current()) setDamage(damageBySlug(report));
            });
          }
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

  const refreshKept = useCallback(() => {
    void invoke('get_kept_versions').then(setKept, () => undefined);
  }, []);

  const forgetDamage = useCallback((slug: string) => {
    setDamage((shown) => {
      if (!shown.has(slug)) return shown;
      const rest = new Map(shown);
      rest.delete(slug);
      return rest;
    });
  }, []);

  /** An install, a repair or a rollback recorded `record`. */
  const onInstalled = useCallback(
    (slug: string, record: InstalledPluginRecord) => {
      setEntries((list) =>
        list.map((entry) => (entry.product.slug === slug ? { ...entry, installed: record } : entry)),
      );
      forgetDamage(slug);
      refreshKept();
    },
    [forgetDamage, refreshKept],
  );

  const onChecked = useCallback((report: CheckReport) => {
    if (!report.cancelled) setDamage(damageBySlug(report));
  }, []);

  const onUninstalled = useCallback(
    (slug: string) => {
      setEntries((list) =>
        list.map((entry) => {
          if (entry.product.slug !== slug) return entry;
          return { product: entry.product, orphan: entry.orphan };
        }),
      );
      forgetDamage(slug);
      refreshKept();
    },
    [forgetDamage, refreshKept],
  );

  const entries = useMemo(() => {
    const keptBySlug = new Map(kept.map((version) => [version.plugin_slug, version]));
    return mergedEntries.map((entry) => {
      const slug = entry.product.slug;
      const keptVersion = keptBySlug.get(slug);
      const found = damage.get(slug);
      if (keptVersion === undefined && found === undefined) return entry;
      return { ...entry, kept: keptVersion, damage: found };
    });
  }, [mergedEntries, kept, damage]);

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
    kept,
    refreshKept,
    onChecked,
  };
}
