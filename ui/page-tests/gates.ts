// Ways for a page test to hold an action half-way, so the page can be looked
// at while it is busy.
import type { Page } from 'playwright-core';

export interface Gate {
  promise: Promise<void>;
  open(): void;
}

export function gate(): Gate {
  let open: () => void = () => undefined;
  const promise = new Promise<void>((resolve) => (open = resolve));
  return { promise, open };
}

/**
 * Holds the page's next request to the vendor service path `pathname` until
 * the returned gate opens; the service then answers it as usual.
 */
export async function holdServiceRequest(page: Page, pathname: string): Promise<Gate> {
  const held = gate();
  const matches = (url: URL) => url.pathname === pathname;
  await page.route(matches, async (route) => {
    if (route.request().method() !== 'OPTIONS') await held.promise;
    await route.continue();
  });
  return {
    promise: held.promise,
    open() {
      held.open();
      void page.unroute(matches).catch(() => undefined);
    },
  };
}
