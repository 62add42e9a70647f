// The safety net in the real window: install 1.0.0, update to 1.1.0, roll
// back, Install All leaves the held plug-in alone, a file deleted by hand is
// found and Repair puts the held version back whole.

import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { headerButton, rowButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, moduleVersion, readManifest, readText } from './disk.mjs';

const name = 'Harrow Compressor';
const slug = 'harrow-compressor';

describe('rollback, hold and repair from the rows', () => {
  let world;
  let session;
  let folders;
  const bundle = () => join(folders.vst3, 'Harrow Compressor.vst3');
  const row = (shown) => shown.rows[name];

  before(async () => {
    world = await startWorld();
    ({ session, folders } = world);
    await world.control('publish', { slug, version: '1.0.0' });
    await signIn(session);
    await waitForLibrary(session);
  });
  after(() => world?.close());

  it('keeps 1.0.0 when 1.1.0 replaces it and rolls back to it, held', async () => {
    await session.click(await rowButton(session, name, 'Install'));
    await waitForScreen(session, (shown) => row(shown).version === 'v1.0.0 · Up to date', '1.0.0 installed');
    await world.control('publish', { slug, version: '1.1.0' });
    await session.click(await headerButton(session, '↺ Refresh'));
    await waitForScreen(session, (shown) => row(shown).badge === 'Update Available', 'the update offered');
    await session.click(await rowButton(session, name, 'Update'));
    const updated = await waitForScreen(
      session,
      (shown) => row(shown).version === 'v1.1.0 · Up to date' && row(shown).buttons.length === 4,
      'the updated row with its kept version',
    );
    assert.deepEqual(
      row(updated).buttons.map((button) => button.text),
      ['Show Folder', 'Roll back to 1.0.0', 'Uninstall', 'Reinstall'],
    );
    assert.equal(await moduleVersion(bundle()), '1.1.0');
    await world.screenshot('05-rollback-offered');

    await session.click(await rowButton(session, name, 'Roll back to 1.0.0'));
    const held = await waitForScreen(session, (shown) => row(shown).badge === 'Held', 'the held row');
    assert.equal(row(held).version, 'v1.0.0 · Held (v1.1.0 available)');
    assert.equal(row(held).note, 'Rolled back to v1.0.0');
    assert.deepEqual(
      row(held).buttons.map((button) => button.text),
      ['Show Folder', 'Uninstall', 'Release Hold'],
    );
    assert.equal(await moduleVersion(bundle()), '1.0.0');
    const [record] = await readManifest(folders.managerData);
    assert.equal(record.version, '1.0.0');
    const records = JSON.parse(await readText(join(folders.managerData, 'install_records.json')));
    assert.equal(records.plugins[slug].held_at, '1.0.0');
    await world.screenshot('05-rolled-back-held');
  });

  it('Install All neither counts nor installs the held plug-in', async () => {
    const shown = await waitForScreen(session, (s) => s.headerButtons.length > 0, 'the header');
    const label = shown.headerButtons[0].text;
    await session.click(await headerButton(session, 'Install All'));
    await waitForScreen(session, (s) => s.subtitle?.startsWith('All ') || s.subtitle?.startsWith('Done'), 'the run');
    const after = await waitForScreen(session, (s) => !s.headerButtons[0].text.startsWith('Installing'), 'the end');
    assert.match(label, /^Install All \(\d+\)$/);
    assert.equal(row(after).badge, 'Held');
    assert.equal(await moduleVersion(bundle()), '1.0.0');
    const requests = (await world.control('requests')).requests;
    const harrowPackages = requests.filter(({ path }) => path.startsWith('/packages/') && path.includes(slug));
    assert.equal(harrowPackages.length, 2, 'only the install of 1.0.0 and the update to 1.1.0 fetched it');
  });

  it('finds a file deleted by hand and repairs the held version from its saved package', async () => {
    await rm(join(bundle(), 'Contents', 'Resources', 'moduleinfo.json'));
    await session.execute('location.reload(); return true;');
    await signIn(session).catch(() => undefined);
    const damaged = await waitForScreen(session, (shown) => row(shown)?.badge === 'Damaged', 'the damaged row');
    assert.deepEqual(
      row(damaged).buttons.map((button) => button.text),
      ['Show Folder', 'Uninstall', 'Repair'],
    );
    await world.screenshot('06-damaged');

    await session.click(await rowButton(session, name, 'Repair'));
    const repaired = await waitForScreen(
      session,
      (shown) => row(shown).badge === 'Held' && row(shown).note.startsWith('Installed → '),
      'the repaired row',
    );
    assert.equal(row(repaired).version, 'v1.0.0 · Held (v1.1.0 available)');
    assert.ok(await exists(join(bundle(), 'Contents', 'Resources', 'moduleinfo.json')));
    assert.equal(await moduleVersion(bundle()), '1.0.0');
    const requests = (await world.control('requests')).requests;
    assert.equal(requests.filter(({ path }) => path.startsWith('/packages/') && path.includes(slug)).length, 2);
    await world.screenshot('06-repaired');
  });
});
