import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { KeptVersion, PluginDamage } from '../bridge/types';
import { deferred, fakeHost, HostFailure, removeFakeHost } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import { pendingSet } from './library';
import { PluginRow } from './PluginRow';
import { entry, outcome, product, record, session } from './testing/entries';
import type { LibraryEntry } from './types';

afterEach(() => {
  removeFakeHost();
  removeFakeService();
});

const aurora = product('aurora-reverb', 'Aurora Reverb', '1.1.0');
const bundle = 'C:\\VST3\\Aurora Reverb.vst3';
const heldDigest = 'cd'.repeat(32);

function kept(previous: string | null, heldAt: string | null): KeptVersion {
  return {
    plugin_slug: 'aurora-reverb',
    previous_version: previous,
    held_at: heldAt,
    kept_bytes: 1234,
    held_package_sha256: heldAt === null ? null : heldDigest,
    held_statement: null,
    held_signature: null,
  };
}

function damaged(state: PluginDamage['state'], problems: string[]): PluginDamage {
  return { plugin_slug: 'aurora-reverb', version: '1.1.0', state, problems };
}

function withKeep(rowEntry: LibraryEntry, extra: Partial<LibraryEntry>): LibraryEntry {
  return { ...rowEntry, ...extra };
}

const updated = entry(aurora, record('aurora-reverb', '1.1.0', [bundle]));
const rolledBack = withKeep(entry(aurora, record('aurora-reverb', '1.0.0', [bundle])), { kept: kept(null, '1.0.0') });

function renderRow(rowEntry: LibraryEntry) {
  const onInstalled = vi.fn();
  const onKeptChanged = vi.fn();
  render(
    <PluginRow
      entry={rowEntry}
      session={session}
      platform="windows-x64"
      installLocations={{ vst3: [], au: [] }}
      onInstalled={onInstalled}
      onUninstalled={vi.fn()}
      onKeptChanged={onKeptChanged}
    />,
  );
  const row = screen.getByRole('article', { name: rowEntry.product.name });
  return { row, onInstalled, onKeptChanged };
}

function buttonNames(row: HTMLElement): string[] {
  return within(row)
    .getAllByRole('button')
    .map((button) => button.textContent ?? '');
}

describe('PluginRow with a kept version, a hold or damage', () => {
  it.each<{ reason: string; rowEntry: LibraryEntry; badge: string; version: string; buttons: string[]; note: string }>([
    {
      reason: 'updated with the replaced version kept: rollback is a secondary action',
      rowEntry: withKeep(updated, { kept: kept('1.0.0', null) }),
      badge: 'Installed',
      version: 'v1.1.0 · Up to date',
      buttons: ['Show Folder', 'Roll back to 1.0.0', 'Uninstall', 'Reinstall'],
      note: '',
    },
    {
      reason: 'held after a rollback: no Update, but what it is held at and a way out',
      rowEntry: rolledBack,
      badge: 'Held',
      version: 'v1.0.0 · Held (v1.1.0 available)',
      buttons: ['Show Folder', 'Uninstall', 'Release Hold'],
      note: '',
    },
    {
      reason: 'a file changed or gone: the first problem and Repair',
      rowEntry: withKeep(updated, {
        damage: damaged('damaged', ['missing file Contents/x in ' + bundle, 'changed file Contents/y in ' + bundle]),
      }),
      badge: 'Damaged',
      version: 'v1.1.0 · Up to date',
      buttons: ['Show Folder', 'Uninstall', 'Repair'],
      note: `missing file Contents/x in ${bundle} (and 1 more)`,
    },
    {
      reason: 'every bundle gone: missing, and Repair even while held',
      rowEntry: withKeep(rolledBack, { damage: damaged('missing', ['missing bundle ' + bundle]) }),
      badge: 'Missing',
      version: 'v1.0.0 · Held (v1.1.0 available)',
      buttons: ['Show Folder', 'Uninstall', 'Repair'],
      note: 'Not found on disk',
    },
  ])('$reason', ({ rowEntry, badge, version, buttons, note }) => {
    const { row } = renderRow(rowEntry);
    expect(row.querySelector('.plugin-row__badge')?.textContent).toBe(badge);
    expect(row.querySelector('.plugin-row__version')?.textContent).toBe(version);
    expect(buttonNames(row)).toEqual(buttons);
    expect(row.querySelector('.plugin-row__note--error')?.textContent ?? '').toBe(note);
    if (badge === 'Held') expect(within(row).getByText('Held at 1.0.0')).toBeTruthy();
  });

  it('rolls back through the host and hands the recorded version on', async () => {
    const answer = deferred<{ record: ReturnType<typeof record>; held_at: string }>();
    const host = fakeHost({ roll_back_plugin: () => answer.promise });
    const { row, onInstalled } = renderRow(withKeep(updated, { kept: kept('1.0.0', null) }));

    await userEvent.click(within(row).getByRole('button', { name: 'Roll back to 1.0.0' }));
    expect(within(row).getByText('Rolling back to v1.0.0…')).toBeTruthy();
    expect(within(row).getByRole('button', { name: 'Rolling back…' })).toBeTruthy();
    const back = record('aurora-reverb', '1.0.0', [bundle]);
    await act(async () => answer.resolve({ record: back, held_at: '1.0.0' }));
    expect(host.argsOf('roll_back_plugin')).toEqual([{ pluginSlug: 'aurora-reverb' }]);
    expect(within(row).getByText('Rolled back to v1.0.0')).toBeTruthy();
    expect(onInstalled).toHaveBeenCalledWith('aurora-reverb', back);
  });

  it('releases a hold and has the holds read again', async () => {
    const host = fakeHost({ release_plugin_hold: () => null });
    const { row, onKeptChanged } = renderRow(rolledBack);
    await userEvent.click(within(row).getByRole('button', { name: 'Release Hold' }));
    expect(host.argsOf('release_plugin_hold')).toEqual([{ pluginSlug: 'aurora-reverb' }]);
    // Told once the host has answered.
    await waitFor(() => expect(onKeptChanged).toHaveBeenCalledTimes(1));
  });

  it('repairs through the same request and install command, at the held version from its saved package', async () => {
    const offered = { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.1.0' };
    const service = fakeService(() => json(200, offered));
    const host = fakeHost({
      download_and_install_plugin: () => outcome([bundle]),
      upsert_installed_plugin: () => null,
    });
    const held = withKeep(rolledBack, { damage: damaged('missing', ['missing bundle ' + bundle]) });
    const { row, onInstalled } = renderRow(held);
    await userEvent.click(within(row).getByRole('button', { name: 'Repair' }));
    await within(row).findByText(/^Installed →/);

    const unheld = withKeep(updated, { damage: damaged('missing', ['missing bundle ' + bundle]) });
    removeFakeHost();
    const second = fakeHost({
      download_and_install_plugin: () => outcome([bundle]),
      upsert_installed_plugin: () => null,
    });
    const { row: other } = renderRow({ ...unheld, product: { ...aurora, name: 'Aurora Two' } });
    await userEvent.click(within(other).getByRole('button', { name: 'Repair' }));
    await within(other).findByText(/^Installed →/);

    expect(service.requests.map((request) => request.path)).toEqual([
      '/api/downloads/request',
      '/api/downloads/request',
    ]);
    expect(service.requests[0]?.body).toEqual(service.requests[1]?.body);
    const [heldRepair] = host.argsOf('download_and_install_plugin');
    const [plainRepair] = second.argsOf('download_and_install_plugin');
    expect(Object.keys(heldRepair ?? {})).toEqual(Object.keys(plainRepair ?? {}));
    expect(heldRepair).toMatchObject({
      url: offered.url,
      expectedSha256: heldDigest,
      filename: 'aurora-reverb-1.0.0-windows-x64.zip',
      pluginSlug: 'aurora-reverb',
    });
    expect(plainRepair).toMatchObject({
      expectedSha256: offered.sha256,
      filename: 'aurora-reverb-1.1.0-windows-x64.zip',
    });
    expect(onInstalled).toHaveBeenCalledWith('aurora-reverb', expect.objectContaining({ version: '1.0.0' }));
  });
});

describe('a held repair without its saved package', () => {
  it('says so instead of a digest failure, and records nothing', async () => {
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.1.0' }));
    const host = fakeHost({
      download_and_install_plugin: () => {
        throw new HostFailure('file integrity check failed (SHA-256 mismatch)');
      },
    });
    const { row, onInstalled } = renderRow(withKeep(rolledBack, { damage: damaged('missing', ['missing bundle x']) }));
    await userEvent.click(within(row).getByRole('button', { name: 'Repair' }));
    await within(row).findByText(
      'The package of v1.0.0 is no longer on this computer; release the hold to install v1.1.0',
    );
    expect(host.argsOf('upsert_installed_plugin')).toEqual([]);
    expect(onInstalled).not.toHaveBeenCalled();
  });
});

describe('the pending set', () => {
  it('leaves a held plug-in out, so Install All neither counts nor installs it', () => {
    const other = entry(product('nebula-delay', 'Nebula Delay', '2.0.0'), record('nebula-delay', '1.0.0'));
    expect(pendingSet([rolledBack, other], 'windows-x64').map((e) => e.product.slug)).toEqual(['nebula-delay']);
    const released = withKeep(rolledBack, { kept: kept(null, null) });
    expect(pendingSet([released], 'windows-x64')).toHaveLength(1);
  });
});
