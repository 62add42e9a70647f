// Plug-in rows and Install All in Chromium against the demo vendor service.
// The fake host downloads each package from the URL the service handed out
// and checks its digest, as the real host would, then answers an outcome.
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  HostFailure,
  recordTextChanges,
  shownFor,
  signIn,
  saveScreenshot,
  pageStackPerFile,
  type HostHandler,
  type WireArgs,
} from './harness';
import { record } from '../library/testing/entries';

const vst3Folder = 'C:\\Program Files\\Common Files\\VST3';

const pages = pageStackPerFile();

/** Fetches the package and checks the digest the service published for it. */
async function fetchVerified(args: WireArgs<'download_and_install_plugin'>): Promise<number> {
  const response = await fetch(String(args.url));
  if (!response.ok) throw new HostFailure(`download request returned status ${response.status}`);
  const bytes = Buffer.from(await response.arrayBuffer());
  const digest = createHash('sha256').update(bytes).digest('hex');
  if (digest !== String(args.expectedSha256).toLowerCase())
    throw new HostFailure('file integrity check failed (SHA-256 mismatch)');
  return bytes.length;
}

function progress(received: number, total: number) {
  return { percent: (received / total) * 100, received_bytes: received, total_bytes: total };
}

function bundleOf(args: WireArgs<'download_and_install_plugin'>): string {
  return `${vst3Folder}\\${String(args.pluginSlug)}.vst3`;
}

describe('plug-in rows', () => {
  it('installs a plug-in with visible progress, records it and shows where it went', async () => {
    let openGate: () => void = () => {};
    const gate = new Promise<void>((resolve) => (openGate = resolve));
    const install: HostHandler<'download_and_install_plugin'> = async (args) => {
      const total = await fetchVerified(args);
      await current.host.pushChannel(args.onProgress, [progress(total / 4, total), progress(total / 2, total)]);
      await gate;
      await current.host.pushChannel(args.onProgress, [progress(total, total)], { end: true });
      return {
        mode: 'installed',
        downloaded_path: `C:\\Temp\\${String(args.filename)}`,
        installed_paths: [bundleOf(args)],
      };
    };
    const current = await pages.open({ download_and_install_plugin: install, upsert_installed_plugin: () => null });
    const { page, host } = current;
    await signIn(page);

    const row = page.getByRole('article', { name: 'Granite Chorus Beta' });
    await row.getByText('v0.9.2 available').waitFor();
    expect(await row.getByText('Beta Build').isVisible()).toBe(true);
    await row.getByRole('button', { name: 'Install' }).click();

    const bar = row.getByRole('progressbar');
    await bar.waitFor();
    await expect.poll(() => bar.getAttribute('aria-valuenow')).toBe('50');
    expect(await row.locator('.plugin-row__note').textContent()).toBe('Downloading… (50%)');
    expect(await row.getByRole('button', { name: 'Installing…' }).isDisabled()).toBe(true);
    await saveScreenshot(page, 'plugin-row-install-progress');

    openGate();
    await row.getByText('Installed → C:\\Program Files\\Common Files\\VST3\\granite-chorus.vst3').waitFor();
    expect(await bar.count()).toBe(0);
    expect(await row.getByText('v0.9.2 · Up to date').isVisible()).toBe(true);
    expect(await row.getByRole('button', { name: 'Reinstall' }).isEnabled()).toBe(true);
    await saveScreenshot(page, 'plugin-row-installed');

    expect(host.argsOf('download_and_install_plugin')).toEqual([
      {
        url: expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\/packages\//),
        expectedSha256: expect.stringMatching(/^[0-9a-f]{64}$/),
        filename: 'granite-chorus-0.9.2-windows-x64.zip',
        pluginSlug: 'granite-chorus',
        onProgress: expect.stringMatching(/^__CHANNEL__:\d+$/),
        statement: expect.stringContaining('"product":"granite-chorus-beta"'),
        signature: expect.stringMatching(/^[A-Za-z0-9+/]+=*$/),
      },
    ]);
    expect(host.argsOf('upsert_installed_plugin')).toEqual([
      {
        entry: {
          plugin_slug: 'granite-chorus-beta',
          version: '0.9.2',
          installed_at: expect.stringMatching(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/),
          install_paths: [`${vst3Folder}\\granite-chorus.vst3`],
          package_path: 'C:\\Temp\\granite-chorus-0.9.2-windows-x64.zip',
          beta_only: true,
        },
      },
    ]);
    const downloadRequests = (await pages.stack.vendor.requests()).filter(
      (request) => request.path === '/api/downloads/request',
    );
    expect(downloadRequests.at(-1)).toMatchObject({ method: 'POST', status: 200, authorization: true });
    expect(current.problems).toEqual([]);
  });

  it('shows the service refusal in the row when there is no release for the platform', async () => {
    const app = await pages.open();
    const { page, host } = app;
    await signIn(page);
    await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Browse All' }).click();
    const row = page.getByRole('article', { name: 'Mosswood Synth' });
    await row.getByText('No release for this platform yet').waitFor();
    await row.getByRole('button', { name: 'Install' }).click();
    await row.getByText('Mosswood Synth has no release for windows-x64').waitFor();
    expect(host.argsOf('download_and_install_plugin')).toEqual([]);
  });

  it('opens the folder, uninstalls, and drops an uninstalled orphan from My Plugins', async () => {
    const manifest = [
      record('aurora-reverb', '1.0.0', [`${vst3Folder}\\Aurora Reverb.vst3`]),
      record('tape-echo-beta', '0.4.0', [`${vst3Folder}\\Tape Echo.vst3`]),
    ];
    const app = await pages.open({
      get_installed_manifest: () => manifest,
      uninstall_plugin: (args) =>
        manifest.find((record) => record.plugin_slug === args.pluginSlug)?.install_paths ?? [],
      show_in_folder: () => null,
    });
    const { page, host } = app;
    await signIn(page);

    const aurora = page.getByRole('article', { name: 'Aurora Reverb' });
    await aurora.getByText('v1.0.0 → v1.4.2 available').waitFor();
    expect(await aurora.getByText('Update Available').isVisible()).toBe(true);
    await aurora.getByRole('button', { name: 'Show Folder' }).click();
    await expect.poll(() => host.argsOf('show_in_folder')).toEqual([{ path: `${vst3Folder}\\Aurora Reverb.vst3` }]);

    await aurora.getByRole('button', { name: 'Uninstall' }).click();
    await aurora.getByText('Uninstalled').waitFor();
    expect(await aurora.getByText('Not Installed').isVisible()).toBe(true);
    expect(await aurora.getByRole('button').allTextContents()).toEqual(['Install']);

    const orphan = page.getByRole('article', { name: 'Tape Echo (Beta)' });
    expect(await orphan.getByText('v0.4.0 · No release for this platform yet').isVisible()).toBe(true);
    await orphan.getByRole('button', { name: 'Uninstall' }).click();
    await expect.poll(() => orphan.count()).toBe(0);
    expect(host.argsOf('uninstall_plugin')).toEqual([
      { pluginSlug: 'aurora-reverb' },
      { pluginSlug: 'tape-echo-beta' },
    ]);
    expect(app.problems).toEqual([]);
  });
});

describe('Install All', () => {
  it('installs the pending plug-ins one after another, reports each step in the header and clears after 4 s', async () => {
    // Four catalogue plug-ins are up to date and an orphan is installed, so
    // three are pending: Lumen EQ, Granite Chorus Beta and Cinder Saturator.
    const manifest = [
      record('aurora-reverb', '1.4.2', [`${vst3Folder}\\Aurora Reverb.vst3`]),
      record('harrow-compressor', '2.0.1', [`${vst3Folder}\\Harrow Compressor.vst3`]),
      record('tidewater-strings', '2.1.0', [`${vst3Folder}\\Tidewater Strings.vst3`]),
      record('fenwick-tape-echo', '1.0.7', [`${vst3Folder}\\Fenwick Tape Echo.vst3`]),
      record('tape-echo-beta', '0.4.0', [`${vst3Folder}\\Tape Echo.vst3`]),
    ];
    const subtitleAtEachStart: string[] = [];
    let active = 0;
    let mostAtOnce = 0;
    const install: HostHandler<'download_and_install_plugin'> = async (args) => {
      active += 1;
      mostAtOnce = Math.max(mostAtOnce, active);
      try {
        subtitleAtEachStart.push((await current.page.locator('.header-bar__subtitle').textContent()) ?? '');
        const total = await fetchVerified(args);
        await current.host.pushChannel(args.onProgress, [progress(total, total)], { end: true });
        if (args.pluginSlug === 'granite-chorus')
          throw new HostFailure('failed to create staging folder: Access is denied. (os error 5)');
        return {
          mode: 'installed',
          downloaded_path: `C:\\Temp\\${String(args.filename)}`,
          installed_paths: [bundleOf(args)],
        };
      } finally {
        active -= 1;
      }
    };
    const current = await pages.open({
      get_installed_manifest: () => manifest,
      download_and_install_plugin: install,
      upsert_installed_plugin: () => null,
    });
    const { page, host } = current;
    await signIn(page);

    const installAll = page.getByRole('button', { name: /^Install All/ });
    await expect.poll(() => installAll.textContent()).toBe('Install All (3)');
    expect(await installAll.getAttribute('title')).toBe('Install 3 plugins/updates');
    const subtitleChanges = await recordTextChanges(page, '.header-bar__subtitle');
    await installAll.click();

    const subtitle = page.locator('.header-bar__subtitle');
    const done =
      'Done — 2 installed, 1 failed. Granite Chorus Beta: failed to create staging folder: Access is denied. (os error 5)';
    await subtitle.getByText(done).waitFor();
    await saveScreenshot(page, 'plugin-rows-install-all-done');
    expect(subtitleAtEachStart).toEqual(['Installing 0 of 3…', 'Installing 1 of 3…', 'Installing 2 of 3…']);
    expect(mostAtOnce).toBe(1);
    expect(host.argsOf('download_and_install_plugin').map((args) => args.pluginSlug)).toEqual([
      'lumen-eq',
      'granite-chorus',
      'cinder-saturator',
    ]);
    expect(
      host.argsOf('upsert_installed_plugin').map((args) => (args.entry as { plugin_slug: string }).plugin_slug),
    ).toEqual(['lumen-eq', 'cinder-saturator']);

    // The rows showed no progress of the run and their own buttons stayed usable; the failed one shows why.
    const chorus = page.getByRole('article', { name: 'Granite Chorus Beta' });
    expect(await chorus.locator('.plugin-row__note').textContent()).toBe(
      'failed to create staging folder: Access is denied. (os error 5)',
    );
    expect(await chorus.getByRole('button', { name: 'Install' }).isEnabled()).toBe(true);
    expect(await page.getByRole('article', { name: 'Lumen EQ' }).getByText('v3.1.0 · Up to date').isVisible()).toBe(
      true,
    );

    // Eight catalogue plug-ins and the installed orphan.
    await subtitle.getByText('9 plugins in your library').waitFor();
    // Cleared 4 s after the run, measured in the page; the margin allows for a busy page showing "Done" late.
    expect(shownFor(await subtitleChanges(), done)).toBeGreaterThan(3200);
    expect(await installAll.textContent()).toBe('Install All (1)');
    expect(current.problems).toEqual([]);
  });
});
