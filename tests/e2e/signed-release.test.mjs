// Release statements in the real window: the test build names the demo keys,
// the demo service signs with the demo signing key, so a package installs;
// a statement signed by a key no build names is refused in the row before
// anything is downloaded or written.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { rowButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, listFolder, readManifest } from './disk.mjs';

describe('signed releases', () => {
  let world;
  let session;
  let folders;

  before(async () => {
    world = await startWorld();
    ({ session, folders } = world);
    await signIn(session);
    await waitForLibrary(session);
  });
  after(() => world?.close());

  it('installs a package the demo key signed', async () => {
    await session.click(await rowButton(session, 'Aurora Reverb', 'Install'));
    const done = await waitForScreen(
      session,
      (shown) => shown.rows['Aurora Reverb'].badge === 'Installed',
      'the installed row',
    );
    assert.equal(done.rows['Aurora Reverb'].noteIsError, false);
    assert.deepEqual(await listFolder(folders.vst3), ['Aurora Reverb.vst3']);
    assert.deepEqual(
      (await readManifest(folders.managerData)).map((record) => record.plugin_slug),
      ['aurora-reverb'],
    );
  });

  it('refuses a package signed by a foreign key, and writes nothing', async () => {
    await world.control('statements', { mode: 'foreign' });
    const before = (await world.control('requests')).requests.length;
    await session.click(await rowButton(session, 'Cinder Saturator', 'Install'));
    const refused = await waitForScreen(
      session,
      (shown) => shown.rows['Cinder Saturator'].noteIsError,
      'the refusal in the row',
    );
    assert.equal(refused.rows['Cinder Saturator'].note, 'package is not signed by a Brinmoor Audio release key');
    assert.equal(refused.rows['Cinder Saturator'].badge, 'Not Installed');
    await world.screenshot('signed-release-refused');

    const asked = (await world.control('requests')).requests.slice(before).map(({ path }) => path);
    assert.deepEqual(asked, ['/api/downloads/request'], 'the package itself is never fetched');
    assert.deepEqual(await listFolder(folders.vst3), ['Aurora Reverb.vst3'], 'the VST3 folder is as it was');
    assert.deepEqual(
      (await readManifest(folders.managerData)).map((record) => record.plugin_slug),
      ['aurora-reverb'],
      'the manifest is as it was',
    );
    assert.equal(await exists(join(folders.cache, 'downloads', 'cinder-saturator')), false, 'nothing in the cache');
  });
});
