// The four loads behind the library view, joined. Only the catalogue can fail
// the whole load; the host's answers fall back to fixed values.
import { invoke } from '../bridge/bridge';
import type { InstallLocations, InstalledPluginRecord, KeptVersion } from '../bridge/types';
import type { CatalogueAnswer, CatalogueProduct } from '../service/types';
import { requestCatalogue, type AuthorizedFetch } from '../service/vendorService';
import { uiLog } from '../shell/uiLog';

/** The platform assumed when the host cannot say. */
export const fallbackPlatform = 'macos-arm64';

export interface LoadedLibrary {
  platform: string;
  catalogue: CatalogueProduct[];
  manifest: InstalledPluginRecord[];
  locations: InstallLocations;
  kept: KeptVersion[];
}

export type LibraryLoad = { ok: true; library: LoadedLibrary } | { ok: false; sessionExpired: boolean };

class SessionExpired extends Error {}

async function loadCatalogue(authorizedFetch: AuthorizedFetch): Promise<CatalogueProduct[]> {
  const response = await requestCatalogue(authorizedFetch);
  if (response.status === 401) throw new SessionExpired();
  if (!response.ok) throw new Error(`catalogue answered ${response.status}`);
  const answer = (await response.json()) as CatalogueAnswer | null;
  const plugins = answer?.plugins ?? [];
  if (!Array.isArray(plugins)) throw new Error('catalogue plugins is not a list');
  return plugins;
}

/**
 * `onPlatform` receives the host's platform key as soon as it answers, so the
 * key is known even when the catalogue then fails the load.
 */
export async function loadLibrary(
  authorizedFetch: AuthorizedFetch,
  isRefresh: boolean,
  onPlatform: (platform: string) => void,
): Promise<LibraryLoad> {
  uiLog(`init: start isRefresh=${isRefresh}`);
  const hostPlatform = invoke('get_current_platform').then(
    (platform) => {
      onPlatform(platform);
      return platform;
    },
    () => fallbackPlatform,
  );
  try {
    const [platform, catalogue, manifest, locations, kept] = await Promise.all([
      hostPlatform,
      loadCatalogue(authorizedFetch),
      invoke('get_installed_manifest').catch((): InstalledPluginRecord[] => []),
      invoke('get_default_install_paths').catch((): InstallLocations => ({ vst3: [], au: [] })),
      invoke('get_kept_versions').catch((): KeptVersion[] => []),
    ]);
    uiLog(`init: loaded platform=${platform} products=${catalogue.length} manifest=${manifest.length}`);
    return { ok: true, library: { platform, catalogue, manifest, locations, kept } };
  } catch (error) {
    return { ok: false, sessionExpired: error instanceof SessionExpired };
  }
}
