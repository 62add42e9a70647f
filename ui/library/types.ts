import type { InstalledPluginRecord } from '../bridge/types';
import type { CatalogueProduct } from '../service/types';

/** One row of the library: a catalogue product joined with its manifest record. */
export interface LibraryEntry {
  product: CatalogueProduct;
  installed?: InstalledPluginRecord;
  orphan: boolean;
}
