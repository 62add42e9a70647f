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
 * Holds the page's requests to the vendor service path `pathname` until the
 * returned gate opens; the service then answers them as usual. The route
 * stays in place and lets later requests straight through.
 */
export async function holdServiceRequest(page: Page, pathname: string): Promise<Gate> {
  const held = gate();
  await page.route(
    (url) => url.pathname === pathname,
    async (route) => {
      if (route.request().method() !== 'OPTIONS') await held.promise;
      await route.continue();
    },
  );
  return held;
}
