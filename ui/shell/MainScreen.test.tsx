import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeHost, removeFakeHost, type HostHandlers } from '../bridge/testing/fakeHost';
import { managerVersion } from '../bridge/testing/managerVersion';
import { outcome, product, record, session } from '../library/testing/entries';
import type { CheckReport, InstalledPluginRecord } from '../bridge/types';
import { isUnavailable } from '../library/testing/unavailable';
import { fakeService, json, removeFakeService, type ServiceAnswer } from '../service/testing/fakeService';
import { MainScreen } from './MainScreen';

const catalogue = [
  product('aurora-reverb', 'Aurora Reverb', '1.4.2'),
  product('lumen-eq', 'Lumen EQ', '3.1.0'),
  { ...product('mosswood-synth', 'Mosswood Synth'), platforms: { macos_arm64: { version: '1.0.3' } } },
];

const hostAnswers: HostHandlers = {
  get_current_platform: () => 'windows-x64',
  get_installed_manifest: () => [
    record('lumen-eq', '3.0.0'),
    record('old-chorus-beta', '0.5.0', ['C:\\VST3\\Old Chorus.vst3']),
  ],
  get_default_install_paths: () => ({ vst3: ['C:\\Program Files\\Common Files\\VST3'], au: [] }),
  get_manager_version: () => managerVersion,
  get_app_install_info: () => ({
    currentExe: '',
    bundlePath: '',
    inApplications: false,
    runningFromDmg: false,
    otherInstallPath: null,
  }),
  check_manager_update: () => null,
  frontend_log: () => null,
};

const catalogueOk: ServiceAnswer = () => json(200, { plugins: catalogue });

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeService();
  removeFakeHost();
});

function openMainScreen(answer: ServiceAnswer = catalogueOk, handlers: HostHandlers = {}) {
  const host = fakeHost({ ...hostAnswers, ...handlers });
  const service = fakeService(answer);
  const onSignOut = vi.fn();
  render(<MainScreen session={session} onSessionChange={() => undefined} onSignOut={onSignOut} />);
  return { host, service, onSignOut, logLines: () => host.argsOf('frontend_log').map((args) => args.message) };
}

const rowNames = () => screen.queryAllByRole('article').map((row) => within(row).getByRole('heading').textContent);
// The subtitle is a live region: Install All reports its steps and outcome there.
const subtitle = () => within(screen.getByRole('banner')).getByRole('status').textContent;
const button = (name: string | RegExp) => screen.getByRole('button', { name });

describe('the first load', () => {
  it('shows the catalogue beside the manifest, orphans last, with the header texts', async () => {
    const { logLines } = openMainScreen();
    await screen.findByText('Aurora Reverb');
    expect(rowNames()).toEqual(['Aurora Reverb', 'Lumen EQ', 'Mosswood Synth', 'Old Chorus (Beta)']);
    expect(subtitle()).toBe('4 plugins in your library');
    expect(within(screen.getByRole('navigation')).getByRole('button', { name: /My Plugins/ }).textContent).toBe(
      'My Plugins4',
    );
    // Aurora is not installed and Lumen EQ 3.0.0 is older than 3.1.0; Mosswood has no Windows release.
    expect([isUnavailable(button('Install All (2)')), button('Install All (2)').title]).toEqual([
      false,
      'Install 2 plugins/updates',
    ]);
    expect(logLines().slice(0, 2)).toEqual([
      'init: start isRefresh=false',
      'init: loaded platform=windows-x64 products=3 manifest=2',
    ]);
  });

  it.each([
    {
      reason: 'get_current_platform failing reads the catalogue as macos-arm64',
      handlers: { get_current_platform: () => Promise.reject('no platform') },
      // only Mosswood Synth has a macos_arm64 release
      pendingLabel: 'Install All (1)',
      logLine: 'init: loaded platform=macos-arm64 products=3 manifest=2',
    },
    {
      reason: 'get_installed_manifest failing leaves nothing installed and no orphans',
      handlers: { get_installed_manifest: () => Promise.reject('failed to read manifest: bad JSON') },
      pendingLabel: 'Install All (2)',
      logLine: 'init: loaded platform=windows-x64 products=3 manifest=0',
    },
    {
      reason: 'get_default_install_paths failing changes nothing else',
      handlers: { get_default_install_paths: () => Promise.reject('no folders') },
      pendingLabel: 'Install All (2)',
      logLine: 'init: loaded platform=windows-x64 products=3 manifest=2',
    },
  ])('still loads when $reason', async ({ handlers, pendingLabel, logLine }) => {
    const { logLines } = openMainScreen(catalogueOk, handlers);
    await screen.findByText('Aurora Reverb');
    expect(button(pendingLabel)).toBeDefined();
    expect(logLines()).toContain(logLine);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('with the manifest failing shows every catalogue row as not installed', async () => {
    openMainScreen(catalogueOk, { get_installed_manifest: () => Promise.reject('unreadable') });
    await screen.findByText('Aurora Reverb');
    expect(rowNames()).toEqual(['Aurora Reverb', 'Lumen EQ', 'Mosswood Synth']);
    expect(screen.getAllByText('Not Installed')).toHaveLength(3);
  });

  it.each([
    { reason: 'a server error', answer: () => json(500, { error: 'boom' }) },
    { reason: 'a body that is not JSON', answer: () => new Response('<html>', { status: 200 }) },
    { reason: 'no connection', answer: () => Promise.reject(new TypeError('Failed to fetch')) },
  ])('failing with $reason shows the error, counts 0 and leaves only Refresh usable', async ({ answer }) => {
    const { onSignOut } = openMainScreen(answer);
    expect((await screen.findByRole('alert')).textContent).toBe('Could not load plugins. Are you connected?');
    expect(subtitle()).toBe('0 plugins in your library');
    expect([isUnavailable(button('Install All')), button('Install All').title]).toEqual([
      true,
      'No new plugins or updates to install',
    ]);
    expect(isUnavailable(button('↺ Refresh'))).toBe(false);
    expect(rowNames()).toEqual([]);
    expect(onSignOut).not.toHaveBeenCalled();
  });

  it('signs out without a message when the catalogue still answers 401 after a refresh', async () => {
    const { service, onSignOut } = openMainScreen((request) =>
      request.path === '/api/auth/refresh' ? json(200, { accessToken: 'access-2' }) : json(401, { error: 'expired' }),
    );
    await expect.poll(() => onSignOut).toHaveBeenCalledOnce();
    expect(service.to('/api/plugins/versions')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('stays signed in when the refresh lets the catalogue through', async () => {
    const { onSignOut } = openMainScreen((request) => {
      if (request.path === '/api/auth/refresh') return json(200, { accessToken: 'access-2' });
      return request.headers.authorization === 'Bearer access-2' ? json(200, { plugins: catalogue }) : json(401, {});
    });
    await screen.findByText('Aurora Reverb');
    expect(onSignOut).not.toHaveBeenCalled();
  });

  it('shows the empty-library text when the catalogue has no plugins field, and its button opens Browse', async () => {
    openMainScreen(() => json(200, {}), { get_installed_manifest: () => [] });
    await screen.findByText('No plugins in your library yet.');
    await userEvent.setup().click(button('Browse available plugins →'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Browse All Plugins');
    expect(subtitle()).toBe('0 plugins available');
    // The button went with the empty library; Browse has no row, so its title takes the focus.
    expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1 }));
  });

  it('shows no section content until the first load has ended', async () => {
    const answer = deferred<Response>();
    openMainScreen(() => answer.promise, { get_installed_manifest: () => [] });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(screen.queryByText('No plugins in your library yet.')).toBeNull();
    expect(isUnavailable(button('↺ Refresh'))).toBe(true);
    answer.resolve(json(200, { plugins: [] }));
    expect(await screen.findByText('No plugins in your library yet.')).toBeDefined();
  });
});

describe('Refresh', () => {
  it('reloads, shows its state while running, and replaces entries and an earlier error', async () => {
    let catalogueStatus = 503;
    let manifest: () => InstalledPluginRecord[] | Promise<InstalledPluginRecord[]> = () => [];
    const { logLines } = openMainScreen(
      () => (catalogueStatus === 200 ? json(200, { plugins: catalogue }) : json(catalogueStatus, {})),
      { get_installed_manifest: () => manifest() },
    );
    await screen.findByRole('alert');
    catalogueStatus = 200;
    const held = deferred<InstalledPluginRecord[]>();
    manifest = () => held.promise;

    const user = userEvent.setup();
    await user.click(button('↺ Refresh'));
    expect(isUnavailable(button('Refreshing…'))).toBe(true);
    expect(isUnavailable(button('Install All'))).toBe(true);
    // Pressed again while busy: no second load (see the log below).
    await user.click(button('Refreshing…'));

    held.resolve([record('aurora-reverb', '1.4.2')]);
    await screen.findByText('Aurora Reverb');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(isUnavailable(button('↺ Refresh'))).toBe(false);
    expect(isUnavailable(button('Install All (1)'))).toBe(false);
    expect(logLines()).toEqual([
      'init: start isRefresh=false',
      'init: start isRefresh=true',
      'init: loaded platform=windows-x64 products=3 manifest=1',
    ]);
  });

  it('disables Install All while refreshing and keeps the entries when the refresh fails', async () => {
    const held = deferred<Response>();
    let answer: () => Response | Promise<Response> = () => catalogueOk({} as never);
    openMainScreen(() => answer());
    await screen.findByText('Aurora Reverb');
    expect(isUnavailable(button('Install All (2)'))).toBe(false);
    answer = () => held.promise;
    await userEvent.setup().click(button('↺ Refresh'));
    expect(isUnavailable(button('Install All (2)'))).toBe(true);
    held.resolve(json(500, {}));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not load plugins. Are you connected?');
    expect(rowNames()).toEqual(['Aurora Reverb', 'Lumen EQ', 'Mosswood Synth', 'Old Chorus (Beta)']);
  });
});

describe('sections', () => {
  it('Browse counts orphans in its subtitle but lists catalogue entries only', async () => {
    openMainScreen();
    await screen.findByText('Aurora Reverb');
    await userEvent.setup().click(within(screen.getByRole('navigation')).getByRole('button', { name: 'Browse All' }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Browse All Plugins');
    expect(subtitle()).toBe('4 plugins available');
    expect(rowNames()).toEqual(['Aurora Reverb', 'Lumen EQ', 'Mosswood Synth']);
    expect(screen.queryByRole('button', { name: /Install All/ })).toBeNull();
    expect(button('↺ Refresh')).toBeDefined();
  });

  it.each([
    { section: 'Settings', heading: 'Install Locations' },
    { section: 'Support', heading: 'Support & Feedback' },
  ])('$section has its title and no header buttons', async ({ section, heading }) => {
    openMainScreen();
    await screen.findByText('Aurora Reverb');
    await userEvent.setup().click(within(screen.getByRole('navigation')).getByRole('button', { name: section }));
    const banner = screen.getByRole('banner');
    expect(within(banner).getByRole('heading', { level: 1 }).textContent).toBe(section);
    expect(within(banner).queryAllByRole('button')).toEqual([]);
    expect(banner.querySelector('p')).toBeNull();
    expect(await screen.findByText(heading)).toBeDefined();
  });

  it('drops an uninstalled orphan from My Plugins at once, and a reload does not bring it back', async () => {
    let manifest = [record('old-chorus-beta', '0.5.0', ['C:\\VST3\\Old Chorus.vst3'])];
    const { host } = openMainScreen(catalogueOk, {
      get_installed_manifest: () => manifest,
      uninstall_plugin: () => {
        manifest = [];
        return ['C:\\VST3\\Old Chorus.vst3'];
      },
    });
    const orphanRow = (await screen.findByText('Old Chorus (Beta)')).closest('article') as HTMLElement;
    const user = userEvent.setup();
    await user.click(within(orphanRow).getByRole('button', { name: 'Uninstall' }));
    await expect.poll(() => screen.queryByText('Old Chorus (Beta)')).toBeNull();
    expect(host.argsOf('uninstall_plugin')).toEqual([{ pluginSlug: 'old-chorus-beta' }]);
    expect(subtitle()).toBe('3 plugins in your library');
    // The focus went with the row; the row now in its place (the last) takes it.
    expect(document.activeElement).toBe(
      within(screen.getByRole('article', { name: 'Mosswood Synth' })).getAllByRole('button')[0],
    );

    await user.click(button('↺ Refresh'));
    await expect.poll(() => isUnavailable(button('↺ Refresh'))).toBe(false);
    expect(rowNames()).toEqual(['Aurora Reverb', 'Lumen EQ', 'Mosswood Synth']);
  });
});

describe('Install All', () => {
  it('names the first failure in the header and leaves each failed row its reason until that row acts again', async () => {
    let reachable = false;
    openMainScreen(
      (request) =>
        request.path === '/api/downloads/request'
          ? json(200, { url: 'https://cdn.test/p.zip', sha256: 'ab'.repeat(32), version: '9.0.0' })
          : json(200, { plugins: catalogue }),
      {
        download_and_install_plugin: ({ pluginSlug }) => {
          if (!reachable) throw `download request failed: ${String(pluginSlug)} unreachable`;
          return outcome([`C:\\VST3\\${String(pluginSlug)}.vst3`]);
        },
        upsert_installed_plugin: () => null,
      },
    );
    await screen.findByText('Aurora Reverb');
    const user = userEvent.setup();
    await user.click(button('Install All (2)'));
    await expect
      .poll(subtitle)
      .toBe(
        'Done — 0 installed, 2 failed. Aurora Reverb: download request failed: aurora-reverb unreachable. The rows show the others.',
      );
    const row = (name: string) => screen.getByRole('article', { name });
    expect(within(row('Lumen EQ')).getByText('download request failed: lumen-eq unreachable')).toBeDefined();

    // The row's own install replaces what the run said about it; the other row keeps its reason.
    reachable = true;
    await user.click(within(row('Lumen EQ')).getByRole('button', { name: 'Update' }));
    expect(await within(row('Lumen EQ')).findByText('Installed → C:\\VST3\\lumen-eq.vst3')).toBeDefined();
    expect(within(row('Lumen EQ')).queryByText(/unreachable/)).toBeNull();
    expect(within(row('Aurora Reverb')).getByText('download request failed: aurora-reverb unreachable')).toBeDefined();
  });
});

describe('the quick check after the first load', () => {
  it('runs once the rows are shown, without digests, and marks what it found; Refresh does not run it again', async () => {
    const check = deferred<CheckReport>();
    const { host } = openMainScreen(catalogueOk, {
      get_kept_versions: () => [
        {
          plugin_slug: 'lumen-eq',
          previous_version: '2.9.0',
          held_at: null,
          kept_bytes: 10,
          held_package_sha256: null,
          held_statement: null,
          held_signature: null,
        },
      ],
      check_installed_plugins: () => check.promise,
    });
    const lumen = await screen.findByRole('article', { name: 'Lumen EQ' });
    // The rows are there while the check still runs; the kept versions and
    // the check may come a turn after the rows.
    await waitFor(() => expect(host.argsOf('check_installed_plugins').map((args) => args.digests)).toEqual([false]));
    expect(await within(lumen).findByRole('button', { name: 'Roll back to 2.9.0' })).toBeTruthy();

    await act(async () =>
      check.resolve({
        cancelled: false,
        checked_plugins: 2,
        plugins: [{ plugin_slug: 'lumen-eq', version: '3.0.0', state: 'missing', problems: ['missing bundle x'] }],
        unknown_bundles: [],
      }),
    );
    expect(lumen.querySelector('.plugin-row__badge')?.textContent).toBe('Missing');
    expect(within(lumen).getByRole('button', { name: 'Repair' })).toBeTruthy();

    await userEvent.click(button('↺ Refresh'));
    await screen.findByRole('button', { name: '↺ Refresh' });
    expect(host.argsOf('check_installed_plugins')).toHaveLength(1);
  });
});
