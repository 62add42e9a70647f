// After a session with a canary account: the e-mail address, the password
// and every token stay off the disk; the log holds what it should.

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { test } from 'node:test';
import { goTo, headerButton, rowButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { managerVersion, signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, readText } from './disk.mjs';

async function filesUnder(folder, skip) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (skip.includes(path)) continue;
    if (entry.isDirectory()) found.push(...(await filesUnder(path, skip)));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}

/** Every file under `folder` holding one of the secrets, as UTF-8 or UTF-16 text. */
async function filesHolding(folder, secrets, skip = []) {
  const hits = [];
  for (const path of await filesUnder(folder, skip)) {
    const bytes = await readFile(path);
    for (const [what, secret] of Object.entries(secrets)) {
      if (bytes.includes(Buffer.from(secret, 'utf8')) || bytes.includes(Buffer.from(secret, 'utf16le'))) {
        hits.push(`${relative(folder, path)}: ${what}`);
      }
    }
  }
  return hits;
}

test('hygiene: canary e-mail, password and tokens are nowhere on disk; the log holds the start and interface lines', async (t) => {
  const account = {
    email: `canary-${randomBytes(6).toString('hex')}@brinmoor.example`,
    password: `canary-pw-${randomBytes(9).toString('hex')}`,
  };
  const world = await startWorld({ vendorArgs: ['--email', account.email, '--password', account.password] });
  t.after(() => world.close());
  const { session, folders } = world;

  // A session that touches everything that could keep a secret: sign-in,
  // catalogue, an install, a token refresh, a support message, sign-out.
  await signIn(session, account);
  await waitForLibrary(session);
  await session.click(await rowButton(session, 'Aurora Reverb', 'Install'));
  await waitForScreen(session, (shown) => shown.rows['Aurora Reverb'].badge === 'Installed', 'the install');
  await world.control('expire-access-tokens', {});
  await session.click(await headerButton(session, '↺ Refresh'));
  await waitForScreen(
    session,
    (shown) => shown.headerButtons.some((button) => button.text === '↺ Refresh' && button.enabled),
    'the refreshed load',
  );
  await goTo(session, 'Settings');
  await goTo(session, 'Support');
  await session.sendKeys(await session.element('input[placeholder="Brief summary"]'), 'Canary run');
  await session.sendKeys(await session.element('textarea'), 'Nothing to report.');
  await session.click(await session.button('Send Message'));
  await session.waitForText('Thanks — your message was sent.');
  await session.click(await session.button('Sign Out'));
  await waitForScreen(session, (shown) => shown.signIn, 'the sign-in screen');

  const { issued } = await world.control('tokens');
  const refreshes = (await world.control('requests')).requests.filter(
    ({ method, path, status }) => method === 'POST' && path === '/api/auth/refresh' && status === 200,
  );
  assert.equal(issued.length, 2);
  assert.deepEqual(
    refreshes.map(({ body }) => body.refreshToken),
    [issued[0].refreshToken],
  );
  await world.stop();

  const secrets = { 'e-mail': account.email, password: account.password };
  issued.forEach((pair, n) => {
    secrets[`access token ${n}`] = pair.accessToken;
    secrets[`refresh token ${n}`] = pair.refreshToken;
  });
  // The scan reaches WebKit's own storage and cache folders as well as the manager's.
  for (const folder of [
    join(folders.localAppData, 'brinmoor-manager-e2e'),
    join(folders.home, '.cache', 'brinmoor-manager-e2e'),
    folders.managerData,
    folders.cache,
  ]) {
    assert.ok(await exists(folder), folder);
  }
  assert.deepEqual(await filesHolding(folders.root, secrets, [folders.vendorData]), []);
  // The same scan does find the address where it belongs: in the service's support inbox.
  assert.deepEqual(await filesHolding(folders.vendorData, secrets), ['support-messages.jsonl: e-mail']);

  const lines = (await readText(folders.log)).trimEnd().split('\n');
  for (const line of lines)
    assert.match(line, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[[\w:]+\]\[(INFO|WARN|ERROR)\] /);
  assert.ok(
    lines.some((line) =>
      line.endsWith(`[app_lib][INFO] manager starting | version=${managerVersion} | platform=windows`),
    ),
  );
  const messages = lines.map((line) => line.replace(/^(\[[^\]]*\]){4} /, ''));
  for (const expected of [
    `[ui] interface loaded version=${managerVersion}`,
    '[ui] init: start isRefresh=false',
    '[ui] init: loaded platform=windows-x64 products=8 manifest=0',
    '[ui] checkAndMaybeAutoUpdate: up to date (no info)',
    '[ui] init: start isRefresh=true',
    '[ui] init: loaded platform=windows-x64 products=8 manifest=1',
  ]) {
    assert.ok(messages.includes(expected), `log message: ${expected}`);
  }
  const interfaceLines = lines.filter((line) => line.includes('] [ui] '));
  assert.ok(interfaceLines.every((line) => line.includes('[app_lib::commands][INFO] [ui] ')));
});
