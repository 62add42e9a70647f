// The library as the main screen derives it: the merge of catalogue and
// manifest, the lists each section shows, and the header texts.
import type { InstalledPluginRecord } from '../bridge/types';
import type { CatalogueProduct, PlatformRelease } from '../service/types';
import { compareVersions } from './compareVersions';
import type { LibraryEntry } from './types';

/** The catalogue keys platforms with "_" where the host's key has "-". */
export function catalogueKey(platform: string): string {
  return platform.replaceAll('-', '_');
}

export function releaseFor(product: CatalogueProduct, platform: string): PlatformRelease | undefined {
  return product.platforms[catalogueKey(platform)];
}

function orphanName(slug: string, beta: boolean): string {
  const words = slug
    .replace(/-beta$/, '')
    .split('-')
    .filter((piece) => piece !== '')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1));
  return words.join(' ') + (beta ? ' (Beta)' : '');
}

/** A product made up for an installed plug-in the catalogue no longer lists. */
export function orphanProduct(record: InstalledPluginRecord): CatalogueProduct {
  const slug = record.plugin_slug;
  const beta = record.beta_only === true || slug.endsWith('-beta');
  return { slug, name: orphanName(slug, beta), productId: `installed:${slug}`, betaOnly: beta, platforms: {} };
}

export function mergeLibrary(catalogue: CatalogueProduct[], manifest: InstalledPluginRecord[]): LibraryEntry[] {
  const installedBySlug = new Map(manifest.map((record) => [record.plugin_slug, record]));
  const catalogueSlugs = new Set(catalogue.map((product) => product.slug));
  const entries: LibraryEntry[] = catalogue.map((product) => {
    const installed = installedBySlug.get(product.slug);
    return installed ? { product, installed, orphan: false } : { product, orphan: false };
  });
  // One orphan per slug, since rows are keyed by slug; as above, the later record counts.
  for (const [slug, record] of installedBySlug) {
    if (!catalogueSlugs.has(slug)) entries.push({ product: orphanProduct(record), installed: record, orphan: true });
  }
  return entries;
}

export function myPluginsList(entries: LibraryEntry[]): LibraryEntry[] {
  return entries.filter((entry) => !entry.orphan || entry.installed !== undefined);
}

export function browseList(entries: LibraryEntry[]): LibraryEntry[] {
  return entries.filter((entry) => !entry.orphan);
}

/** Whether the entry is installed and held at its version (after a rollback). */
export function isHeld(entry: LibraryEntry): boolean {
  const heldAt = entry.kept?.held_at;
  return entry.installed !== undefined && heldAt !== null && heldAt !== undefined;
}

/**
 * My Plugins entries with a release for this platform that is not installed
 * or is newer; a held plug-in is not one of them.
 */
export function pendingSet(entries: LibraryEntry[], platform: string): LibraryEntry[] {
  return myPluginsList(entries).filter((entry) => {
    const version = releaseFor(entry.product, platform)?.version;
    if (!version || isHeld(entry)) return false;
    return !entry.installed || compareVersions(version, entry.installed.version) === 1;
  });
}

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

export function myPluginsSubtitle(count: number, installAllStatus: string): string {
  return installAllStatus || `${count} ${plural(count, 'plugin')} in your library`;
}

export function browseSubtitle(entryCount: number): string {
  return `${entryCount} plugins available`;
}

export function installAllLabel(pendingCount: number, running: boolean, status: string): string {
  if (running) return status || 'Installing…';
  return pendingCount > 0 ? `Install All (${pendingCount})` : 'Install All';
}

export function installAllTooltip(pendingCount: number): string {
  if (pendingCount === 0) return 'No new plugins or updates to install';
  return `Install ${pendingCount} ${plural(pendingCount, 'plugin')}/${plural(pendingCount, 'update')}`;
}
