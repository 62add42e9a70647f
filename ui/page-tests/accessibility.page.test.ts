// axe-core's WCAG 2.0/2.1 A and AA rules over every state of every screen,
// in Chromium against the demo vendor service.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { wcagViolations } from './axe';
import { gate, holdServiceRequest } from './gates';
import { HostFailure, pageStackPerFile, signIn, type HostHandler } from './harness';
import { integrityFailure, libraryWithFailedUpdate, newerManager, vst3Folder } from './libraryWithUpdate';

const pages = pageStackPerFile();

function openSection(page: Page, name: string) {
  return page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name }).click();
}

describe('WCAG A and AA rules', () => {
  it('hold on the sign-in screen: empty, refused and busy', async () => {
    const { page } = await pages.open();
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    const violations = await wcagViolations(page, 'sign-in');

    await signIn(page, 'not-the-password');
    await page.getByRole('alert').waitFor();
    violations.push(...(await wcagViolations(page, 'sign-in refused')));

    const login = await holdServiceRequest(page, '/api/auth/login');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('button', { name: 'Signing in…' }).waitFor();
    violations.push(...(await wcagViolations(page, 'signing in')));
    login.open();
    await page.getByRole('alert').waitFor();

    expect(violations).toEqual([]);
  });

  it('hold on every section of the main screen, with rows, banners and actions in each of their states', async () => {
    let install: HostHandler<'download_and_install_plugin'> = () => new Promise(() => undefined);
    const app = await pages.open({
      ...libraryWithFailedUpdate,
      get_app_install_info: () => ({
        currentExe: 'C:\\Users\\anna\\Downloads\\brinmoor-manager.exe',
        bundlePath: 'C:\\Users\\anna\\Downloads',
        inApplications: false,
        runningFromDmg: false,
        otherInstallPath: 'C:\\Program Files\\Brinmoor Audio\\Download Manager',
      }),
      download_and_install_plugin: (args) => install(args),
      upsert_installed_plugin: () => null,
      set_custom_install_paths: () => null,
    });
    const { page, host } = app;
    await signIn(page);
    const banner = page.getByRole('region', { name: 'Download Manager v0.4.0 is available' });
    await banner.getByText(integrityFailure).waitFor();
    await page.getByRole('region', { name: 'A second copy of the Download Manager was found' }).waitFor();
    const violations = await wcagViolations(page, 'My Plugins with both banners and a failed update');

    const chorus = page.getByRole('article', { name: 'Granite Chorus Beta' });
    const installing = gate();
    install = async (args) => {
      await host.pushChannel(args.onProgress, [{ percent: 40, received_bytes: 4, total_bytes: 10 }]);
      await installing.promise;
      throw new HostFailure('failed to create staging folder: Access is denied. (os error 5)');
    };
    await chorus.getByRole('button', { name: 'Install' }).click();
    await chorus.getByRole('progressbar').waitFor();
    violations.push(...(await wcagViolations(page, 'a row installing')));
    installing.open();
    await chorus.getByText('Access is denied', { exact: false }).waitFor();
    violations.push(...(await wcagViolations(page, 'a row whose install failed')));

    install = (args) => ({
      mode: 'installed',
      downloaded_path: 'C:\\Temp\\p.zip',
      installed_paths: [`${vst3Folder}\\${String(args.pluginSlug)}.vst3`],
    });
    await chorus.getByRole('button', { name: 'Install' }).click();
    await chorus.getByText('Installed →', { exact: false }).waitFor();
    violations.push(...(await wcagViolations(page, 'a row just installed')));

    const allGate = gate();
    install = async (args) => {
      await allGate.promise;
      return {
        mode: 'installed',
        downloaded_path: 'C:\\Temp\\p.zip',
        installed_paths: [`${vst3Folder}\\${String(args.pluginSlug)}.vst3`],
      };
    };
    await page.getByRole('button', { name: /^Install All/ }).click();
    await page.getByRole('button', { name: /^Installing 0 of/ }).waitFor();
    violations.push(...(await wcagViolations(page, 'Install All running')));
    allGate.open();
    await page
      .locator('.header-bar__subtitle')
      .getByText(/^All \d+ installed ✓$/)
      .waitFor();
    violations.push(...(await wcagViolations(page, 'Install All done')));

    const catalogue = await holdServiceRequest(page, '/api/plugins/versions');
    await page.getByRole('button', { name: '↺ Refresh' }).click();
    await page.getByRole('button', { name: 'Refreshing…' }).waitFor();
    violations.push(...(await wcagViolations(page, 'refreshing')));
    catalogue.open();
    await page.getByRole('button', { name: '↺ Refresh' }).waitFor();

    const updating = gate();
    host.handle('install_manager_update', async (args) => {
      await host.pushChannel(args.onProgress, [{ percent: 37.4, received_bytes: 1, total_bytes: 3 }]);
      await updating.promise;
      return null;
    });
    await banner.getByRole('button', { name: 'Update Now' }).click();
    await banner.getByRole('button', { name: 'Installing 37%' }).waitFor();
    violations.push(...(await wcagViolations(page, 'the banner installing')));
    updating.open();
    await banner.getByText('Update installed — the app will restart.').waitFor();
    violations.push(...(await wcagViolations(page, 'the banner installed')));

    await openSection(page, 'Browse All');
    await page.getByRole('heading', { name: 'Browse All Plugins', level: 1 }).waitFor();
    violations.push(...(await wcagViolations(page, 'Browse All')));

    await openSection(page, 'Settings');
    violations.push(...(await wcagViolations(page, 'Settings')));
    await page.getByRole('button', { name: 'Save Paths' }).click();
    await page.getByText('Saved ✓').waitFor();
    violations.push(...(await wcagViolations(page, 'Settings saved')));
    host.handle('set_custom_install_paths', () => {
      throw new HostFailure('VST3 folder must be an absolute path');
    });
    await page.getByLabel('VST3 Location').fill('relative\\folder');
    await page.getByRole('button', { name: 'Save Paths' }).click();
    await page.getByRole('alert').waitFor();
    violations.push(...(await wcagViolations(page, 'Settings refused')));

    await openSection(page, 'Support');
    violations.push(...(await wcagViolations(page, 'Support')));
    await page.getByRole('button', { name: 'Send Message' }).click();
    await page.getByText('Please add a subject and a message.').waitFor();
    violations.push(...(await wcagViolations(page, 'Support incomplete')));
    await page.getByLabel('Subject').fill('Clicks');
    await page.getByLabel('Message').fill('Clicks at 48 kHz.');
    const support = await holdServiceRequest(page, '/api/support');
    await page.getByRole('button', { name: 'Send Message' }).click();
    await page.getByRole('button', { name: 'Sending…' }).waitFor();
    violations.push(...(await wcagViolations(page, 'Support sending')));
    support.open();
    await page.getByRole('heading', { name: 'Thanks — your message was sent.' }).waitFor();
    violations.push(...(await wcagViolations(page, 'Support sent')));

    expect(violations).toEqual([]);
    expect(app.problems).toEqual([]);
  });

  it('hold for an empty library that failed to load, and for the update overlay', async () => {
    await pages.stack.vendor.control('inject', { endpoint: 'catalogue', status: 503 });
    const failed = await pages.open();
    await signIn(failed.page);
    await failed.page.getByText('Could not load plugins. Are you connected?').waitFor();
    await failed.page.getByText('No plugins in your library yet.').waitFor();
    const violations = await wcagViolations(failed.page, 'an empty library that failed to load');
    await failed.close();

    let progress: unknown;
    const { page, host } = await pages.open({
      check_manager_update: () => newerManager,
      install_manager_update: (args) => {
        progress = args.onProgress;
        return new Promise(() => undefined);
      },
    });
    await signIn(page);
    const dialog = page.getByRole('dialog', { name: 'Updating Download Manager' });
    await dialog.waitFor();
    await expect.poll(() => progress).toBeDefined();
    await host.pushChannel(progress, [{ percent: 63, received_bytes: 63, total_bytes: 100 }]);
    await dialog.getByText('63%').waitFor();
    violations.push(...(await wcagViolations(page, 'the update overlay')));

    expect(violations).toEqual([]);
  });
});
