import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ManagerUpdateInfo } from '../bridge/types';
import { demoAccount, HostFailure, openApp, saveScreenshot, startStack, type OpenApp, type Stack } from './harness';
import { downloadInstaller, latestRelease } from './managerRelease';

let stack: Stack;
let app: OpenApp | undefined;

beforeAll(async () => {
  stack = await startStack({ release: 'installable' });
});

afterEach(async () => {
  await app?.close();
  app = undefined;
  await stack.vendor.control('release', { mode: 'installable' });
});

afterAll(async () => {
  await stack?.stop();
});

async function signIn(page: Page) {
  await page.getByLabel('Email').fill(demoAccount.email);
  await page.getByLabel('Password').fill(demoAccount.password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

/** Answers check_manager_update from the service's release endpoint, as the host does. */
const checkFromService = (args: Record<string, unknown>) => latestRelease(String(args.apiBase), String(args.platform));

function never(): Promise<never> {
  return new Promise(() => undefined);
}

describe('the automatic update against the demo service in installable mode', () => {
  it('covers the window with the overlay after sign-in and shows the download percent', async () => {
    let installArgs: Record<string, unknown> | undefined;
    app = await openApp(stack, {
      check_manager_update: checkFromService,
      install_manager_update: (args) => {
        installArgs = args;
        // After a verified download the host starts the installer and ends the program.
        return never();
      },
    });
    const { page, host } = app;
    await signIn(page);
    const dialog = page.getByRole('dialog', { name: 'Updating Download Manager' });
    await dialog.waitFor();
    const release: ManagerUpdateInfo = await latestRelease(stack.vendor.baseUrl, 'windows-x64');
    expect(await dialog.textContent()).toContain(`Installing v${release.version}. The app will restart automatically.`);
    expect(host.argsOf('check_manager_update')).toEqual([{ apiBase: stack.vendor.baseUrl, platform: 'windows-x64' }]);
    expect(installArgs).toMatchObject({
      url: release.downloadUrl,
      expectedSha256: release.sha256,
      filename: release.filename,
    });

    const shown: string[] = [];
    const digest = await downloadInstaller(release.downloadUrl, async (percent) => {
      await host.pushChannel(installArgs?.onProgress, [{ percent, received_bytes: 0, total_bytes: null }]);
      shown.push((await page.locator('.update-overlay__percent').textContent()) ?? '');
    });
    expect(digest).toBe(release.sha256);
    expect(shown.at(-1)).toBe('100%');
    expect(shown.every((text) => /^\d+%$/.test(text))).toBe(true);
    // Let the bar's fill finish its transition before the picture is taken.
    await page.waitForFunction(() => {
      const fill = document.querySelector('.update-overlay .progress-bar__fill');
      return fill?.getBoundingClientRect().width === fill?.parentElement?.getBoundingClientRect().width;
    });
    await saveScreenshot(page, 'update-overlay');

    // Nothing behind the overlay can be reached: focus stays in the dialog and clicks do not get through.
    for (let step = 0; step < 3; step += 1) await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
    await page
      .getByRole('button', { name: 'Sign Out' })
      .click({ force: true, timeout: 2000 })
      .catch(() => undefined);
    expect(await dialog.isVisible()).toBe(true);
    expect(await page.getByRole('heading', { name: 'Sign In' }).count()).toBe(0);
    expect(app.problems).toEqual([]);
  });

  it('shows the host error in the banner when the install fails, and "Update Now" tries again', async () => {
    const installs: Record<string, unknown>[] = [];
    app = await openApp(stack, {
      check_manager_update: checkFromService,
      install_manager_update: (args) => {
        installs.push(args);
        if (installs.length === 1) throw new HostFailure('update integrity check failed (SHA-256 mismatch)');
        return never();
      },
    });
    const { page, host } = app;
    await signIn(page);
    const release = await latestRelease(stack.vendor.baseUrl, 'windows-x64');
    const banner = page.getByRole('region', { name: `Download Manager v${release.version} is available` });
    await banner.waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await banner.getByText('update integrity check failed (SHA-256 mismatch)').isVisible()).toBe(true);
    expect(await banner.getByText(release.releaseNotes ?? '').isVisible()).toBe(true);
    await saveScreenshot(page, 'update-banner-error');
    expect(host.argsOf('frontend_log')).toContainEqual({
      level: 'error',
      message: 'runAutoInstall: FAILED: update integrity check failed (SHA-256 mismatch)',
    });

    await banner.getByRole('button', { name: 'Update Now' }).click();
    await banner.getByRole('button', { name: 'Installing 0%' }).waitFor();
    expect(await banner.getByText('update integrity check failed (SHA-256 mismatch)').count()).toBe(0);
    await host.pushChannel(installs[1]?.onProgress, [{ percent: 37.4, received_bytes: 1, total_bytes: 3 }]);
    await banner.getByRole('button', { name: 'Installing 37%' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('offers "Download" in the banner when the release carries no digest', async () => {
    await stack.vendor.control('release', { mode: 'nodigest' });
    app = await openApp(stack, { check_manager_update: checkFromService, 'plugin:shell|open': () => null });
    const { page, host } = app;
    await signIn(page);
    const release = await latestRelease(stack.vendor.baseUrl, 'windows-x64');
    const banner = page.getByRole('region', { name: `Download Manager v${release.version} is available` });
    await banner.waitFor();
    await saveScreenshot(page, 'update-banner-download');
    await banner.getByRole('button', { name: 'Download' }).click();
    await expect.poll(() => host.argsOf('plugin:shell|open')).toEqual([{ path: release.downloadUrl }]);
    expect(host.argsOf('install_manager_update')).toEqual([]);
  });
});

describe('the periodic check after a first load the service failed', () => {
  it("asks for the host's platform, which Settings and Support show as well", async () => {
    await stack.vendor.control('inject', { endpoint: 'catalogue', status: 503 });
    app = await openApp(stack, { check_manager_update: () => null });
    const { page, host } = app;
    await page.clock.install();
    await signIn(page);
    await page.getByText('Could not load plugins. Are you connected?').waitFor();

    const sections = page.getByRole('navigation', { name: 'Sections' });
    await sections.getByRole('button', { name: 'Support' }).click();
    expect(await page.locator('.support__facts').innerText()).toContain('windows-x64');
    await sections.getByRole('button', { name: 'Settings' }).click();
    await page.getByLabel('VST3 Location').waitFor();
    expect(await page.getByLabel('Audio Unit (AU) Location').count()).toBe(0);

    await page.clock.runFor(600_000);
    await expect
      .poll(() => host.argsOf('check_manager_update'))
      .toEqual([{ apiBase: stack.vendor.baseUrl, platform: 'windows-x64' }]);
    expect(app.problems).toEqual([]);
  });
});
