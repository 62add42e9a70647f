// The settings screen in Chromium, signed in against the demo vendor service,
// with a fake host that keeps the custom folder the way the host's settings do.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { HostFailure, recordTextChanges, saveScreenshot, shownFor, signIn, pageStackPerFile } from './harness';

const defaultVst3 = 'C:\\Program Files\\Common Files\\VST3';

const pages = pageStackPerFile();

function openSection(page: Page, name: string) {
  return page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name }).click();
}

/** A host whose folders in effect follow the custom folder it was last given. */
function folderKeepingHost() {
  let customVst3: string | null = null;
  return {
    get_default_install_paths: () => ({ vst3: [customVst3 ?? defaultVst3], au: [] }),
    set_custom_install_paths: (args: Record<string, unknown>) => {
      customVst3 = args.vst3Path as string | null;
      return null;
    },
    // Installed without a bundle path, so its row shows the VST3 folder in effect.
    get_installed_manifest: () => [
      {
        plugin_slug: 'aurora-reverb',
        version: '1.4.2',
        installed_at: '2025-01-02T03:04:05.006Z',
        install_paths: [],
        package_path: 'C:\\Temp\\aurora-reverb-1.4.2-windows-x64.zip',
        beta_only: false,
      },
    ],
  };
}

describe('settings screen', () => {
  it('saves a VST3 folder from the keyboard, confirms it for 2.5 s and shows it in the rows', async () => {
    const app = await pages.open(folderKeepingHost());
    const { page, host } = app;
    await signIn(page);
    const aurora = page.getByRole('article', { name: 'Aurora Reverb' });
    expect(await aurora.locator('.plugin-row__path').textContent()).toBe(defaultVst3);

    await openSection(page, 'Settings');
    const field = page.getByLabel('VST3 Location');
    expect(await field.inputValue()).toBe(defaultVst3);
    expect(await field.getAttribute('placeholder')).toBe(defaultVst3);
    expect(await page.getByLabel('Audio Unit (AU) Location').count()).toBe(0);

    await field.fill('D:\\Audio\\VST3');
    await page.keyboard.press('Tab');
    const save = page.getByRole('button', { name: 'Save Paths' });
    expect(await save.evaluate((button) => button === document.activeElement)).toBe(true);
    expect(await save.evaluate((button) => getComputedStyle(button).outlineStyle)).not.toBe('none');
    const savedChanges = await recordTextChanges(page, '.settings__saved');
    await page.keyboard.press('Enter');

    const confirmation = page.getByText('Saved ✓');
    await confirmation.waitFor();
    await saveScreenshot(page, 'settings-saved');
    expect(host.argsOf('set_custom_install_paths')).toEqual([{ vst3Path: 'D:\\Audio\\VST3', auPath: null }]);
    await confirmation.waitFor({ state: 'detached' });
    // Shown for 2.5 s, measured in the page; the margin allows for a busy page showing it late.
    expect(shownFor(await savedChanges(), 'Saved ✓')).toBeGreaterThan(2000);

    await openSection(page, 'My Plugins');
    expect(await aurora.locator('.plugin-row__path').textContent()).toBe('D:\\Audio\\VST3');

    // Back on the screen the typed folder is kept; clearing it returns to the default.
    await openSection(page, 'Settings');
    expect(await field.inputValue()).toBe('D:\\Audio\\VST3');
    await field.fill('');
    await save.click();
    await confirmation.waitFor();
    expect(host.argsOf('set_custom_install_paths').at(-1)).toEqual({ vst3Path: null, auPath: null });
    expect(await field.inputValue()).toBe('');
    expect(app.problems).toEqual([]);
  });

  it('shows a failed save in the error line and never confirms it', async () => {
    const app = await pages.open({
      set_custom_install_paths: () => {
        throw new HostFailure('failed to write config: Access is denied. (os error 5)');
      },
    });
    const { page, host } = app;
    await signIn(page);
    await openSection(page, 'Settings');
    await page.getByRole('button', { name: 'Save Paths' }).click();

    await page.getByText('Failed to save paths: failed to write config: Access is denied. (os error 5)').waitFor();
    await saveScreenshot(page, 'settings-save-failed');
    expect(await page.getByText('Saved ✓').count()).toBe(0);
    expect(host.argsOf('get_default_install_paths')).toHaveLength(1);
    expect(app.problems).toEqual([]);
  });
});
