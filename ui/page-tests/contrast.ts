// Colour arithmetic for contrast measured inside the rendered page (WCAG
// relative luminance, translucent layers composed over what lies beneath).
import type { Page } from 'playwright-core';

export interface Colour {
  r: number;
  g: number;
  b: number;
  a: number;
}

export interface ContrastKit {
  /** A computed `rgb()`/`rgba()` colour. */
  parse(text: string): Colour;
  /** `top` composed over an opaque `below`. */
  over(top: Colour, below: Colour): Colour;
  /** The opaque colour behind an element: its own and its ancestors' fills over white. */
  backgroundOf(element: Element | null): Colour;
  /** The contrast ratio of two opaque colours, to two decimals. */
  ratio(first: Colour, second: Colour): number;
}

declare global {
  interface Window {
    contrastKit: ContrastKit;
  }
}

// Plain JavaScript evaluated in the page as it stands: a function handed to
// page.evaluate runs there alone and cannot call this module's code.
const kitSource = `window.contrastKit = (() => {
  const parse = (text) => {
    const parts = (/rgba?\\(([^)]*)\\)/.exec(text)?.[1] ?? '0 0 0 0').split(/[\\s,/]+/).filter(Boolean).map(Number);
    return { r: parts[0] ?? 0, g: parts[1] ?? 0, b: parts[2] ?? 0, a: parts[3] ?? 1 };
  };
  const over = (top, below) => ({
    r: top.r * top.a + below.r * (1 - top.a),
    g: top.g * top.a + below.g * (1 - top.a),
    b: top.b * top.a + below.b * (1 - top.a),
    a: 1,
  });
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (c) => 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  const backgroundOf = (element) => {
    const layers = [];
    for (let at = element; at; at = at.parentElement) {
      const fill = parse(getComputedStyle(at).backgroundColor);
      if (fill.a > 0) layers.push(fill);
      if (fill.a >= 1) break;
    }
    return layers.reduceRight((below, layer) => over(layer, below), { r: 255, g: 255, b: 255, a: 1 });
  };
  const ratio = (first, second) => {
    const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
    return Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100;
  };
  return { parse, over, backgroundOf, ratio };
})();`;

/** Makes `window.contrastKit` available to the page's next evaluations. */
export async function installContrastKit(page: Page): Promise<void> {
  await page.evaluate(kitSource);
}
