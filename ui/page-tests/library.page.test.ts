import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { InstalledPluginRecord } from '../bridge/types';
import { demoAccount, openApp, saveScreenshot, signIn, startStack, type OpenApp, type Stack } from './harness';

interface CatalogueProduct {
  slug: string;
  name: string;
}

let stack: Stack;
let app: OpenApp | undefined;
let catalogueNames: string[];

const manifest = [
  {
    plugin_slug: 'aurora-reverb',
    version: '1.0.0',
    installed_at: '2025-01-02T03:04:05.006Z',
    install_paths: ['C:\\Program Files\\Common Files\\VST3\\Aurora Reverb.vst3'],
    package_path: 'C:\\Temp\\aurora-reverb-1.0.0-windows-x64.zip',
    beta_only: false,
  },
  {
    plugin_slug: 'tape-echo-beta',
    version: '0.2.0',
    installed_at: '2025-01-02T03:04:05.006Z',
    install_paths: ['C:\\Program Files\\Common Files\\VST3\\Tape Echo.vst3'],
    package_path: 'C:\\Temp\\tape-echo-0.2.0-windows-x64.zip',
    beta_only: true,
  },
];

beforeAll(async () => {
  stack = await startStack();
  // The catalogue as the service itself reports it, read outside the page.
  const login = await fetch(`${stack.vendor.baseUrl}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(demoAccount),
  });
  const { accessToken } = (await login.json()) as { accessToken: string };
  const catalogue = await fetch(`${stack.vendor.baseUrl}/api/plugins/versions`, {
    headers: { Authorization: `Bearer ${accessToken}` },
  });
  catalogueNames = ((await catalogue.json()) as { plugins: CatalogueProduct[] }).plugins.map((product) => product.name);
});

afterEach(async () => {
  await app?.close();
  app = undefined;
});

afterAll(async () => {
  await stack?.stop();
});

const rowNames = (page: Page) => page.locator('article h2').allTextContents();
const catalogueGets = async () =>
  (await stack.vendor.requests()).filter((request) => request.path === '/api/plugins/versions').length;

describe('signing in against the demo vendor service', () => {
  it('shows the service error for a wrong password, then the library of the demo catalogue beside the manifest', async () => {
    app = await openApp(stack, { get_installed_manifest: () => manifest });
    const { page } = app;
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    await saveScreenshot(page, 'sign-in');

    await signIn(page, 'not-the-password');
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Invalid email or password');

    await signIn(page);
    await page.getByRole('heading', { name: 'My Plugins', level: 1 }).waitFor();
    await page.locator('article').first().waitFor();
    expect(await rowNames(page)).toEqual([...catalogueNames, 'Tape Echo (Beta)']);
    expect(await page.getByRole('banner').locator('p').textContent()).toBe(
      `${catalogueNames.length + 1} plugins in your library`,
    );
    // Both typefaces come from the style sheet itself; nothing outside 127.0.0.1 was asked for (see problems).
    const loadedFamilies = async () =>
      page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts]
          .filter((face) => face.status === 'loaded')
          .map((face) => face.family.replaceAll('"', ''));
      });
    await expect.poll(async () => new Set(await loadedFamilies())).toEqual(new Set(['Oxanium', 'Outfit']));
    const fontSources = await page.evaluate(() =>
      [...document.styleSheets].flatMap((sheet) =>
        [...sheet.cssRules]
          .filter((rule) => rule instanceof CSSFontFaceRule)
          .map((rule) => (rule as CSSFontFaceRule).style.getPropertyValue('src').slice(0, 30)),
      ),
    );
    expect(fontSources.length).toBeGreaterThan(0);
    expect(fontSources.every((source) => source.startsWith('url("data:font/woff2;base64,'))).toBe(true);
    await saveScreenshot(page, 'library');

    expect(app.problems).toEqual([]);
    // The 401 of the wrong password is the only failed load; nothing was refused by the page's policy.
    expect(app.console.filter((line) => line.startsWith('error') && !line.includes('status of 401'))).toEqual([]);
    const requests = await stack.vendor.requests();
    const fromPage = requests.filter((request) => request.origin === stack.pages.origin);
    expect(fromPage.filter((request) => request.path === '/api/auth/login').map((request) => request.status)).toEqual([
      401, 200,
    ]);
  });

  it('reloads on Refresh and returns to the sign-in screen on Sign Out', async () => {
    let installed: InstalledPluginRecord[] = [];
    app = await openApp(stack, { get_installed_manifest: () => installed });
    const { page, host } = app;
    await signIn(page);
    await page.locator('article').first().waitFor();
    expect(await page.getByText('Not Installed').count()).toBe(catalogueNames.length);

    installed = manifest.slice(0, 1);
    const before = await catalogueGets();
    await page.getByRole('button', { name: '↺ Refresh' }).click();
    await expect.poll(() => page.getByText('Not Installed').count()).toBe(catalogueNames.length - 1);
    expect(await catalogueGets()).toBe(before + 1);
    expect(host.argsOf('get_installed_manifest')).toHaveLength(2);
    expect(host.argsOf('frontend_log').map((args) => args.message)).toContain('init: start isRefresh=true');

    await page.getByRole('button', { name: 'Sign Out' }).click();
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    expect(await page.getByLabel('Email').inputValue()).toBe('');
  });

  it('signs out when the service rejects both tokens, and stays when only the access token has expired', async () => {
    app = await openApp(stack);
    const { page } = app;
    await signIn(page);
    await page.locator('article').first().waitFor();

    await stack.vendor.control('expire-access-tokens');
    await page.getByRole('button', { name: '↺ Refresh' }).click();
    await page.getByRole('button', { name: '↺ Refresh' }).waitFor();
    expect(await page.getByRole('heading', { name: 'My Plugins', level: 1 }).isVisible()).toBe(true);

    await stack.vendor.control('expire-access-tokens');
    await stack.vendor.control('revoke-refresh-tokens');
    await page.getByRole('button', { name: '↺ Refresh' }).click();
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    const refreshes = (await stack.vendor.requests()).filter((request) => request.path === '/api/auth/refresh');
    expect(refreshes.map((request) => request.status)).toEqual([200, 401]);
  });
});

describe('the sign-in screen in the browser', () => {
  it('reaches every control by keyboard with a visible focus ring', async () => {
    app = await openApp(stack);
    const { page } = app;
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    const reached: { name: string; outline: string }[] = [];
    const noteFocused = async () =>
      reached.push(
        await page.evaluate(() => {
          const element = document.activeElement as HTMLElement;
          const label = element.id ? document.querySelector(`label[for="${element.id}"]`)?.textContent : null;
          return { name: label ?? element.textContent ?? '', outline: getComputedStyle(element).outlineStyle };
        }),
      );
    // The focus starts in the e-mail field; Tab takes it through the rest of the form.
    await noteFocused();
    for (let step = 0; step < 3; step += 1) {
      await page.keyboard.press('Tab');
      await noteFocused();
    }
    expect(reached.map((entry) => entry.name)).toEqual(['Email', 'Password', 'Sign In', 'Forgot password?']);
    expect(reached.every((entry) => entry.outline !== 'none')).toBe(true);
  });

  it('asks the shell to open the web site\'s reset page for "Forgot password?"', async () => {
    app = await openApp(stack);
    await app.page.getByRole('button', { name: 'Forgot password?' }).click();
    await expect
      .poll(() => app?.host.argsOf('plugin:shell|open'))
      .toEqual([{ path: `${stack.vendor.baseUrl}/account?forgot=1` }]);
  });
});
