import type { ReactNode } from 'react';
import type { InstallLocations, InstalledPluginRecord } from '../bridge/types';
import { PluginRow } from '../library/PluginRow';
import type { Session } from '../service/types';
import type { LibraryEntry } from './types';

interface LibrarySectionProps {
  entries: LibraryEntry[];
  session: Session;
  platform: string;
  installLocations: InstallLocations;
  onInstalled: (slug: string, record: InstalledPluginRecord) => void;
  onUninstalled: (slug: string) => void;
  /** Shown instead of rows when there are none; My Plugins offers a way to Browse. */
  emptyState?: ReactNode;
}

export function LibrarySection({ entries, emptyState, ...rowProps }: LibrarySectionProps) {
  if (entries.length === 0) return emptyState ?? null;
  return (
    <ul className="library-list">
      {entries.map((entry) => (
        <li key={entry.product.slug}>
          <PluginRow entry={entry} {...rowProps} />
        </li>
      ))}
    </ul>
  );
}
