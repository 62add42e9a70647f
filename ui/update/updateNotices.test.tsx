import { act, render, renderHook, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppInstallInfo, ManagerUpdateInfo } from '../bridge/types';
import { managerVersion } from '../bridge/testing/managerVersion';
import {
  deferred,
  fakeHost,
  removeFakeHost,
  sendToChannel,
  type HostHandler,
  type HostHandlers,
  type WireArgs,
} from '../bridge/testing/fakeHost';
import { session } from '../library/testing/entries';
import { isUnavailable } from '../library/testing/unavailable';
import { fakeService, json, removeFakeService, testServiceBase } from '../service/testing/fakeService';
import { MainScreen } from '../shell/MainScreen';
import { useUpdateNotices } from './useUpdateNotices';

const installable: ManagerUpdateInfo = {
  version: '0.4.0',
  downloadUrl: 'http://127.0.0.1:8787/installers/BrinmoorAudioManager-0.4.0-windows-x64.exe',
  sha256: 'ab'.repeat(32),
  filename: 'BrinmoorAudioManager-0.4.0-windows-x64.exe',
  releaseNotes: 'Faster installs.',
  canAutoInstall: true,
  // Only the host reads them; the page passes them on as they came.
  statement: '{"issued":"2026-01-01T00:00:00Z","kind":"manager"}',
  signature: 'c2lnbmF0dXJl',
};
const downloadOnly: ManagerUpdateInfo = {
  ...installable,
  downloadUrl: 'http://127.0.0.1:8787/download',
  sha256: '',
  filename: '',
  canAutoInstall: false,
};
const windowsInstall: AppInstallInfo = {
  currentExe: 'C:\\Program Files\\Brinmoor\\manager.exe',
  bundlePath: 'C:\\Program Files\\Brinmoor',
  inApplications: false,
  runningFromDmg: false,
  otherInstallPath: null,
};

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeService();
  removeFakeHost();
});

function openMainScreen(handlers: HostHandlers) {
  const host = fakeHost({
    get_current_platform: () => 'windows-x64',
    get_installed_manifest: () => [],
    get_default_install_paths: () => ({ vst3: [], au: [] }),
    get_manager_version: () => managerVersion,
    get_app_install_info: () => windowsInstall,
    frontend_log: () => null,
    ...handlers,
  });
  fakeService(() => json(200, { plugins: [] }));
  const view = render(<MainScreen session={session} onSessionChange={() => undefined} onSignOut={() => undefined} />);
  const logs = () => host.argsOf('frontend_log').map((args) => `${String(args.level)}: ${String(args.message)}`);
  return { host, logs, unmount: view.unmount };
}

/** Holds install_manager_update open and hands out its channel. */
function heldInstall() {
  const result = deferred<null>();
  const calls: WireArgs<'install_manager_update'>[] = [];
  const handler: HostHandler<'install_manager_update'> = (args) => {
    calls.push(args);
    return result.promise;
  };
  let sent = 0;
  const push = (...percents: (number | null)[]) =>
    act(() => {
      const channel = calls.at(-1)?.onProgress;
      sendToChannel(
        channel,
        percents.map((percent) => ({ percent, received_bytes: 1, total_bytes: null })),
        sent,
      );
      sent += percents.length;
    });
  return { handler, result, calls, push };
}

const banner = () => screen.queryByRole('region', { name: /Download Manager v/ });
const overlay = () => screen.queryByRole('dialog', { name: 'Updating Download Manager' });

describe('the check after the first load', () => {
  it('installs an installable release behind the overlay and never shows the banner', async () => {
    const install = heldInstall();
    const { host, logs } = openMainScreen({
      check_manager_update: () => installable,
      install_manager_update: install.handler,
    });

    const dialog = await screen.findByRole('dialog', { name: 'Updating Download Manager' });
    expect(dialog.textContent).toContain('Installing v0.4.0. The app will restart automatically.');
    expect(within(dialog).getByText('0%', { selector: '.update-overlay__percent' })).toBeDefined();
    // The overlay takes focus in an effect, which may run after the dialog is in the document.
    await expect.poll(() => document.activeElement).toBe(dialog);
    expect(document.querySelector('.main-screen')?.hasAttribute('inert')).toBe(true);
    expect(host.argsOf('check_manager_update')).toEqual([{ apiBase: testServiceBase, platform: 'windows-x64' }]);
    expect(install.calls).toEqual([
      {
        url: installable.downloadUrl,
        expectedSha256: installable.sha256,
        filename: installable.filename,
        onProgress: expect.stringMatching(/^__CHANNEL__:\d+$/),
        statement: installable.statement,
        signature: installable.signature,
      },
    ]);

    install.push(12.4, 41.6);
    expect(within(dialog).getByText('42%', { selector: '.update-overlay__percent' })).toBeDefined();
    expect(within(dialog).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('41.6');

    install.result.resolve(null);
    await expect
      .poll(() => logs())
      .toContain('info: runAutoInstall: install_manager_update returned (relaunch expected)');
    expect(overlay()).not.toBeNull();
    expect(banner()).toBeNull();
    expect(logs()).toEqual([
      'info: init: start isRefresh=false',
      'info: init: loaded platform=windows-x64 products=0 manifest=0',
      'info: checkAndMaybeAutoUpdate: start platform=windows-x64',
      `info: checkAndMaybeAutoUpdate: update found version=0.4.0 canAutoInstall=true hasSha=true`,
      `info: runAutoInstall: start version=0.4.0 url=${installable.downloadUrl}`,
      'info: runAutoInstall: install_manager_update returned (relaunch expected)',
    ]);
  });

  it('keeps the overlay at "Preparing…" with an empty bar while messages carry no percent, and caps the bar at 100', async () => {
    const install = heldInstall();
    openMainScreen({ check_manager_update: () => installable, install_manager_update: install.handler });
    const dialog = await screen.findByRole('dialog');
    install.push(null, null);
    expect(within(dialog).getByText('Preparing…', { selector: '.update-overlay__percent' })).toBeDefined();
    const bar = within(dialog).getByRole('progressbar');
    expect([bar.hasAttribute('aria-valuenow'), (bar.firstChild as HTMLElement).style.width]).toEqual([false, '0%']);
    install.push(130);
    expect([
      within(dialog).getByText('130%', { selector: '.update-overlay__percent' }).textContent,
      (bar.firstChild as HTMLElement).style.width,
    ]).toEqual(['130%', '100%']);
  });

  it('tells screen readers of the progress in steps of ten, not at every percent', async () => {
    const install = heldInstall();
    openMainScreen({ check_manager_update: () => installable, install_manager_update: install.handler });
    const dialog = await screen.findByRole('dialog');
    const announced = () => dialog.querySelector('[aria-live]')?.textContent;
    const shown = () => dialog.querySelector('.update-overlay__percent')?.textContent;
    expect(announced()).toBe('0%');
    const steps: [number | null, string, string][] = [
      [9.6, '10%', '0%'],
      [19.99, '20%', '10%'],
      [20, '20%', '20%'],
      [null, 'Preparing…', 'Preparing…'],
      [99.9, '100%', '90%'],
      [130, '130%', '100%'],
    ];
    for (const [percent, shownText, announcedText] of steps) {
      install.push(percent);
      expect([shown(), announced()]).toEqual([shownText, announcedText]);
    }
  });

  it('after a failed automatic install shows the banner with the error, and "Update Now" retries by hand', async () => {
    const automatic = heldInstall();
    const { host, logs } = openMainScreen({
      check_manager_update: () => installable,
      install_manager_update: automatic.handler,
    });
    await screen.findByRole('dialog');
    automatic.result.reject('installer digest mismatch');

    const region = await screen.findByRole('region', { name: 'Download Manager v0.4.0 is available' });
    expect(overlay()).toBeNull();
    expect(document.querySelector('.main-screen')?.hasAttribute('inert')).toBe(false);
    expect(within(region).getByText('installer digest mismatch')).toBeDefined();
    expect(within(region).getByText('Faster installs.')).toBeDefined();
    expect(logs()).toContain('error: runAutoInstall: FAILED: installer digest mismatch');

    const manual = heldInstall();
    host.calls.length = 0;
    // the next install goes to a fresh handler that holds the call open
    removeFakeHost();
    fakeHost({ install_manager_update: manual.handler, frontend_log: () => null });
    const user = userEvent.setup();
    await user.click(within(region).getByRole('button', { name: 'Update Now' }));
    expect(within(region).queryByText('installer digest mismatch')).toBeNull();
    const running = within(region).getByRole('button', { name: 'Installing 0%' });
    expect(isUnavailable(running)).toBe(true);
    await user.click(running);
    expect(manual.calls).toHaveLength(1);
    manual.push(55.5);
    expect(within(region).getByRole('button', { name: 'Installing 56%' })).toBeDefined();
    expect((within(region).getByRole('progressbar').firstChild as HTMLElement).style.width).toBe('55.5%');
    manual.push(null);
    expect(within(region).getByRole('button', { name: 'Installing…' })).toBeDefined();
    expect(within(region).queryByRole('progressbar')).toBeNull();
    expect(overlay()).toBeNull();

    manual.result.resolve(null);
    expect(isUnavailable(await within(region).findByRole('button', { name: 'Restarting…' }))).toBe(true);
    expect(within(region).getByText('Update installed — the app will restart.')).toBeDefined();
  });

  it('shows the host refusing a manual install and enables the button again', async () => {
    const failures = ['download failed: connection reset', 'an update is already in progress'];
    const { logs } = openMainScreen({
      check_manager_update: () => installable,
      install_manager_update: () => Promise.reject(failures.shift()),
    });
    const region = await screen.findByRole('region', { name: 'Download Manager v0.4.0 is available' });
    await userEvent.setup().click(within(region).getByRole('button', { name: 'Update Now' }));
    expect(await within(region).findByText('an update is already in progress')).toBeDefined();
    expect(within(region).queryByText('download failed: connection reset')).toBeNull();
    expect(isUnavailable(within(region).getByRole('button', { name: 'Update Now' }))).toBe(false);
    // the manual install writes no log lines
    expect(logs().filter((line) => line.includes('already in progress'))).toEqual([]);
  });

  it('offers "Download" for a release it cannot install, opening its page in the browser', async () => {
    const { host, logs } = openMainScreen({
      check_manager_update: () => downloadOnly,
      'plugin:shell|open': () => null,
    });
    const region = await screen.findByRole('region', { name: 'Download Manager v0.4.0 is available' });
    expect(overlay()).toBeNull();
    expect(within(region).queryByRole('button', { name: 'Update Now' })).toBeNull();
    await userEvent.setup().click(within(region).getByRole('button', { name: 'Download' }));
    await expect.poll(() => host.argsOf('plugin:shell|open')).toEqual([{ path: downloadOnly.downloadUrl }]);
    expect(host.argsOf('install_manager_update')).toEqual([]);
    expect(logs().slice(-2)).toEqual([
      'info: checkAndMaybeAutoUpdate: update found version=0.4.0 canAutoInstall=false hasSha=false',
      'info: checkAndMaybeAutoUpdate: not auto-installable, showing banner',
    ]);
  });

  it.each([
    { reason: 'no newer release', check: () => null, line: 'info: checkAndMaybeAutoUpdate: up to date (no info)' },
    {
      reason: 'a failing check',
      check: () => Promise.reject('version check request failed: Connection refused'),
      line: 'error: checkAndMaybeAutoUpdate: check_manager_update threw: version check request failed: Connection refused',
    },
  ])('logs $reason and shows nothing', async ({ check, line }) => {
    const { logs } = openMainScreen({ check_manager_update: check });
    await expect.poll(() => logs()).toContain(line);
    expect([banner(), overlay()]).toEqual([null, null]);
  });

  it('is not run by a refresh, which does ask for the install info again', async () => {
    const { host } = openMainScreen({ check_manager_update: () => null });
    await expect.poll(() => host.argsOf('check_manager_update')).toHaveLength(1);
    await expect.poll(() => host.argsOf('get_app_install_info')).toHaveLength(1);
    await userEvent.setup().click(screen.getByRole('button', { name: '↺ Refresh' }));
    await expect.poll(() => host.argsOf('get_app_install_info')).toHaveLength(2);
    expect(host.argsOf('check_manager_update')).toHaveLength(1);
  });

  it('is not run when the first load fails', async () => {
    const host = fakeHost({
      get_current_platform: () => 'windows-x64',
      frontend_log: () => null,
      check_manager_update: () => null,
    });
    fakeService(() => json(500, {}));
    render(<MainScreen session={session} onSessionChange={() => undefined} onSignOut={() => undefined} />);
    await screen.findByRole('alert');
    expect(host.argsOf('check_manager_update')).toEqual([]);
  });
});

describe('the periodic check', () => {
  async function openWithTicks(answers: (ManagerUpdateInfo | null | (() => Promise<never>))[]) {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const remaining = [...answers];
    const opened = openMainScreen({
      check_manager_update: () => {
        const next = remaining.shift() ?? null;
        return typeof next === 'function' ? next() : next;
      },
    });
    await expect.poll(() => opened.host.argsOf('check_manager_update')).toHaveLength(1);
    const tick = async () => {
      const before = opened.host.argsOf('check_manager_update').length;
      await act(() => vi.advanceTimersByTimeAsync(600_000));
      await expect.poll(() => opened.host.argsOf('check_manager_update')).toHaveLength(before + 1);
      await act(() => Promise.resolve());
    };
    return { ...opened, tick };
  }

  it('shows a release again after dismissal only when its version differs from the last seen one', async () => {
    const other = { ...downloadOnly, version: '0.5.0' };
    const { tick } = await openWithTicks([downloadOnly, downloadOnly, () => Promise.reject('offline'), null, other]);
    await screen.findByRole('region', { name: 'Download Manager v0.4.0 is available' });
    await userEvent.setup().click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(banner()).toBeNull();

    await tick(); // the same version
    await tick(); // a failing check
    await tick(); // nothing newer
    expect(banner()).toBeNull();
    await tick();
    expect(await screen.findByRole('region', { name: 'Download Manager v0.5.0 is available' })).toBeDefined();
  });

  it('offers an installable release found by a tick in the banner without installing it', async () => {
    const { tick, host } = await openWithTicks([null, installable]);
    await tick();
    const region = await screen.findByRole('region', { name: 'Download Manager v0.4.0 is available' });
    expect(within(region).getByRole('button', { name: 'Update Now' })).toBeDefined();
    expect(overlay()).toBeNull();
    expect(host.argsOf('install_manager_update')).toEqual([]);
    expect(host.argsOf('check_manager_update').map((args) => args.platform)).toEqual(['windows-x64', 'windows-x64']);
  });

  it("asks for the host's platform when the service was down at the first load", async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    // The platform answers only after the catalogue has already failed the load.
    const platform = deferred<string>();
    let serviceUp = false;
    const host = fakeHost({
      get_current_platform: () => platform.promise,
      get_installed_manifest: () => [],
      get_default_install_paths: () => ({ vst3: [], au: [] }),
      check_manager_update: () => null,
      frontend_log: () => null,
    });
    fakeService(() => (serviceUp ? json(200, { plugins: [] }) : json(503, {})));
    render(<MainScreen session={session} onSessionChange={() => undefined} onSignOut={() => undefined} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Could not load plugins. Are you connected?');
    await act(async () => platform.resolve('windows-x64'));

    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Support' }));
    const facts = screen.getByRole('region', { name: 'Attached automatically' });
    expect(within(facts).getByText('windows-x64')).toBeDefined();
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(screen.getByLabelText('VST3 Location')).toBeDefined();
    expect(screen.queryByLabelText('Audio Unit (AU) Location')).toBeNull();

    serviceUp = true;
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    await expect
      .poll(() => host.argsOf('check_manager_update'))
      .toEqual([{ apiBase: testServiceBase, platform: 'windows-x64' }]);
    // The error stays until a load succeeds; a refresh does not run the first-load check.
    expect(screen.getByRole('alert').textContent).toBe('Could not load plugins. Are you connected?');
    await user.click(screen.getByRole('button', { name: /^My Plugins/ }));
    await user.click(screen.getByRole('button', { name: '↺ Refresh' }));
    await screen.findByText('No plugins in your library yet.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(host.argsOf('check_manager_update')).toHaveLength(1);
  });

  it('stops when the main screen closes', async () => {
    const { tick, host, unmount } = await openWithTicks([null, null]);
    await tick();
    unmount();
    await vi.advanceTimersByTimeAsync(3_000_000);
    expect(host.argsOf('check_manager_update')).toHaveLength(2);
  });
});

describe('the second-copy banner', () => {
  it.each([
    {
      reason: 'running from a disk image',
      info: { ...windowsInstall, runningFromDmg: true },
      title: 'You are running the Download Manager from a disk image',
      text: 'Drag the app into your Applications folder and run it from there to avoid version clashes.',
    },
    {
      reason: 'another copy outside Applications',
      info: { ...windowsInstall, otherInstallPath: '/Applications/Brinmoor Manager.app' },
      title: 'A second copy of the Download Manager was found',
      text: 'Another copy is installed at /Applications/Brinmoor Manager.app. Replace it with this version so you only have one copy installed.',
    },
  ])('warns when $reason and goes for good when dismissed', async ({ info, title, text }) => {
    openMainScreen({ check_manager_update: () => null, get_app_install_info: () => info });
    const region = await screen.findByRole('region', { name: title });
    expect(within(region).getByText(text)).toBeDefined();
    await userEvent.setup().click(within(region).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('region', { name: title })).toBeNull();
    await userEvent.setup().click(screen.getByRole('button', { name: '↺ Refresh' }));
    await expect.poll(() => screen.getByRole('button', { name: '↺ Refresh' })).toHaveProperty('disabled', false);
    expect(screen.queryByRole('region', { name: title })).toBeNull();
  });

  it.each([
    { reason: 'the Windows host reports neither case', info: windowsInstall },
    {
      reason: 'the running copy is the one in Applications',
      info: { ...windowsInstall, otherInstallPath: '/Users/a/Downloads/Manager.app', inApplications: true },
    },
    { reason: 'the other path is empty', info: { ...windowsInstall, otherInstallPath: '' } },
  ])('stays away when $reason', async ({ info }) => {
    const { host } = openMainScreen({ check_manager_update: () => null, get_app_install_info: () => info });
    await screen.findByText('No plugins in your library yet.');
    await expect.poll(() => host.argsOf('get_app_install_info')).toHaveLength(1);
    await act(() => Promise.resolve());
    expect(screen.queryByRole('region')).toBeNull();
  });
});

describe('runAutoInstall', () => {
  it('runs once even when asked twice', async () => {
    const install = heldInstall();
    const host = fakeHost({
      check_manager_update: () => installable,
      install_manager_update: install.handler,
      frontend_log: () => null,
    });
    fakeService(() => json(200, {}));
    const { result } = renderHook(() => useUpdateNotices('windows-x64'));
    void result.current.checkAndMaybeAutoUpdate('windows-x64');
    void result.current.checkAndMaybeAutoUpdate('windows-x64');
    await expect
      .poll(() => host.argsOf('frontend_log').map((args) => args.message))
      .toContain('runAutoInstall: SKIPPED (already started) version=0.4.0');
    expect(install.calls).toHaveLength(1);
  });
});
