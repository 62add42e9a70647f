// Layout at 200 % text and in a window zoomed to 200 %, the signed-in
// address, and the current section and progress bars in forced colours,
// measured in Chromium on the rendered page.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { installContrastKit } from './contrast';
import { gate } from './gates';
import { pageStackPerFile, saveScreenshot, signIn } from './harness';
import { integrityFailure, libraryWithFailedUpdate } from './libraryWithUpdate';

const pages = pageStackPerFile();

/**
 * What is wrong with the layout as it is now: the page scrolling sideways; the
 * page, or any part but the content area, scrolling down (a second scroll bar
 * beside or on top of the content area's); a control whose content overflows it or that sticks out of a box that clips
 * it (or out of the window), and a control overlapping another control or a
 * text. Each line names the element by its text.
 */
function layoutProblems(page: Page, where: string): Promise<string[]> {
  return page.evaluate((where) => {
    const problems: string[] = [];
    const name = (element: Element) =>
      `"${(element.textContent ?? '').trim().slice(0, 40) || element.getAttribute('aria-label') || element.tagName}"`;
    const visible = (element: Element) =>
      element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
    const tolerance = 1;

    const scroller = document.scrollingElement ?? document.documentElement;
    if (scroller.scrollWidth > scroller.clientWidth + tolerance) problems.push('the page scrolls sideways');
    if (scroller.scrollHeight > scroller.clientHeight + tolerance) {
      problems.push(`the page scrolls down by ${scroller.scrollHeight - scroller.clientHeight} px`);
    }
    document.querySelectorAll('.main-screen *:not(.main-screen__content)').forEach((element) => {
      const { overflowY } = getComputedStyle(element);
      if ((overflowY === 'auto' || overflowY === 'scroll') && element.scrollHeight > element.clientHeight + tolerance)
        problems.push(`${element.className || element.tagName} scrolls as well as the content area`);
    });
    document.querySelectorAll('.main-screen__content').forEach((content) => {
      if (content.scrollWidth > content.clientWidth + tolerance) problems.push('the content area scrolls sideways');
    });

    const controls = [...document.querySelectorAll('button, input, select, textarea, [role="progressbar"]')].filter(
      visible,
    );
    for (const control of controls) {
      if (
        control.scrollWidth > control.clientWidth + tolerance ||
        control.scrollHeight > control.clientHeight + tolerance
      ) {
        problems.push(`${name(control)} does not fit its content`);
      }
      const box = control.getBoundingClientRect();
      if (box.left < -tolerance || box.right > window.innerWidth + tolerance)
        problems.push(`${name(control)} leaves the window`);
      for (let at = control.parentElement; at; at = at.parentElement) {
        const style = getComputedStyle(at);
        const area = at.getBoundingClientRect();
        const clipsX = style.overflowX !== 'visible';
        const clipsY = style.overflowY === 'hidden' || style.overflowY === 'clip';
        if (
          (clipsX && (box.left < area.left - tolerance || box.right > area.right + tolerance)) ||
          (clipsY && (box.top < area.top - tolerance || box.bottom > area.bottom + tolerance))
        ) {
          problems.push(`${name(control)} is cut off by ${at.className || at.tagName}`);
          break;
        }
      }
    }

    const texts = [
      ...document.querySelectorAll('h1, h2, h3, p, dt, dd, label, .plugin-row__badge, .plugin-row__chip'),
    ].filter(visible);
    const overlap = (a: DOMRect, b: DOMRect) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > tolerance &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > tolerance;
    controls.forEach((control, index) => {
      const box = control.getBoundingClientRect();
      for (const other of controls.slice(index + 1)) {
        if (!control.contains(other) && !other.contains(control) && overlap(box, other.getBoundingClientRect())) {
          problems.push(`${name(control)} overlaps ${name(other)}`);
        }
      }
      for (const text of texts) {
        if (!control.contains(text) && !text.contains(control) && overlap(box, text.getBoundingClientRect())) {
          problems.push(`${name(control)} overlaps the text ${name(text)}`);
        }
      }
    });
    return problems.map((problem) => `${where}: ${problem}`);
  }, where);
}

/** Sets the text size of the page, as the browser's text-size setting does for rem-based styles. */
function setTextSize(page: Page, percent: number): Promise<void> {
  return page.evaluate((percent) => {
    document.documentElement.style.fontSize = `${percent}%`;
  }, percent);
}

async function openLibraryWithBanner() {
  const updating = gate();
  const app = await pages.open(libraryWithFailedUpdate);
  const { page, host } = app;
  await signIn(page);
  const banner = page.getByRole('region', { name: 'Download Manager v0.4.0 is available' });
  await banner.getByText(integrityFailure).waitFor();
  host.handle('install_manager_update', async (args) => {
    await host.pushChannel(args.onProgress, [{ percent: 37.4, received_bytes: 1, total_bytes: 3 }]);
    await updating.promise;
    return null;
  });
  return { app, banner, updating };
}

async function myPluginsBrowseAndBanner(
  page: Page,
  where: string,
  banner: ReturnType<Page['getByRole']>,
): Promise<string[]> {
  const problems = await layoutProblems(page, `${where}, My Plugins with the update banner`);
  await saveScreenshot(page, `${where.replaceAll(/\W+/g, '-')}-my-plugins`);
  await banner.getByRole('button', { name: 'Update Now' }).click();
  await banner.getByRole('button', { name: 'Installing 37%' }).waitFor();
  problems.push(...(await layoutProblems(page, `${where}, the banner installing`)));
  await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Browse All' }).click();
  await page.getByRole('heading', { name: 'Browse All Plugins', level: 1 }).waitFor();
  problems.push(...(await layoutProblems(page, `${where}, Browse All`)));
  await saveScreenshot(page, `${where.replaceAll(/\W+/g, '-')}-browse`);
  return problems;
}

describe('large text and small windows', () => {
  it('keeps every control whole and apart on My Plugins, Browse and the update banner at 200 % text', async () => {
    const { app, banner, updating } = await openLibraryWithBanner();
    const { page } = app;
    expect(await layoutProblems(page, 'at 100 % text')).toEqual([]);
    await setTextSize(page, 200);
    const problems = await myPluginsBrowseAndBanner(page, 'at 200 % text', banner);
    updating.open();
    expect(problems).toEqual([]);
  });

  it('keeps every control whole and apart in the window zoomed to 200 % (550 × 350 CSS px)', async () => {
    const { app, banner, updating } = await openLibraryWithBanner();
    const { page } = app;
    await page.setViewportSize({ width: 550, height: 350 });
    // The navigation column gives up width to the content in a small window.
    expect(
      await page.getByRole('navigation', { name: 'Sections' }).evaluate((nav) => nav.getBoundingClientRect().width),
    ).toBeLessThan(150);
    const problems = await myPluginsBrowseAndBanner(page, 'zoomed to 200 %', banner);
    updating.open();
    expect(problems).toEqual([]);
  });

  it('shows how far each progress bar is filled in forced colours', async () => {
    const { app, banner, updating } = await openLibraryWithBanner();
    const { page, host } = app;
    const installing = gate();
    host.handle('download_and_install_plugin', async (args) => {
      await host.pushChannel(args.onProgress, [{ percent: 40, received_bytes: 4, total_bytes: 10 }]);
      await installing.promise;
      return { mode: 'downloaded', downloaded_path: 'C:\\Temp\\p.zip', installed_paths: [] };
    });
    host.handle('upsert_installed_plugin', () => null);
    await page.getByRole('article', { name: 'Granite Chorus Beta' }).getByRole('button', { name: 'Install' }).click();
    await banner.getByRole('button', { name: 'Update Now' }).click();
    await banner.getByRole('button', { name: 'Installing 37%' }).waitFor();
    await page.getByRole('progressbar', { name: 'Granite Chorus Beta download' }).waitFor();

    await page.emulateMedia({ forcedColors: 'active' });
    await installContrastKit(page);
    const fills = await page.getByRole('progressbar').evaluateAll((bars) =>
      bars.map((bar) => {
        const { parse, over, backgroundOf, ratio } = window.contrastKit;
        const fill = bar.firstElementChild as HTMLElement;
        const track = backgroundOf(bar);
        return {
          bar: bar.getAttribute('aria-label'),
          filled: fill.getBoundingClientRect().width > 0,
          // Non-text contrast of the fill against the track it lies on.
          enough: ratio(track, over(parse(getComputedStyle(fill).backgroundColor), track)) >= 3,
        };
      }),
    );
    await saveScreenshot(page, 'forced-colours-progress');
    installing.open();
    updating.open();
    expect(fills).toEqual([
      { bar: 'Update download', filled: true, enough: true },
      { bar: 'Granite Chorus Beta download', filled: true, enough: true },
    ]);
  });

  it('shows a long signed-in address whole while the pointer is on it or Sign Out has the focus', async () => {
    const address = 'first.middle.last-name.for-the-studio@recording-and-mastering-studio.example';
    const { page } = await pages.open();
    await page.route(
      (url) => url.pathname === '/api/auth/login',
      async (route) => {
        if (route.request().method() === 'OPTIONS') return route.continue();
        const response = await route.fetch();
        const answer = (await response.json()) as { user: Record<string, unknown> };
        await route.fulfill({ response, json: { ...answer, user: { ...answer.user, email: address } } });
      },
    );
    await signIn(page);
    const shown = page.getByRole('navigation', { name: 'Sections' }).getByText(address);
    const whole = () => shown.evaluate((line) => line.scrollWidth <= line.clientWidth);

    expect(await whole()).toBe(false);
    await shown.hover();
    expect(await whole()).toBe(true);
    await page.mouse.move(700, 400);
    expect(await whole()).toBe(false);
    await page.getByRole('button', { name: 'Sign Out' }).focus();
    expect(await whole()).toBe(true);
  });

  it('marks the current section in forced colours, where fills and shadows are dropped', async () => {
    const { page } = await pages.open();
    await signIn(page);
    await page.emulateMedia({ forcedColors: 'active' });
    const marks = await page
      .getByRole('navigation', { name: 'Sections' })
      .getByRole('button')
      .evaluateAll((buttons) =>
        buttons.map((button) => {
          const style = getComputedStyle(button);
          return {
            current: button.getAttribute('aria-current') === 'page',
            border: style.borderLeftStyle !== 'none' && parseFloat(style.borderLeftWidth) >= 3,
          };
        }),
      );
    expect(marks.filter((mark) => mark.current)).toEqual([{ current: true, border: true }]);
    expect(marks.filter((mark) => !mark.current && mark.border)).toEqual([]);
  });
});
