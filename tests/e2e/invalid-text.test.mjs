// Text from outside that is not UTF-8 reaches the page mended and never ends
// the program: the version answer below carries one Latin-1 byte.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { goTo, snapshot, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { isRunning, signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, waitForLine } from './disk.mjs';

const latin1VersionAnswer = Buffer.from('{"latestVersion":"0.5.0","releaseNotes":"Am\xe9liorations"}', 'latin1');

test('invalid text: a version answer that is not UTF-8 fails the update check quietly, and the program goes on', async (t) => {
  // "fallback": the release endpoint answers 404, so the version endpoint is asked.
  const world = await startWorld({ release: 'fallback' });
  t.after(() => world.close());
  const { session, folders } = world;
  await world.control('inject', {
    endpoint: 'manager-version',
    status: 200,
    bodyBase64: latin1VersionAnswer.toString('base64'),
    times: 10,
  });

  await signIn(session);
  await waitForLibrary(session);
  // The page got the error text, the bad byte replaced and the rest as the host wrote it.
  const line = await waitForLine(folders.log, 'checkAndMaybeAutoUpdate: check_manager_update threw: ', 30000);
  assert.ok(
    line.endsWith(
      '[ui] checkAndMaybeAutoUpdate: check_manager_update threw: failed to parse version response: ' +
        '[json.exception.parse_error.101] parse error at line 1, column 45: syntax error while parsing value - ' +
        `invalid string: ill-formed UTF-8 byte; last read: '"Am\uFFFDl'`,
    ),
    line,
  );
  const served = (await world.control('requests')).requests.filter(
    ({ path }) => path === '/api/plugins/manager-version',
  );
  assert.deepEqual(
    served.map(({ status }) => status),
    [200],
  );

  // Nothing is offered, and the program still answers.
  const shown = await snapshot(session);
  assert.equal(shown.banner, null);
  assert.equal(shown.overlay, null);
  await goTo(session, 'Settings');
  await waitForScreen(session, (screen) => screen.title === 'Settings', 'the Settings section');
  assert.ok(isRunning(world.managerPid), 'the program is running');

  // Its log is still UTF-8 text, and nothing crashed.
  const log = new TextDecoder('utf-8', { fatal: true }).decode(await readFile(folders.log));
  assert.ok(!log.includes('[PANIC]'), log);
  assert.equal(await exists(join(folders.home, 'Library', 'Logs', 'com.brinmooraudio.manager', 'panic.log')), false);
});
