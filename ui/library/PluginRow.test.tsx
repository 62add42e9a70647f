import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InstallLocations, InstallOutcome } from '../bridge/types';
import type { LibraryEntry } from './types';
import { PluginRow } from './PluginRow';
import { entry, outcome, product, record, session } from './testing/entries';
import { deferred, fakeHost, removeFakeHost, sendToChannel } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import { isUnavailable } from './testing/unavailable';
import { manualFrames } from './testing/manualFrames';

const noLocations: InstallLocations = { vst3: [], au: [] };
const windowsVst3 = 'C:\\Program Files\\Common Files\\VST3';
const macBundle = '/Users/anna/Library/Audio/Plug-Ins/VST3/Aurora Reverb.vst3';

afterEach(() => {
  removeFakeHost();
  removeFakeService();
  vi.unstubAllGlobals();
});

function renderRow(rowEntry: LibraryEntry, { platform = 'windows-x64', locations = noLocations } = {}) {
  const onInstalled = vi.fn();
  const onUninstalled = vi.fn();
  const onChooseFolder = vi.fn();
  const view = render(
    <PluginRow
      entry={rowEntry}
      session={session}
      platform={platform}
      installLocations={locations}
      onInstalled={onInstalled}
      onUninstalled={onUninstalled}
      onChooseFolder={onChooseFolder}
    />,
  );
  const row = screen.getByRole('article', { name: rowEntry.product.name });
  return { ...view, row, onInstalled, onUninstalled, onChooseFolder };
}

function buttonNames(row: HTMLElement): string[] {
  return within(row)
    .getAllByRole('button')
    .map((button) => button.textContent ?? '');
}

const aurora = product('aurora-reverb', 'Aurora Reverb', '1.4.2');

describe('PluginRow display', () => {
  it.each<{
    reason: string;
    rowEntry: LibraryEntry;
    platform?: string;
    locations?: InstallLocations;
    badge: string;
    version: string;
    buttons: string[];
    path: string | null;
    chips: string[];
  }>([
    {
      reason: 'not installed with a release',
      rowEntry: entry(aurora),
      badge: 'Not Installed',
      version: 'v1.4.2 available',
      buttons: ['Install'],
      path: null,
      chips: ['VST3'],
    },
    {
      reason: 'installed at the release version; a Windows path is shown unchanged',
      rowEntry: entry(aurora, record('aurora-reverb', '1.4.2', [`${windowsVst3}\\Aurora Reverb.vst3`])),
      badge: 'Installed',
      version: 'v1.4.2 · Up to date',
      buttons: ['Show Folder', 'Uninstall', 'Reinstall'],
      path: `${windowsVst3}\\Aurora Reverb.vst3`,
      chips: ['VST3'],
    },
    {
      reason: 'installed below the release',
      rowEntry: entry(
        product('aurora-reverb', 'Aurora Reverb', '1.0.1'),
        record('aurora-reverb', '1.0.0', ['C:\\VST3\\Aurora Reverb.vst3']),
      ),
      badge: 'Update Available',
      version: 'v1.0.0 → v1.0.1 available',
      buttons: ['Show Folder', 'Uninstall', 'Update'],
      path: 'C:\\VST3\\Aurora Reverb.vst3',
      chips: ['VST3'],
    },
    {
      reason: 'installed above the release is not an update',
      rowEntry: entry(aurora, record('aurora-reverb', '1.10.0', ['C:\\VST3\\Aurora Reverb.vst3'])),
      badge: 'Installed',
      version: 'v1.10.0 · Up to date',
      buttons: ['Show Folder', 'Uninstall', 'Reinstall'],
      path: 'C:\\VST3\\Aurora Reverb.vst3',
      chips: ['VST3'],
    },
    {
      reason: 'an orphan has no release for this platform and offers Reinstall',
      rowEntry: entry(
        {
          productId: 'installed:tape-echo-beta',
          slug: 'tape-echo-beta',
          name: 'Tape Echo (Beta)',
          betaOnly: true,
          platforms: {},
        },
        record('tape-echo-beta', '0.4.0', ['C:\\VST3\\Tape Echo.vst3']),
        true,
      ),
      badge: 'Installed',
      version: 'v0.4.0 · No release for this platform yet',
      buttons: ['Show Folder', 'Uninstall', 'Reinstall'],
      path: 'C:\\VST3\\Tape Echo.vst3',
      chips: ['VST3'],
    },
    {
      reason: 'a product without a release here still offers Install',
      rowEntry: entry(
        product('mosswood-synth', 'Mosswood Synth', undefined, { platforms: { macos_arm64: { version: '1.0.3' } } }),
      ),
      badge: 'Not Installed',
      version: 'No release for this platform yet',
      buttons: ['Install'],
      path: null,
      chips: ['VST3'],
    },
    {
      reason: 'a record with an empty version does not count as installed',
      rowEntry: entry(aurora, record('aurora-reverb', '', ['C:\\VST3\\Aurora Reverb.vst3'])),
      badge: 'Not Installed',
      version: 'v1.4.2 available',
      buttons: ['Install'],
      path: null,
      chips: ['VST3'],
    },
    {
      reason: 'with no bundle path the VST3 folder in effect is shown',
      rowEntry: entry(aurora, record('aurora-reverb', '1.4.2')),
      locations: { vst3: [windowsVst3, 'D:\\VST3'], au: [] },
      badge: 'Installed',
      version: 'v1.4.2 · Up to date',
      buttons: ['Show Folder', 'Uninstall', 'Reinstall'],
      path: windowsVst3,
      chips: ['VST3'],
    },
    {
      reason: 'macOS: the release under macos_arm64, a home path shortened, AU offered',
      rowEntry: entry(
        product('aurora-reverb', 'Aurora Reverb', undefined, { platforms: { macos_arm64: { version: '1.4.2' } } }),
        record('aurora-reverb', '1.4.2', [macBundle]),
      ),
      platform: 'macos-arm64',
      badge: 'Installed',
      version: 'v1.4.2 · Up to date',
      buttons: ['Show Folder', 'Uninstall', 'Reinstall'],
      path: '~/Library/Audio/Plug-Ins/VST3/Aurora Reverb.vst3',
      chips: ['VST3', 'AU'],
    },
  ])('$reason', ({ rowEntry, platform, locations, badge, version, buttons, path, chips }) => {
    const { row } = renderRow(rowEntry, { platform, locations });
    expect(within(row).getByText(badge)).toBeTruthy();
    expect(within(row).getByText(version)).toBeTruthy();
    expect(buttonNames(row)).toEqual(buttons);
    expect(row.querySelector('.plugin-row__path')?.textContent ?? null).toBe(path);
    expect([...row.querySelectorAll('.plugin-row__chip')].map((chip) => chip.textContent)).toEqual(chips);
    expect(within(row).queryByText('Beta Build')).toBeNull();
  });

  it('marks a beta build with its chip and the amber card', () => {
    const lumen = product('lumen-eq', 'Lumen EQ', undefined, {
      platforms: { windows_x64: { version: '3.1.0', betaOnly: true } },
    });
    const { row } = renderRow(entry(lumen));
    expect(within(row).getByText('Beta Build')).toBeTruthy();
    expect(row.classList.contains('plugin-row--beta')).toBe(true);
    expect(within(row).getByText('LE')).toBeTruthy();
  });
});

describe('PluginRow install', () => {
  function holdingHost() {
    const download = deferred<InstallOutcome>();
    let channel: unknown;
    const host = fakeHost({
      download_and_install_plugin: ({ onProgress }) => {
        channel = onProgress;
        return download.promise;
      },
      upsert_installed_plugin: () => null,
    });
    return {
      host,
      download,
      progress: (messages: unknown[], firstIndex: number) => act(() => sendToChannel(channel, messages, firstIndex)),
    };
  }

  const percent = (value: number | null) => ({
    percent: value,
    received_bytes: 1,
    total_bytes: value === null ? null : 100,
  });

  it('shows the steps, the progress bar with the unrounded percentage, then where it installed', async () => {
    const frames = manualFrames();
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' }));
    const { host, download, progress } = holdingHost();
    const { row, onInstalled } = renderRow(entry(aurora, record('aurora-reverb', '1.4.2', [macBundle])));

    await userEvent.click(within(row).getByRole('button', { name: 'Reinstall' }));
    // The row shows the step in a render of its own, after the host has been asked.
    await within(row).findByText('Downloading…');
    expect(host.argsOf('download_and_install_plugin')).toHaveLength(1);
    expect(buttonNames(row)).toEqual(['Show Folder', 'Uninstall', 'Installing…']);
    expect(within(row).getAllByRole('button').every(isUnavailable)).toBe(true);
    // Pressed while busy, none of them does anything.
    for (const button of within(row).getAllByRole('button')) await userEvent.click(button);
    expect(host.argsOf('download_and_install_plugin')).toHaveLength(1);
    expect(host.argsOf('uninstall_plugin')).toEqual([]);
    expect(host.argsOf('show_in_folder')).toEqual([]);

    progress([percent(12.5), percent(42.857142)], 0);
    frames.run();
    const bar = within(row).getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('42.857142');
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('42.857142%');
    expect(row.querySelector('.plugin-row__note')?.textContent).toBe('Downloading… (42.857142%)');

    // The download has ended; extraction and placement still run.
    progress([percent(100)], 2);
    frames.run();
    expect(row.querySelector('.plugin-row__note')?.textContent).toBe('Downloading… (100%)');

    await act(async () => download.resolve(outcome([macBundle], '/tmp/a.zip')));
    expect(row.querySelector('.plugin-row__note')?.textContent).toBe(
      'Installed → ~/Library/Audio/Plug-Ins/VST3/Aurora Reverb.vst3',
    );
    expect(within(row).queryByRole('progressbar')).toBeNull();
    expect(isUnavailable(within(row).getByRole('button', { name: 'Reinstall' }))).toBe(false);
    expect(onInstalled).toHaveBeenCalledWith(
      'aurora-reverb',
      expect.objectContaining({ plugin_slug: 'aurora-reverb', version: '1.4.2', install_paths: [macBundle] }),
    );
  });

  it('counts a package without placed bundles as installed and shows where it was downloaded', async () => {
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' }));
    fakeHost({
      download_and_install_plugin: () => outcome([], '/Users/anna/Downloads/aurora-reverb-1.4.2-windows-x64.zip'),
      upsert_installed_plugin: () => null,
    });
    const { row, onInstalled } = renderRow(entry(aurora));
    await userEvent.click(within(row).getByRole('button', { name: 'Install' }));
    await within(row).findByText('Downloaded → ~/Downloads/aurora-reverb-1.4.2-windows-x64.zip');
    expect(onInstalled).toHaveBeenCalledWith(
      'aurora-reverb',
      expect.objectContaining({ version: '1.4.2', install_paths: [] }),
    );
  });

  it('shows neither bar nor percentage for a download of unknown length', async () => {
    const frames = manualFrames();
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' }));
    const { host, progress } = holdingHost();
    const { row } = renderRow(entry(aurora));
    await userEvent.click(within(row).getByRole('button', { name: 'Install' }));
    await within(row).findByText('Downloading…');
    expect(host.argsOf('download_and_install_plugin')).toHaveLength(1);
    progress([percent(null), percent(null)], 0);
    frames.run();
    expect(within(row).queryByRole('progressbar')).toBeNull();
    expect(row.querySelector('.plugin-row__note')?.textContent).toBe('Downloading…');
  });

  it('re-renders once per animation frame however many progress messages arrive', async () => {
    const frames = manualFrames();
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' }));
    const { host, download, progress } = holdingHost();
    let commits = 0;
    const onInstalled = vi.fn();
    render(
      <Profiler id="row" onRender={() => (commits += 1)}>
        <PluginRow
          entry={entry(aurora)}
          session={session}
          platform="windows-x64"
          installLocations={noLocations}
          onInstalled={onInstalled}
          onUninstalled={() => {}}
        />
      </Profiler>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Install' }));
    // Counting starts once the "Downloading…" render is in, so only progress renders are counted.
    await screen.findByText('Downloading…');
    expect(host.argsOf('download_and_install_plugin')).toHaveLength(1);

    const before = commits;
    progress(
      Array.from({ length: 200 }, (_, i) => percent(i / 2)),
      0,
    );
    for (let index = 200; index < 220; index += 1) progress([percent(index / 2)], index);
    expect(commits).toBe(before);
    expect(frames.pending()).toBe(1);
    expect(screen.queryByRole('progressbar')).toBeNull();

    frames.run();
    expect(commits).toBe(before + 1);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('109.5');

    // A value still waiting for its frame when the install ends is dropped.
    progress([percent(100)], 220);
    await act(async () => download.resolve(outcome(['C:\\VST3\\Aurora Reverb.vst3'])));
    expect(frames.pending()).toBe(0);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(onInstalled).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      reason: 'the host text is shown unchanged',
      service: 200,
      hostError: 'download request returned status 404 Not Found',
      shown: 'download request returned status 404 Not Found',
    },
    { reason: 'an empty host text falls back', service: 200, hostError: '', shown: 'Install failed' },
    { reason: 'the service refusal text is shown', service: 403, hostError: '', shown: 'Token expired' },
  ])('shows the failure in the error line: $reason', async ({ service, hostError, shown }) => {
    fakeService(() =>
      service === 200
        ? json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' })
        : json(service, { error: 'Token expired' }),
    );
    fakeHost({
      download_and_install_plugin: () => {
        throw hostError;
      },
    });
    const { row, onInstalled } = renderRow(entry(aurora));
    await userEvent.click(within(row).getByRole('button', { name: 'Install' }));
    const note = await within(row).findByText(shown);
    expect(note.classList.contains('plugin-row__note--error')).toBe(true);
    expect(note.textContent).toBe(shown);
    expect(isUnavailable(within(row).getByRole('button', { name: 'Install' }))).toBe(false);
    expect(onInstalled).not.toHaveBeenCalled();
  });
});

describe('PluginRow and a VST3 folder this account cannot write', () => {
  it.each([
    { reason: 'refused here', hostError: 'failed to create target directory: Permission denied', offered: true },
    {
      reason: 'refused on Windows',
      hostError: 'failed moving existing bundle aside: Access is denied.',
      offered: true,
    },
    { reason: 'another failure', hostError: 'file integrity check failed (SHA-256 mismatch)', offered: false },
  ])('offers Settings below the failure when it is a denied access: $reason', async ({ hostError, offered }) => {
    fakeService(() => json(200, { url: 'https://cdn.test/a.zip', sha256: 'ab'.repeat(32), version: '1.4.2' }));
    fakeHost({
      download_and_install_plugin: () => {
        throw hostError;
      },
    });
    const { row, onChooseFolder } = renderRow(entry(aurora));
    await userEvent.click(within(row).getByRole('button', { name: 'Install' }));
    await within(row).findByText(hostError);
    const choose = within(row).queryByRole('button', { name: 'Choose another folder in Settings' });
    expect(choose !== null).toBe(offered);
    if (choose === null) return;
    await userEvent.click(choose);
    expect(onChooseFolder).toHaveBeenCalledTimes(1);
  });
});

describe('PluginRow uninstall and Show Folder', () => {
  const chorus = product('granite-chorus-beta', 'Granite Chorus Beta', '0.9.2', { betaOnly: true });

  it('uninstalls under the full slug and reports it', async () => {
    const answer = deferred<string[]>();
    const host = fakeHost({ uninstall_plugin: () => answer.promise });
    const { row, onUninstalled } = renderRow(
      entry(chorus, record('granite-chorus-beta', '0.9.2', ['C:\\VST3\\Granite Chorus.vst3'])),
    );

    await userEvent.click(within(row).getByRole('button', { name: 'Uninstall' }));
    expect(within(row).getByText('Uninstalling…', { selector: 'p' })).toBeTruthy();
    expect(buttonNames(row)).toEqual(['Show Folder', 'Uninstalling…', 'Reinstall']);
    expect(within(row).getAllByRole('button').every(isUnavailable)).toBe(true);
    for (const button of within(row).getAllByRole('button')) await userEvent.click(button);
    expect(host.argsOf('uninstall_plugin')).toHaveLength(1);

    await act(async () => answer.resolve(['C:\\VST3\\Granite Chorus.vst3']));
    expect(within(row).getByText('Uninstalled')).toBeTruthy();
    expect(host.argsOf('uninstall_plugin')).toEqual([{ pluginSlug: 'granite-chorus-beta' }]);
    expect(onUninstalled).toHaveBeenCalledWith('granite-chorus-beta');
  });

  it("names the plug-in in each button's description, and keeps the focus in the row when uninstalling takes its buttons away", async () => {
    fakeHost({ uninstall_plugin: () => ['C:\\VST3\\Granite Chorus.vst3'] });
    const installed = entry(chorus, record('granite-chorus-beta', '0.9.2', ['C:\\VST3\\Granite Chorus.vst3']));
    const { row, rerender, onUninstalled } = renderRow(installed);
    for (const button of within(row).getAllByRole('button')) {
      expect(document.getElementById(button.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
        'Granite Chorus Beta',
      );
    }

    await userEvent.click(within(row).getByRole('button', { name: 'Uninstall' }));
    await within(row).findByText('Uninstalled');
    expect(onUninstalled).toHaveBeenCalledOnce();
    // The library drops the record, as the main screen does on onUninstalled.
    rerender(
      <PluginRow
        entry={entry(chorus)}
        session={session}
        platform="windows-x64"
        installLocations={noLocations}
        onInstalled={vi.fn()}
        onUninstalled={onUninstalled}
      />,
    );
    expect(buttonNames(row)).toEqual(['Install']);
    expect(document.activeElement).toBe(within(row).getByRole('button', { name: 'Install' }));
  });

  it.each([
    {
      reason: 'the host text is shown',
      hostError: "plugin 'granite-chorus-beta' is not in the installed manifest",
      shown: "plugin 'granite-chorus-beta' is not in the installed manifest",
    },
    { reason: 'an empty host text falls back', hostError: '', shown: 'Uninstall failed' },
  ])('shows a failed uninstall: $reason', async ({ hostError, shown }) => {
    fakeHost({
      uninstall_plugin: () => {
        throw hostError;
      },
    });
    const { row, onUninstalled } = renderRow(
      entry(chorus, record('granite-chorus-beta', '0.9.2', ['C:\\VST3\\Granite Chorus.vst3'])),
    );
    await userEvent.click(within(row).getByRole('button', { name: 'Uninstall' }));
    const note = await within(row).findByText(shown);
    expect(note.classList.contains('plugin-row__note--error')).toBe(true);
    expect(isUnavailable(within(row).getByRole('button', { name: 'Uninstall' }))).toBe(false);
    expect(onUninstalled).not.toHaveBeenCalled();
  });

  it.each([
    {
      reason: 'a macOS bundle opens its folder, not shortened',
      paths: [macBundle],
      opened: ['/Users/anna/Library/Audio/Plug-Ins/VST3'],
    },
    {
      reason: 'a Windows bundle path is passed whole',
      paths: [`${windowsVst3}\\Aurora Reverb.vst3`, 'D:\\x.vst3'],
      opened: [`${windowsVst3}\\Aurora Reverb.vst3`],
    },
    { reason: 'with no bundle path nothing is opened', paths: [], opened: [] },
  ])('Show Folder: $reason', async ({ paths, opened }) => {
    const host = fakeHost({
      show_in_folder: () => {
        throw 'failed to open folder: denied';
      },
    });
    const { row } = renderRow(entry(aurora, record('aurora-reverb', '1.4.2', paths)), {
      locations: { vst3: [windowsVst3], au: [] },
    });
    await userEvent.click(within(row).getByRole('button', { name: 'Show Folder' }));
    await expect.poll(() => host.argsOf('show_in_folder').map((args) => args.path)).toEqual(opened);
    // A failure to open is not reported.
    expect(row.querySelector('.plugin-row__note')?.textContent).toBe('');
  });
});
