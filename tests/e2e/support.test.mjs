// A support message from the Support screen, as the service receives it, and
// one with the diagnostics file attached.

import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { goTo, waitForLibrary } from '../../tools/drive/pages.mjs';
import { demoAccount, managerVersion, signIn, startWorld } from '../../tools/drive/world.mjs';
import { readText } from './disk.mjs';
import { zipEntries } from './zip.mjs';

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

  // The diagnostics file: the session's tokens and address, and the password in
  // a logged form, are written into each source the file is made from, so a
  // file that let them through would hold them.
  const { issued } = await world.control('tokens');
  const current = issued.at(-1);
  const seeded = `${current.accessToken} ${current.refreshToken} ${demoAccount.email}`;
  await appendFile(
    folders.log,
    `[2026-12-17][10:00:00][app_lib::commands][INFO] [ui] seeded line ${seeded} ` +
      `{"email":"${demoAccount.email}","password":"${demoAccount.password}"}\n`,
  );
  const crashFolder = join(folders.home, 'Library', 'Logs', 'com.brinmooraudio.manager');
  await mkdir(crashFolder, { recursive: true });
  await writeFile(join(crashFolder, 'panic.log'), `[PANIC] epoch=1 | thread='main' | at x.cpp:1 | ${seeded}\n`);
  await writeFile(join(folders.managerData, 'seeded-record.json'), JSON.stringify({ note: seeded }));
  await mkdir(join(folders.vst3, `${demoAccount.email}.vst3`), { recursive: true });

  await session.sendKeys(await session.element('input[placeholder="Brief summary"]'), 'Reverb missing in my DAW');
  await session.sendKeys(await session.element('textarea'), 'The diagnostics file is attached.');
  await session.click(await session.button('Attach diagnostics'));
  await session.waitForText('it is sent only if you attach it.');
  const listed = await session.execute(
    `return [...document.querySelectorAll('.support__entry summary .support__entry-name')].map((n) => n.textContent);`,
  );
  assert.deepEqual(listed, [
    'about.txt',
    'logs/manager.log',
    'logs/panic.log',
    'data/seeded-record.json',
    'vst3-folder.txt',
  ]);
  await world.screenshot('07-support-diagnostics');
  await session.click(await session.button('Attach to message'));
  await session.waitForText('will be sent with your message.');
  await session.click(await session.button('Send Message'));
  await session.waitForText('Your diagnostics file was sent with it.');

  const messages = (await world.control('support')).messages;
  assert.equal(messages.length, 2);
  const { diagnostics } = messages[1];
  assert.match(diagnostics.fileName, /^brinmoor-diagnostics-\d{8}-\d{6}\.zip$/);
  const archive = await readFile(join(folders.vendorData, diagnostics.storedAs));
  assert.equal(archive.length, diagnostics.size);
  const entries = zipEntries(archive);
  assert.deepEqual(
    entries.map(({ name }) => name),
    listed,
  );
  const texts = Object.fromEntries(entries.map(({ name, content }) => [name, content.toString('utf8')]));
  assert.match(texts['about.txt'], /^Web view: WebKitGTK \d+\.\d+\.\d+$/m);
  assert.match(texts['about.txt'], new RegExp(`^Manager version: ${managerVersion.replaceAll('.', '\\.')}$`, 'm'));
  assert.match(texts['logs/manager.log'], /seeded line \[redacted\] \[redacted\] \[redacted\]/);
  assert.match(texts['vst3-folder.txt'], /\t\[redacted\]\.vst3\/$/m);

  const secrets = [
    ...issued.flatMap(({ accessToken, refreshToken }) => [accessToken, refreshToken]),
    demoAccount.email,
    demoAccount.password,
  ];
  for (const secret of secrets) {
    assert.equal(archive.includes(secret), false, `${secret} in the archive's bytes`);
    for (const { name, content } of entries) {
      assert.equal(content.includes(secret), false, `${secret} in ${name}`);
    }
  }
});
