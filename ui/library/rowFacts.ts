import type { InstallLocations } from '../bridge/types';
import { compareVersions } from './compareVersions';
import { isHeld } from './library';
import type { LibraryEntry } from './types';
import { homeShortened } from './pathText';

/** What a plug-in row shows about its entry, derived afresh on every display. */
export interface RowFacts {
  availableVersion: string | undefined;
  betaBuild: boolean;
  installedVersion: string;
  installed: boolean;
  updateAvailable: boolean;
  /** The version the plug-in is held at, when it is held. */
  heldAt: string | undefined;
  /** The kept previous version a rollback would put back. */
  previousVersion: string | undefined;
  damage: 'missing' | 'damaged' | undefined;
  formats: string[];
  initials: string;
  shownPath: string;
}

/** Up to two upper-case initials, taken from the ASCII letters and digits of each word. */
export function initialsOf(name: string): string {
  return name
    .split(/\s+/)
    .map((word) => word.replace(/[^A-Za-z0-9]/g, '').charAt(0))
    .join('')
    .slice(0, 2)
    .toUpperCase();
}

export function rowFacts(entry: LibraryEntry, platform: string, locations: InstallLocations): RowFacts {
  const release = entry.product.platforms[platform.replaceAll('-', '_')];
  const availableVersion = release?.version || undefined;
  const installedVersion = entry.installed?.version ?? '';
  const installed = installedVersion !== '';
  const held = isHeld(entry);
  return {
    availableVersion,
    betaBuild: release?.betaOnly ?? false,
    installedVersion,
    installed,
    updateAvailable:
      installed && !held && availableVersion !== undefined && compareVersions(availableVersion, installedVersion) === 1,
    heldAt: held ? (entry.kept?.held_at ?? undefined) : undefined,
    previousVersion: (installed && entry.kept?.previous_version) || undefined,
    damage: installed ? entry.damage?.state : undefined,
    formats: platform.startsWith('macos') ? ['VST3', 'AU'] : ['VST3'],
    initials: initialsOf(entry.product.name),
    shownPath: homeShortened(entry.installed?.install_paths[0] ?? locations.vst3[0] ?? ''),
  };
}
