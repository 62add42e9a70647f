// Debian's chromium, driven by playwright-core; never a downloaded browser.
import { chromium, type Browser, type BrowserContext } from 'playwright-core';

export const chromiumPath = process.env.BRINMOOR_CHROMIUM ?? '/usr/bin/chromium';

const chromiumArgs = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Debian's chromium for one test file; each test opens its own context in it. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: false, // the switch is given explicitly in chromiumArgs
    args: chromiumArgs,
  });
}

/**
 * A fresh context, sized like the manager's window: its own storage and
 * cookies, as a new profile would have, without starting another browser.
 */
export function newWindow(browser: Browser): Promise<BrowserContext> {
  return browser.newContext({ viewport: { width: 1100, height: 700 } });
}
