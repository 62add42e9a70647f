import type { InstalledPluginRecord, KeptVersion, PluginDamage } from '../bridge/types';
import type { CatalogueProduct } from '../service/types';

/** One row of the library: a catalogue product joined with its manifest record. */
export interface LibraryEntry {
  product: CatalogueProduct;
  installed?: InstalledPluginRecord;
  orphan: boolean;
  /** The previous version kept on this machine and the hold, when there is either. */
  kept?: KeptVersion;
  /** What the last check found missing or changed in its bundles. */
  damage?: PluginDamage;
}
