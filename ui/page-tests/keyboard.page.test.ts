// Where keyboard focus is while each busy action runs and after it ends, in
// Chromium against the demo vendor service. Every action is started with
// Enter on the focused button.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { record } from '../library/testing/entries';
import { installContrastKit } from './contrast';
import { gate, holdServiceRequest } from './gates';
import { HostFailure, pageStackPerFile, signIn, type HostHandler } from './harness';
import { integrityFailure, newerManager } from './libraryWithUpdate';

const pages = pageStackPerFile();

const vst3Folder = 'C:\\Program Files\\Common Files\\VST3';

/** The focused element as "<text> [in <row name>]", or "(page)" when nothing has focus. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return '(page)';
    const row = element.closest('article')?.querySelector('h2')?.textContent;
    const text = element.textContent?.trim() ?? '';
    return row ? `${text} in ${row}` : text;
  });
}

function hasFocus(element: Locator): Promise<boolean> {
  return element.evaluate((node) => node === document.activeElement);
}

async function pressEnterOn(button: Locator): Promise<void> {
  await button.focus();
  await button.page().keyboard.press('Enter');
}

const installed: HostHandler<'download_and_install_plugin'> = (args) => ({
  mode: 'installed',
  downloaded_path: 'C:\\Temp\\p.zip',
  installed_paths: [`${vst3Folder}\\${String(args.pluginSlug)}.vst3`],
});

describe('keyboard focus through busy actions', () => {
  it('stays on Sign In while signing in and after a refusal, and starts at the title once signed in', async () => {
    const { page } = await pages.open();
    await page.getByLabel('Email').fill('demo@brinmoor.example');
    await page.getByLabel('Password').fill('not-the-password');
    const login = await holdServiceRequest(page, '/api/auth/login');
    await pressEnterOn(page.getByRole('button', { name: 'Sign In' }));
    await page.getByRole('button', { name: 'Signing in…' }).waitFor();
    expect(await focused(page)).toBe('Signing in…');
    login.open();
    await page.getByRole('alert').waitFor();
    expect(await focused(page)).toBe('Sign In');

    // Signed in, the form is gone: the focus starts at the main screen's title.
    await page.getByLabel('Password').fill('brinmoor-demo');
    await pressEnterOn(page.getByRole('button', { name: 'Sign In' }));
    await page.getByRole('heading', { name: 'My Plugins', level: 1 }).waitFor();
    expect(await focused(page)).toBe('My Plugins');
  });

  it('stays on Refresh, Install All and the row buttons, and moves within the list when a row goes away', async () => {
    const manifest = [
      record('aurora-reverb', '1.4.2', [`${vst3Folder}\\Aurora Reverb.vst3`]),
      record('tape-echo-beta', '0.4.0', [`${vst3Folder}\\Tape Echo.vst3`]),
    ];
    let install: HostHandler<'download_and_install_plugin'> = installed;
    const uninstalled = gate();
    const app = await pages.open({
      get_installed_manifest: () => manifest,
      download_and_install_plugin: (args) => install(args),
      upsert_installed_plugin: () => null,
      uninstall_plugin: async (args) => {
        if (args.pluginSlug === 'aurora-reverb') await uninstalled.promise;
        return [];
      },
    });
    const { page } = app;
    await signIn(page);
    // Refresh can act once the first load has ended and the rows are shown.
    await page.locator('article').first().waitFor();

    const catalogue = await holdServiceRequest(page, '/api/plugins/versions');
    await pressEnterOn(page.getByRole('button', { name: '↺ Refresh' }));
    await page.getByRole('button', { name: 'Refreshing…' }).waitFor();
    expect(await focused(page)).toBe('Refreshing…');
    catalogue.open();
    await page.getByRole('button', { name: '↺ Refresh' }).waitFor();
    expect(await focused(page)).toBe('↺ Refresh');

    const chorus = page.getByRole('article', { name: 'Granite Chorus Beta' });
    const rowInstall = gate();
    install = async (args) => {
      await rowInstall.promise;
      return installed(args);
    };
    await pressEnterOn(chorus.getByRole('button', { name: 'Install' }));
    await chorus.getByRole('button', { name: 'Installing…' }).waitFor();
    expect(await focused(page)).toBe('Installing… in Granite Chorus Beta');
    rowInstall.open();
    await chorus.getByRole('button', { name: 'Reinstall' }).waitFor();
    expect(await focused(page)).toBe('Reinstall in Granite Chorus Beta');

    const aurora = page.getByRole('article', { name: 'Aurora Reverb' });
    await pressEnterOn(aurora.getByRole('button', { name: 'Uninstall' }));
    await aurora.getByRole('button', { name: 'Uninstalling…' }).waitFor();
    expect(await focused(page)).toBe('Uninstalling… in Aurora Reverb');
    uninstalled.open();
    await aurora.getByText('Uninstalled').waitFor();
    // Show Folder and Uninstall are gone with the install; the row's own button has the focus.
    expect(await focused(page)).toBe('Install in Aurora Reverb');

    // The orphan is the last row of My Plugins; once uninstalled it leaves the list.
    const orphan = page.getByRole('article', { name: 'Tape Echo (Beta)' });
    await pressEnterOn(orphan.getByRole('button', { name: 'Uninstall' }));
    await expect.poll(() => orphan.count()).toBe(0);
    const lastRowName = (await page.locator('article h2').allTextContents()).at(-1);
    expect(await focused(page)).toMatch(new RegExp(` in ${lastRowName}$`));

    const allInstalls = gate();
    install = async (args) => {
      await allInstalls.promise;
      return installed(args);
    };
    const installAll = page.getByRole('button', { name: /^Install All/ });
    await pressEnterOn(installAll);
    await page.getByRole('button', { name: /^Installing 0 of \d+…$/ }).waitFor();
    expect(await focused(page)).toMatch(/^Installing 0 of \d+…$/);
    allInstalls.open();
    await page
      .locator('.header-bar__subtitle')
      .getByText(/^All \d+ installed ✓$/)
      .waitFor();
    // Nothing is left to install, so the button cannot act, yet it keeps the focus.
    expect(await focused(page)).toBe('Install All');
    expect(await installAll.getAttribute('aria-disabled')).toBe('true');
    expect(app.problems).toEqual([]);
  });

  it('stays on Update Now and Send Message through a failure', async () => {
    let installUpdate: HostHandler<'install_manager_update'> = () => {
      throw new HostFailure('update integrity check failed (SHA-256 mismatch)');
    };
    const { page, host } = await pages.open({
      check_manager_update: () => ({
        version: '0.4.0',
        downloadUrl: 'http://127.0.0.1:9/installers/manager-0.4.0.exe',
        sha256: 'ab'.repeat(32),
        filename: 'manager-0.4.0.exe',
        releaseNotes: '',
        canAutoInstall: true,
      }),
      install_manager_update: (args) => installUpdate(args),
    });
    await signIn(page);
    const banner = page.getByRole('region', { name: 'Download Manager v0.4.0 is available' });
    await banner.getByRole('alert').waitFor();

    const held = gate();
    installUpdate = async (args) => {
      await host.pushChannel(args.onProgress, [{ percent: 37.4, received_bytes: 1, total_bytes: 3 }]);
      await held.promise;
      throw new HostFailure('download failed: connection reset');
    };
    await pressEnterOn(banner.getByRole('button', { name: 'Update Now' }));
    await banner.getByRole('button', { name: 'Installing 37%' }).waitFor();
    expect(await focused(page)).toBe('Installing 37%');
    held.open();
    await banner.getByRole('alert').getByText('download failed: connection reset').waitFor();
    expect(await focused(page)).toBe('Update Now');

    await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Support' }).click();
    await page.getByLabel('Subject').fill('Clicks');
    await page.getByLabel('Message').fill('Clicks at 48 kHz.');
    await pages.stack.vendor.control('inject', { endpoint: 'support', status: 503 });
    const support = await holdServiceRequest(page, '/api/support');
    await pressEnterOn(page.getByRole('button', { name: 'Send Message' }));
    await page.getByRole('button', { name: 'Sending…' }).waitFor();
    expect(await focused(page)).toBe('Sending…');
    support.open();
    await page.locator('.support__error').waitFor();
    expect(await focused(page)).toBe('Send Message');
  });
});

describe('keyboard focus when its control goes away', () => {
  it('lands on the section title after a banner is dismissed, on Browse after the empty library, and on Email after Sign Out', async () => {
    // An empty catalogue that loads: the update check runs and My Plugins offers Browse.
    await pages.stack.vendor.control('inject', { endpoint: 'catalogue', status: 200, body: { plugins: [] } });
    const app = await pages.open({
      check_manager_update: () => newerManager,
      install_manager_update: () => {
        throw new HostFailure(integrityFailure);
      },
    });
    const { page } = app;
    await signIn(page);
    const banner = page.getByRole('region', { name: 'Download Manager v0.4.0 is available' });
    await banner.getByText(integrityFailure).waitFor();

    await pressEnterOn(banner.getByRole('button', { name: 'Dismiss' }));
    await banner.waitFor({ state: 'detached' });
    expect(await focused(page)).toBe('My Plugins');

    await pressEnterOn(page.getByRole('button', { name: 'Browse available plugins →' }));
    await page.getByRole('heading', { name: 'Browse All Plugins', level: 1 }).waitFor();
    // Browse has no row either: its title has the focus.
    expect(await focused(page)).toBe('Browse All Plugins');

    await pressEnterOn(page.getByRole('button', { name: 'Sign Out' }));
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    expect(await hasFocus(page.getByLabel('Email'))).toBe(true);
    expect(app.problems).toEqual([]);
  });

  it('stays in the update overlay when the dimmed page around it is clicked', async () => {
    const { page } = await pages.open({
      check_manager_update: () => newerManager,
      install_manager_update: () => new Promise(() => undefined),
    });
    await signIn(page);
    const dialog = page.getByRole('dialog', { name: 'Updating Download Manager' });
    await dialog.waitFor();
    const panel = await dialog.boundingBox();
    expect(panel).not.toBeNull();
    // Beside the panel, and below it.
    for (const [x, y] of [
      [5, 5],
      [(panel?.x ?? 0) + (panel?.width ?? 0) / 2, (panel?.y ?? 0) + (panel?.height ?? 0) + 20],
    ]) {
      await page.mouse.click(x ?? 0, y ?? 0);
      expect(await page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null)).toBe(true);
    }
  });

  it('marks the empty fields of the support form invalid, with the error as their description', async () => {
    const { page } = await pages.open();
    await signIn(page);
    await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Support' }).click();
    const subject = page.getByLabel('Subject');
    const message = page.getByLabel('Message');
    const state = (field: Locator) =>
      field.evaluate((element) => ({
        invalid: element.getAttribute('aria-invalid'),
        description: (element.getAttribute('aria-describedby') ?? '')
          .split(' ')
          .map((id) => document.getElementById(id)?.textContent ?? '')
          .join(' ')
          .trim(),
      }));
    expect(await state(subject)).toEqual({ invalid: 'false', description: '' });

    await message.fill('Clicks at 48 kHz.');
    await pressEnterOn(page.getByRole('button', { name: 'Send Message' }));
    await page.getByRole('alert').getByText('Please add a subject and a message.').waitFor();
    expect(await state(subject)).toEqual({ invalid: 'true', description: 'Please add a subject and a message.' });
    expect(await state(message)).toEqual({ invalid: 'false', description: '' });

    await message.fill(' ');
    await pressEnterOn(page.getByRole('button', { name: 'Send Message' }));
    await expect
      .poll(() => state(message))
      .toEqual({ invalid: 'true', description: 'Please add a subject and a message.' });
    // Filled, a field is no longer marked.
    await subject.fill('Clicks');
    expect(await state(subject)).toEqual({ invalid: 'false', description: '' });
    expect((await state(message)).invalid).toBe('true');
  });

  it('offers a skip link before the navigation that takes the focus to the plug-in list', async () => {
    const { page } = await pages.open();
    await signIn(page);
    const firstRowName = await page.locator('article h2').first().textContent();
    const skipLink = page.getByRole('link', { name: 'Skip to the plug-in list' });
    const width = () => skipLink.evaluate((link) => link.getBoundingClientRect().width);
    expect(await width()).toBeLessThanOrEqual(1);

    // The page's first stop: just before the first section button.
    const startAtTop = async () => {
      await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'My Plugins' }).focus();
      await page.keyboard.press('Shift+Tab');
    };
    await startAtTop();
    expect(await focused(page)).toBe('Skip to the plug-in list');
    expect(await width()).toBeGreaterThan(20);

    // Without it: the navigation and the header before the first row.
    let presses = 0;
    do {
      await page.keyboard.press('Tab');
      presses += 1;
    } while (!(await focused(page)).endsWith(` in ${firstRowName}`) && presses < 30);
    expect(presses).toBeGreaterThanOrEqual(7);

    await startAtTop();
    await page.keyboard.press('Enter');
    expect(await hasFocus(page.getByRole('list', { name: 'Plug-ins' }))).toBe(true);
    await page.keyboard.press('Tab');
    expect(await focused(page)).toMatch(new RegExp(` in ${firstRowName}$`));
  });
});

/**
 * Walks the page with Tab until the focus comes back round, and reports each
 * stop whose focus ring is missing or has less than 3:1 against what lies
 * around it, and each row whose install path is cut short while one of its
 * buttons has the focus. Returns the names of the stops and the problems.
 */
async function tabWalk(page: Page, where: string): Promise<{ stops: string[]; problems: string[] }> {
  const stops: string[] = [];
  const problems: string[] = [];
  await installContrastKit(page);
  for (let step = 0; step < 80; step += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const { parse, over, backgroundOf, ratio } = window.contrastKit;
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      // The ring lies outside the element, on its parent's background.
      const around = backgroundOf(element.parentElement);
      const ring = over(parse(style.outlineColor), around);
      const path = element.closest('article')?.querySelector<HTMLElement>('.plugin-row__path');
      return {
        id:
          element.id ||
          `${element.tagName}:${element.textContent ?? ''}:${element.getAttribute('aria-describedby') ?? ''}`,
        name: (element.textContent?.trim() || element.getAttribute('aria-label') || element.id) ?? '',
        ring: style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth),
        contrast: ratio(around, ring),
        pathCut: path ? path.scrollWidth > path.clientWidth + 1 : false,
      };
    });
    if (stop === null) continue;
    if (stops.includes(stop.id)) break;
    stops.push(stop.id);
    if (stop.ring < 2) problems.push(`${where}: ${stop.name} shows no focus ring`);
    else if (stop.contrast < 3) problems.push(`${where}: ${stop.name} has a focus ring of ${stop.contrast}:1`);
    if (stop.pathCut) problems.push(`${where}: ${stop.name} leaves its row's install path cut short`);
  }
  return { stops, problems };
}

describe('the Tab walk', () => {
  it("reaches every control of each screen with one focus ring of at least 3:1, and shows a row's whole install path", async () => {
    const longPath = `${vst3Folder}\\Brinmoor Audio\\Collections\\2025\\Orchestral\\Strings and Ensembles\\Tidewater Strings.vst3`;
    const { page } = await pages.open({
      get_installed_manifest: () => [
        record('tidewater-strings', '2.1.0', [longPath]),
        record('aurora-reverb', '1.0.0', [`${vst3Folder}\\Aurora Reverb.vst3`]),
      ],
    });
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    const walks = [await tabWalk(page, 'Sign In')];
    await signIn(page);
    const tidewaterPath = page.getByRole('article', { name: 'Tidewater Strings' }).locator('.plugin-row__path');
    // Without the focus in its row the path is cut short with an ellipsis; the walk checks it is whole with it.
    expect(await tidewaterPath.evaluate((path) => path.scrollWidth > path.clientWidth)).toBe(true);
    walks.push(await tabWalk(page, 'My Plugins'));
    for (const section of ['Settings', 'Support']) {
      await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: section }).click();
      walks.push(await tabWalk(page, section));
    }
    // Every row button was a stop: two rows with three buttons and six with one.
    expect(walks[1]?.stops.filter((stop) => stop.startsWith('BUTTON:') && stop.endsWith(':') === false)).toHaveLength(
      2 * 3 + 6,
    );
    expect(walks.flatMap((walk) => walk.problems)).toEqual([]);
  });
});
