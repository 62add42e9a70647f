import { Channel, invoke } from '../bridge/bridge';
import type { DownloadProgress, InstalledPluginRecord } from '../bridge/types';
import type { Session } from '../service/types';
import { requestDownload } from '../service/vendorService';
import { isHeld } from './library';
import type { LibraryEntry } from './types';

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function member(body: unknown, name: string): unknown {
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

async function refusalText(response: Response): Promise<string> {
  const body: unknown = await response.json().catch(() => ({}));
  return nonEmptyText(member(body, 'error')) ?? `Server returned ${response.status}`;
}

/**
 * Installs the entry's release for the platform: asks the vendor service for
 * a download, has the host download, verify and place it, and records the
 * install in the manifest. Rejects with an Error, or with the host's text.
 */
export async function installPlugin(
  entry: LibraryEntry,
  session: Session,
  platform: string,
  status: (text: string) => void,
  progress: (percent: number | null) => void,
): Promise<InstalledPluginRecord> {
  const { product } = entry;
  status('Requesting download URL…');
  const betaOnly = product.betaOnly ?? false;
  // The host names its cache folder and the package without the suffix; the
  // manifest keeps the catalogue's slug.
  const hostSlug = product.slug.replace(/-beta$/, '');

  const response = await requestDownload(session.accessToken, { productId: product.productId, platform, betaOnly });
  if (!response.ok) throw new Error(await refusalText(response));
  const ticket: unknown = await response.json();
  const url = nonEmptyText(member(ticket, 'url'));
  const sha256 = nonEmptyText(member(ticket, 'sha256'));
  if (url === undefined || sha256 === undefined) throw new Error('Missing download URL or checksum');
  const offered = nonEmptyText(member(ticket, 'version'));
  // A plug-in held at an older version is reinstalled (repaired) at that
  // version: its package saved on this machine is taken when its recorded
  // digest still matches; the newer release's bytes cannot match it.
  const heldAt = isHeld(entry) ? entry.kept?.held_at : undefined;
  const heldDigest = entry.kept?.held_package_sha256;
  const keepHeld = heldAt != null && heldAt !== offered;
  if (keepHeld && !heldDigest) throw new Error(`The package of v${heldAt} is no longer on this computer`);
  const version = keepHeld ? heldAt : offered;
  const expectedSha256 = keepHeld && heldDigest ? heldDigest : sha256;

  status('Downloading…');
  const onProgress = new Channel<DownloadProgress>((message) => progress(message.percent ?? null));
  const outcome = await invoke('download_and_install_plugin', {
    url,
    expectedSha256,
    filename: `${hostSlug}-${version ?? 'latest'}-${platform}.zip`,
    pluginSlug: hostSlug,
    onProgress,
    // Passed on unchanged: the host, not the page, decides whether they hold.
    // A held version goes with the statement its own package came with.
    statement: keepHeld ? (entry.kept?.held_statement ?? null) : textOrNull(member(ticket, 'statement')),
    signature: keepHeld ? (entry.kept?.held_signature ?? null) : textOrNull(member(ticket, 'signature')),
  }).catch((failure: unknown) => {
    // The held version's package was gone, so the newer release was fetched
    // and, as it must, failed the held version's digest.
    if (keepHeld && String(failure).includes('SHA-256 mismatch')) {
      throw new Error(
        `The package of v${heldAt} is no longer on this computer; release the hold to install v${offered}`,
      );
    }
    throw failure;
  });

  const record: InstalledPluginRecord = {
    plugin_slug: product.slug,
    version: version ?? 'unknown',
    installed_at: new Date().toISOString(),
    install_paths: outcome.installed_paths,
    package_path: outcome.downloaded_path,
    beta_only: betaOnly,
  };
  await invoke('upsert_installed_plugin', { entry: record });
  return record;
}
