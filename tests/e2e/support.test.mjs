// A support message from the Support screen, as the service receives it.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { goTo, waitForLibrary } from '../../tools/drive/pages.mjs';
import { demoAccount, managerVersion, signIn, startWorld } from '../../tools/drive/world.mjs';
import { readText } from './disk.mjs';

const supportPosts = async (world) =>
  (await world.control('requests')).requests.filter(({ method, path }) => method === 'POST' && path === '/api/support');

test('support: a message goes out trimmed, with the attached facts, and the form comes back empty', async (t) => {
  const world = await startWorld();
  t.after(() => world.close());
  const { session, folders } = world;
  await signIn(session);
  await waitForLibrary(session);
  await goTo(session, 'Support');
  await session.waitForText(`Manager version\nv${managerVersion}`);
  await world.screenshot('07-support');

  // Nothing to send yet: refused on the page, no request.
  await session.click(await session.button('Send Message'));
  await session.waitForText('Please add a subject and a message.');
  assert.deepEqual(await supportPosts(world), []);

  await session.click(await session.elementByXPath("//select/option[normalize-space(.)='Question / help']"));
  await session.sendKeys(await session.element('input[placeholder="Brief summary"]'), '  Preset list is empty  ');
  // Line ends typed with the Enter key (U+E007 in WebDriver's key codes).
  await session.sendKeys(
    await session.element('textarea'),
    '\uE007  Opened Aurora Reverb.\uE007The preset list shows nothing.  \uE007',
  );
  await world.screenshot('07-support-filled');
  await session.click(await session.button('Send Message'));
  await session.waitForText('Thanks — your message was sent.');
  assert.ok(
    (await session.bodyText()).includes(
      `We've received your message and will get back to you at ${demoAccount.email}.`,
    ),
  );
  await world.screenshot('07-support-sent');

  const [post, ...more] = await supportPosts(world);
  assert.deepEqual(more, []);
  assert.equal(post.status, 200);
  assert.equal(post.authorization, true);
  const sent = {
    category: 'question',
    subject: 'Preset list is empty',
    message: 'Opened Aurora Reverb.\nThe preset list shows nothing.',
    email: demoAccount.email,
    appVersion: managerVersion,
    platform: 'windows-x64',
  };
  // Members in this order, and no hidden-field member.
  assert.deepEqual(Object.entries(post.body), Object.entries(sent));

  // The service stored it under the signed-in account.
  const stored = (await readText(join(folders.vendorData, 'support-messages.jsonl'))).trim().split('\n');
  assert.equal(stored.length, 1);
  const { receivedAt, ...line } = JSON.parse(stored[0]);
  assert.ok(receivedAt);
  assert.deepEqual(line, { account: demoAccount.email, ...sent });

  await session.click(await session.button('Send another message'));
  const form = await session.execute(`
    return {
      topic: document.querySelector('select').value,
      subject: document.querySelector('input[placeholder="Brief summary"]').value,
      message: document.querySelector('textarea').value,
    };`);
  assert.deepEqual(form, { topic: 'bug', subject: '', message: '' });
});
