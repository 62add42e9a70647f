// Shared set-up for page tests: the demo vendor service, the built interface
// served on 127.0.0.1, and Chromium with a fake host bridge.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { launchChromium, newWindow } from './browser';
import { FakeHost, type HostHandlers } from '../bridge/testing/fakeHost';
import { managerVersion } from '../bridge/testing/managerVersion';
import { startPageServer, type PageServer } from './pageServer';
import { demoAccount, startVendorService, type VendorService, type VendorServiceOptions } from './vendorService';

export {
  FakeHost,
  HostFailure,
  type HostCall,
  type HostHandler,
  type HostHandlers,
  type WireArgs,
} from '../bridge/testing/fakeHost';
export { demoAccount, type RecordedRequest, type ReleaseMode, type VendorService } from './vendorService';
export type { PageServer } from './pageServer';

export const screenshotFolder = path.resolve(import.meta.dirname, '../../out/page-tests');

export interface Stack {
  vendor: VendorService;
  pages: PageServer;
  /** One browser for the stack's tests; each test's page opens in a fresh context. */
  browser: Browser;
  stop(): Promise<void>;
}

/** Starts the page server, a vendor service that accepts requests from it, and Chromium. */
export async function startStack(options: Omit<VendorServiceOptions, 'allowOrigin'> = {}): Promise<Stack> {
  const pages = await startPageServer();
  const vendor = await startVendorService({ ...options, allowOrigin: pages.origin }).catch(stopAndThrow(pages));
  const browser = await launchChromium().catch(stopAndThrow(vendor, pages));
  pages.setBaseUrls(vendor.baseUrl);
  return {
    vendor,
    pages,
    browser,
    async stop() {
      await Promise.all([browser.close(), vendor.stop(), pages.stop()]);
    },
  };
}

/** A rejection handler that stops what has started, then fails as the start did. */
function stopAndThrow(...started: { stop(): Promise<void> }[]) {
  return async (error: unknown): Promise<never> => {
    await Promise.all(started.map((service) => service.stop()));
    throw error;
  };
}

export interface OpenApp {
  page: Page;
  host: FakeHost;
  /** Console lines of the page, in order, as "type: text". */
  console: string[];
  /** Uncaught page errors and refused requests (anything not on 127.0.0.1). */
  problems: string[];
  close(): Promise<void>;
}

/** What the fake host answers unless a test says otherwise. */
export const defaultHandlers: HostHandlers = {
  get_manager_version: () => managerVersion,
  get_current_platform: () => 'windows-x64',
  frontend_log: () => null,
  get_installed_manifest: () => [],
  get_default_install_paths: () => ({ vst3: ['C:\\Program Files\\Common Files\\VST3'], au: [] }),
  check_vst3_folder: () => ({ writable: true, reason: null }),
  get_app_install_info: () => ({
    currentExe: 'C:\\Program Files\\Brinmoor Audio\\Download Manager\\brinmoor-manager.exe',
    bundlePath: 'C:\\Program Files\\Brinmoor Audio\\Download Manager',
    inApplications: false,
    runningFromDmg: false,
    otherInstallPath: null,
  }),
  check_manager_update: () => null,
};

/** Opens the interface in a fresh browser context with a fake host in place. */
export async function openApp(stack: Stack, handlers: HostHandlers = {}): Promise<OpenApp> {
  const context = await newWindow(stack.browser);
  try {
    const host = new FakeHost({ ...defaultHandlers, ...handlers });
    await host.attach(context);
    const problems: string[] = [];
    const consoleLines: string[] = [];
    await context.route(
      (url) => url.hostname !== '127.0.0.1',
      async (route) => {
        problems.push(`request outside 127.0.0.1: ${route.request().url()}`);
        await route.abort();
      },
    );
    const page = await context.newPage();
    host.usePage(page);
    page.on('console', (message) => consoleLines.push(`${message.type()}: ${message.text()}`));
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(`${stack.pages.origin}/`);
    return { page, host, console: consoleLines, problems, close: () => context.close() };
  } catch (error) {
    await context.close();
    throw error;
  }
}

/** Saves a full-window screenshot as a test artefact under out/page-tests/. */
export async function saveScreenshot(page: Page, name: string): Promise<string> {
  await mkdir(screenshotFolder, { recursive: true });
  const file = path.join(screenshotFolder, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

export interface TextChange {
  /** The page's clock (performance.now()), in milliseconds. */
  at: number;
  text: string;
}

/**
 * Records in the page each change of the text of the element `selector`
 * matches, with the page's own time, so durations on screen are measured
 * where they happen and not when the test gets round to looking.
 */
export async function recordTextChanges(page: Page, selector: string): Promise<() => Promise<TextChange[]>> {
  const slot = `__textChanges ${selector}`;
  await page.evaluate(
    ({ selector, slot }) => {
      const element = document.querySelector(selector);
      if (!element) throw new Error(`nothing matches ${selector}`);
      const changes: TextChange[] = [];
      (window as unknown as Record<string, TextChange[]>)[slot] = changes;
      new MutationObserver(() => changes.push({ at: performance.now(), text: element.textContent ?? '' })).observe(
        element,
        {
          childList: true,
          characterData: true,
          subtree: true,
        },
      );
    },
    { selector, slot },
  );
  return () => page.evaluate((slot) => (window as unknown as Record<string, TextChange[]>)[slot] ?? [], slot);
}

/** How long `text` stayed on screen the first time it appeared in `changes`. */
export function shownFor(changes: TextChange[], text: string): number {
  const shown = changes.findIndex((change) => change.text === text);
  const gone = changes.findIndex((change, index) => index > shown && change.text !== text);
  if (shown < 0 || gone < 0) throw new Error(`"${text}" did not come and go: ${JSON.stringify(changes)}`);
  return (changes[gone]?.at ?? 0) - (changes[shown]?.at ?? 0);
}

/** Signs in through the sign-in form and waits for the library. */
export async function signIn(page: Page, password: string = demoAccount.password): Promise<void> {
  await page.getByLabel('Email').fill(demoAccount.email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  if (password === demoAccount.password) {
    await page.getByRole('heading', { name: 'My Plugins', level: 1 }).waitFor();
  }
}

/**
 * One stack for a whole test file; the page a test opens is closed after it.
 * Call at the top level of the file.
 */
export function pageStackPerFile(options: Omit<VendorServiceOptions, 'allowOrigin'> = {}) {
  let stack: Stack | undefined;
  let app: OpenApp | undefined;
  beforeAll(async () => {
    stack = await startStack(options);
  });
  afterAll(async () => {
    await stack?.stop();
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });
  return {
    get stack(): Stack {
      if (!stack) throw new Error('the stack starts before the first test');
      return stack;
    },
    async open(handlers: HostHandlers = {}): Promise<OpenApp> {
      app = await openApp(this.stack, handlers);
      return app;
    },
  };
}
