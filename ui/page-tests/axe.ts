// Runs axe-core in the page for the WCAG 2.0 and 2.1 A and AA rules. The
// script is evaluated through the debugging protocol, which the page's
// Content-Security-Policy does not govern, so the page is served unchanged.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const wcagTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

let axeSource: Promise<string> | undefined;

function loadAxeSource(): Promise<string> {
  axeSource ??= readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  return axeSource;
}

/**
 * The WCAG A/AA violations on the page as it is now, one line per element:
 * "<state>: <rule> <selector> — <what is wrong>". Empty when the page passes.
 */
export async function wcagViolations(page: Page, state: string): Promise<string[]> {
  const source = await loadAxeSource();
  // Animations and transitions end at once, so colours are measured as they settle.
  await page.evaluate(() => document.getAnimations().forEach((animation) => animation.finish()));
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(source);
  const found = await page.evaluate(async (tags) => {
    type Result = { id: string; nodes: { target: unknown[]; failureSummary?: string }[] };
    const axe = (
      window as unknown as { axe: { run(context: Document, options: unknown): Promise<{ violations: Result[] }> } }
    ).axe;
    const { violations } = await axe.run(document, {
      runOnly: { type: 'tag', values: tags },
      resultTypes: ['violations'],
    });
    return violations.flatMap((violation) =>
      violation.nodes.map(
        (node) => `${violation.id} ${node.target.join(' ')} — ${(node.failureSummary ?? '').replace(/\s+/g, ' ')}`,
      ),
    );
  }, wcagTags);
  return found.map((line) => `${state}: ${line}`);
}
