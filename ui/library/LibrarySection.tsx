import { useLayoutEffect, useRef, type ReactNode } from 'react';
import type { InstallLocations, InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import './librarySection.css';
import { PluginRow } from './PluginRow';
import type { LibraryEntry } from './types';

interface LibrarySectionProps {
  entries: LibraryEntry[];
  session: Session;
  platform: string;
  installLocations: InstallLocations;
  onInstalled: (slug: string, record: InstalledPluginRecord) => void;
  onUninstalled: (slug: string) => void;
  onKeptChanged: () => void;
  /** Reasons of the last Install All run, by slug, for the rows it could not install. */
  runFailures: ReadonlyMap<string, string>;
  onOwnAction: (slug: string) => void;
  onChooseFolder: () => void;
  /** The list's id, for the skip link that leads to it. */
  listId: string;
  /** Shown instead of rows when there are none; My Plugins offers a way to Browse. */
  emptyState?: ReactNode;
}

export function LibrarySection({ entries, emptyState, runFailures, listId, ...rowProps }: LibrarySectionProps) {
  const section = useRef<HTMLDivElement>(null);
  const focusedRow = useRef<{ slug: string; index: number } | undefined>(undefined);

  // A row that leaves the list (an uninstalled plug-in the catalogue no longer
  // lists) takes the focus with it; the first button of the row now in its
  // place, or of the empty state, gets the focus instead of the page, in the
  // same commit that removes the row.
  useLayoutEffect(() => {
    const focused = focusedRow.current;
    if (focused === undefined || entries.some((entry) => entry.product.slug === focused.slug)) return;
    focusedRow.current = undefined;
    if (document.activeElement !== null && document.activeElement !== document.body) return;
    const rows = section.current?.querySelectorAll('li');
    const place = rows?.[Math.min(focused.index, rows.length - 1)] ?? section.current;
    place?.querySelector('button')?.focus();
  }, [entries]);

  return (
    <div
      ref={section}
      onBlur={(event) => {
        if (event.relatedTarget !== null && !section.current?.contains(event.relatedTarget))
          focusedRow.current = undefined;
      }}
    >
      {entries.length === 0 ? (
        (emptyState ?? null)
      ) : (
        <ul className="library-list" id={listId} tabIndex={-1} aria-label="Plug-ins">
          {entries.map((entry, index) => (
            <li key={entry.product.slug} onFocus={() => (focusedRow.current = { slug: entry.product.slug, index })}>
              <PluginRow entry={entry} runFailure={runFailures.get(entry.product.slug)} {...rowProps} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
