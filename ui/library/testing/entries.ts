import type { InstalledPluginRecord, InstallOutcome } from '../../bridge/types';
import type { CatalogueProduct, Session } from '../../service/types';
import type { LibraryEntry } from '../types';

export const session: Session = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { email: 'demo@brinmoor.example' },
};

export function product(
  slug: string,
  name: string,
  windowsVersion?: string,
  extra: Partial<CatalogueProduct> = {},
): CatalogueProduct {
  return {
    productId: `prd_${slug.replaceAll('-', '_')}`,
    slug,
    name,
    platforms: windowsVersion === undefined ? {} : { windows_x64: { version: windowsVersion } },
    ...extra,
  };
}

export function record(slug: string, version: string, installPaths: string[] = []): InstalledPluginRecord {
  return {
    plugin_slug: slug,
    version,
    installed_at: '2025-01-02T03:04:05.006Z',
    install_paths: installPaths,
    package_path: `C:\\Temp\\brinmoor-manager\\downloads\\${slug}\\${slug}-${version}-windows-x64.zip`,
    beta_only: false,
  };
}

export function entry(productValue: CatalogueProduct, installed?: InstalledPluginRecord, orphan = false): LibraryEntry {
  return installed ? { product: productValue, installed, orphan } : { product: productValue, orphan };
}

export function outcome(installedPaths: string[], downloadedPath = 'C:\\Temp\\pkg.zip'): InstallOutcome {
  return {
    mode: installedPaths.length > 0 ? 'installed' : 'downloaded',
    downloaded_path: downloadedPath,
    installed_paths: installedPaths,
  };
}
