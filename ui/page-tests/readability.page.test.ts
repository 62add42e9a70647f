// Text contrast of every filled control, at rest and under the pointer, and the
// header's height in each section, measured in Chromium on the rendered page.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { record } from '../library/testing/entries';
import { installContrastKit } from './contrast';
import { pageStackPerFile, signIn } from './harness';

const pages = pageStackPerFile();

/** WCAG AA for normal-sized text. */
const minimumContrast = 4.5;

const filledSelector = 'button, .plugin-row__badge, .plugin-row__chip, .nav-column__count';

interface Contrast {
  index: number;
  name: string;
  ratio: number;
  button: boolean;
}

/**
 * The contrast of text against its fill for every visible, enabled element of
 * `filledSelector` that has a fill of its own; with `only`, for that one element.
 * Translucent fills and text are composed over what lies beneath them.
 */
async function measureContrasts(page: Page, only?: number): Promise<Contrast[]> {
  await installContrastKit(page);
  return page.evaluate(
    ({ selector, only }) => {
      const { parse, over, backgroundOf, ratio } = window.contrastKit;
      const found: Contrast[] = [];
      document.querySelectorAll(selector).forEach((element, index) => {
        if (only !== undefined && index !== only) return;
        const style = getComputedStyle(element);
        const text = element.textContent?.trim() ?? '';
        const visible = element.getClientRects().length > 0 && style.visibility === 'visible';
        if (!visible || text === '' || (element as HTMLButtonElement).disabled) return;
        if (parse(style.backgroundColor).a === 0) return;
        const fill = backgroundOf(element);
        const ink = over(parse(style.color), fill);
        found.push({
          index,
          name: `${text} (${element.className})`,
          ratio: ratio(fill, ink),
          button: element.tagName === 'BUTTON',
        });
      });
      return found;
    },
    { selector: filledSelector, only },
  );
}

/** Every filled control measured at rest, and each filled button again under the pointer. */
async function contrastsOnScreen(page: Page, where: string): Promise<string[]> {
  await page.mouse.move(0, 0);
  const atRest = await measureContrasts(page);
  const lines = atRest.map((control) => `${where}: ${control.name} ${control.ratio}`);
  for (const control of atRest.filter((measured) => measured.button)) {
    await page.locator(filledSelector).nth(control.index).hover();
    const [hovered] = await measureContrasts(page, control.index);
    if (hovered) lines.push(`${where}, under the pointer: ${hovered.name} ${hovered.ratio}`);
  }
  await page.mouse.move(0, 0);
  return lines;
}

const ratioOf = (line: string) => Number(line.split(' ').at(-1));

describe('readability', () => {
  it('gives every filled control readable text and keeps the header one height in every section', async () => {
    const { page } = await pages.open({
      get_installed_manifest: () => [record('aurora-reverb', '1.4.2'), record('harrow-compressor', '1.0.0')],
      // A release the host cannot install shows the banner with its "Download" button.
      check_manager_update: () => ({
        version: '0.4.0',
        downloadUrl: 'http://127.0.0.1:9/download',
        sha256: '',
        filename: '',
        releaseNotes: '',
        canAutoInstall: false,
      }),
    });
    await page.getByRole('heading', { name: 'Sign In' }).waitFor();
    const measured = await contrastsOnScreen(page, 'Sign In');

    await signIn(page);
    await page.getByRole('region', { name: 'Download Manager v0.4.0 is available' }).waitFor();
    await page.getByText('Update Available').waitFor();

    const headerHeights: Record<string, number> = {};
    const sections = [
      { nav: 'My Plugins', content: page.getByRole('article').first() },
      { nav: 'Browse All', content: page.getByRole('article').first() },
      { nav: 'Settings', content: page.getByRole('button', { name: 'Save Paths' }) },
      { nav: 'Support', content: page.getByRole('button', { name: 'Send Message' }) },
    ];
    for (const { nav, content } of sections) {
      await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: nav }).click();
      await content.waitFor();
      headerHeights[nav] = (await page.getByRole('banner').boundingBox())?.height ?? 0;
      measured.push(...(await contrastsOnScreen(page, nav)));
    }

    // The measurement reached the controls this is about.
    for (const name of [
      'Sign In',
      'Install All',
      'Install',
      'Update',
      'Update Available',
      'Installed',
      'Download',
      'Save Paths',
      'Send Message',
    ]) {
      expect(measured.some((line) => line.includes(`: ${name} (`))).toBe(true);
    }
    expect(measured.filter((line) => ratioOf(line) < minimumContrast)).toEqual([]);

    const myPluginsHeight = headerHeights['My Plugins'] ?? 0;
    expect(myPluginsHeight).toBeGreaterThan(0);
    for (const height of Object.values(headerHeights)) expect(height).toBeCloseTo(myPluginsHeight, 0);
  });
});
