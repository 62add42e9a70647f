// Signing in, keeping the session alive with one refresh, and losing it.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { goTo, headerButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { demoAccount, signIn, sleep, startWorld } from '../../tools/drive/world.mjs';
import { exists, listFolder, readText, waitForLine } from './disk.mjs';

const serviceCalls = (requests) =>
  requests
    .filter(
      ({ method, path }) => method !== 'OPTIONS' && (path.startsWith('/api/auth/') || path === '/api/plugins/versions'),
    )
    .map(({ method, path, status }) => `${method} ${path} ${status}`);

test("sign-in: a wrong password shows the service's error text; the demo account opens the library", async (t) => {
  const world = await startWorld();
  t.after(() => world.close());
  const { session, folders } = world;

  await waitForScreen(session, (shown) => shown.signIn, 'the sign-in screen');
  await world.screenshot('01-sign-in');

  await signIn(session, { email: demoAccount.email, password: 'not-the-password' });
  const refused = await waitForScreen(session, (shown) => shown.signInError !== null, 'the sign-in error');
  assert.equal(refused.signInError, 'Invalid email or password');
  assert.equal(refused.signIn, true);
  await world.screenshot('01-sign-in-refused');

  await signIn(session);
  const library = await waitForLibrary(session);
  assert.equal(library.title, 'My Plugins');
  assert.equal(library.subtitle, '8 plugins in your library');
  assert.equal(library.error, null);
  assert.deepEqual(
    library.headerButtons.map((button) => button.text),
    ['Install All (7)', '↺ Refresh'],
  );
  assert.equal(library.rows['Aurora Reverb'].version, 'v1.4.2 available');
  assert.equal(library.rows['Mosswood Synth'].version, 'No release for this platform yet');
  await world.screenshot('01-library');

  await goTo(session, 'Browse All');
  const browse = await waitForScreen(session, (shown) => shown.title === 'Browse All Plugins', 'Browse All');
  assert.equal(browse.subtitle, '8 plugins available');
  await world.screenshot('01-browse');

  // The first load read the manifest and the folders in effect, and wrote nothing.
  await waitForLine(folders.log, '[ui] init: loaded platform=windows-x64 products=8 manifest=0');
  assert.deepEqual(await listFolder(folders.managerData), []);
  assert.equal(await exists(folders.vst3), false);
  const requests = (await world.control('requests')).requests;
  const logins = requests.filter(({ method, path }) => method === 'POST' && path === '/api/auth/login');
  assert.deepEqual(
    logins.map(({ status }) => status),
    [401, 200],
  );
  assert.equal(logins[1].body.email, demoAccount.email);
});

test('session: an expired access token costs one refresh; a revoked refresh token signs out', async (t) => {
  const world = await startWorld({ tokenTtl: 2 });
  t.after(() => world.close());
  const { session, folders } = world;
  await signIn(session);
  await waitForLibrary(session);

  // Let the access token expire, then reload.
  let seen = (await world.control('requests')).requests.length;
  await sleep(2500);
  await session.click(await headerButton(session, '↺ Refresh'));
  await waitForLine(folders.log, '[ui] init: start isRefresh=true');
  const reloaded = await waitForScreen(
    session,
    (shown) => shown.headerButtons.some((button) => button.text === '↺ Refresh' && button.enabled),
    'the reload to end',
  );
  assert.equal(reloaded.signIn, false);
  assert.equal(reloaded.error, null);
  assert.equal(Object.keys(reloaded.rows).length, 8);
  let requests = (await world.control('requests')).requests;
  assert.deepEqual(serviceCalls(requests.slice(seen)), [
    'GET /api/plugins/versions 401',
    'POST /api/auth/refresh 200',
    'GET /api/plugins/versions 200',
  ]);
  // The refresh traded the refresh token of the pair it replaced.
  const issued = (await world.control('tokens')).issued;
  const refresh = requests.slice(seen).find(({ method, path }) => method === 'POST' && path === '/api/auth/refresh');
  assert.equal(refresh.body.refreshToken, issued.at(-2).refreshToken);

  // Nothing can be refreshed any more: the next load signs out, without a message.
  seen = requests.length;
  await world.control('revoke-refresh-tokens', {});
  await world.control('expire-access-tokens', {});
  await session.click(await headerButton(session, '↺ Refresh'));
  const signedOut = await waitForScreen(session, (shown) => shown.signIn, 'the sign-in screen after sign-out');
  assert.equal(signedOut.signInError, null);
  await world.screenshot('08-signed-out');
  requests = (await world.control('requests')).requests;
  assert.deepEqual(serviceCalls(requests.slice(seen)), ['GET /api/plugins/versions 401', 'POST /api/auth/refresh 401']);

  // Only the first load and the refreshed one got as far as the catalogue.
  const log = await readText(folders.log);
  assert.equal(log.split('\n').filter((line) => line.includes('[ui] init: loaded ')).length, 2);
  assert.equal(await exists(join(folders.managerData, 'installed.json')), false);
});
