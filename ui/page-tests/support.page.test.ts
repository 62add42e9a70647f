// The support screen in Chromium against the demo vendor service: what the
// service received, and how its refusals are shown.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { managerVersion } from '../bridge/testing/managerVersion';
import { demoAccount, saveScreenshot, signIn, pageStackPerFile } from './harness';

interface ReceivedMessage {
  account: string | null;
  [member: string]: unknown;
}

const pages = pageStackPerFile();

async function signInToSupport(page: Page): Promise<void> {
  await signIn(page);
  await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: 'Support' }).click();
  await page.getByRole('heading', { name: 'Support & Feedback' }).waitFor();
}

async function receivedMessages(): Promise<ReceivedMessage[]> {
  const response = await fetch(`${pages.stack.vendor.baseUrl}/__control/support`);
  return ((await response.json()) as { messages: ReceivedMessage[] }).messages;
}

async function supportPosts(): Promise<number> {
  return (await pages.stack.vendor.requests()).filter((request) => request.path === '/api/support').length;
}

describe('support screen', () => {
  it('sends a message the service receives with the members in order, then offers another', async () => {
    const app = await pages.open();
    const { page } = app;
    await signInToSupport(page);
    const before = (await receivedMessages()).length;

    await page.getByLabel('Topic').selectOption({ label: 'Beta feedback' });
    await page.getByLabel('Subject').fill('  Granite Chorus clicks  ');
    await page.getByLabel('Message').fill('\n  Clicks at 48 kHz.\n\nOnly in the beta.  \n');
    expect(await page.locator('.support__facts').innerText()).toContain(`v${managerVersion}`);
    await saveScreenshot(page, 'support-form');
    await page.getByRole('button', { name: 'Send Message' }).click();

    await page.getByRole('heading', { name: 'Thanks — your message was sent.' }).waitFor();
    await page.getByText(`We've received your message and will get back to you at ${demoAccount.email}.`).waitFor();
    await saveScreenshot(page, 'support-sent');

    const received = (await receivedMessages()).slice(before);
    expect(received).toHaveLength(1);
    const [message] = received;
    expect(message?.account).toBe(demoAccount.email);
    const bodyMembers = Object.entries(message ?? {}).filter(([name]) => name !== 'receivedAt' && name !== 'account');
    expect(bodyMembers).toEqual([
      ['category', 'beta_feedback'],
      ['subject', 'Granite Chorus clicks'],
      ['message', 'Clicks at 48 kHz.\n\nOnly in the beta.'],
      ['email', demoAccount.email],
      ['appVersion', managerVersion],
      ['platform', 'windows-x64'],
    ]);

    await page.getByRole('button', { name: 'Send another message' }).click();
    expect(
      await page.getByLabel('Topic').evaluate((select) => (select as HTMLSelectElement).selectedOptions[0]?.text),
    ).toBe('Report a bug');
    expect(await page.getByLabel('Subject').inputValue()).toBe('');
    expect(await page.getByLabel('Message').inputValue()).toBe('');
    expect(app.problems).toEqual([]);
  });

  it('asks for both fields without sending, and shows the service refusals with the form kept', async () => {
    const app = await pages.open();
    const { page } = app;
    await signInToSupport(page);
    const subject = page.getByLabel('Subject');
    const send = page.getByRole('button', { name: 'Send Message' });
    const errorLine = page.locator('.support__error');

    const postsBefore = await supportPosts();
    await subject.fill('   ');
    await page.getByLabel('Message').fill('The installer stops at 40 %.');
    await send.click();
    await errorLine.getByText('Please add a subject and a message.').waitFor();
    expect(await supportPosts()).toBe(postsBefore);

    await subject.fill('Installer stops');
    await pages.stack.vendor.control('inject', {
      endpoint: 'support',
      status: 400,
      body: { error: 'Support is closed for maintenance' },
    });
    await send.click();
    await errorLine.getByText('Support is closed for maintenance').waitFor();

    await pages.stack.vendor.control('inject', { endpoint: 'support', status: 502, body: '<html>Bad Gateway</html>' });
    await send.click();
    await errorLine.getByText('Server returned 502').waitFor();
    await saveScreenshot(page, 'support-refused');
    expect(await subject.inputValue()).toBe('Installer stops');
    expect(await send.isEnabled()).toBe(true);
  });

  it('keeps the hidden field out of sight and out of the tab order', async () => {
    const app = await pages.open();
    const { page } = app;
    await signInToSupport(page);
    const trap = page.locator('input[name="company"]');
    const box = await trap.boundingBox();
    expect(box === null || box.x + box.width <= 0).toBe(true);

    await page.getByLabel('Topic').focus();
    const reached: string[] = [];
    for (let step = 0; step < 3; step += 1) {
      await page.keyboard.press('Tab');
      reached.push(
        await page.evaluate(() => {
          const focused = document.activeElement as HTMLInputElement | null;
          return focused?.labels?.[0]?.textContent ?? focused?.textContent ?? '';
        }),
      );
    }
    expect(reached).toEqual(['Subject', 'Message', 'Send Message']);
    expect(
      await page.getByRole('textbox').evaluateAll((fields) => fields.map((field) => field.getAttribute('name'))),
    ).not.toContain('company');
  });
});
