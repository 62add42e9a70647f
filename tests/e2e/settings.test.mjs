// A custom VST3 folder: saved, used by the next install, cleared again.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { goTo, headerButton, rowButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, listFolder, readText } from './disk.mjs';

const fieldValue = (session) => session.execute("return document.querySelector('.settings__input').value;");
const savedNote = (session) => session.execute("return document.querySelector('.settings__saved').innerText.trim();");

test('settings: a saved VST3 folder receives the next install; cleared, the default comes back after a reload', async (t) => {
  const world = await startWorld();
  t.after(() => world.close());
  const { session, folders } = world;
  const configFile = join(folders.managerData, 'config.json');
  const custom = join(folders.root, 'Studio Plugins', 'VST3');
  await signIn(session);
  await waitForLibrary(session);

  await goTo(session, 'Settings');
  await session.waitFor(async () => (await fieldValue(session)) === folders.vst3, 'the default folder in the field');
  await world.screenshot('06-settings-default');

  const field = await session.element('.settings__input');
  await session.clearByKeys(field);
  await session.sendKeys(field, custom);
  await session.click(await session.button('Save Paths'));
  await session.waitFor(async () => (await savedNote(session)) === 'Saved ✓', 'the saved note');
  await world.screenshot('06-settings-saved');
  assert.equal(
    await readText(configFile),
    `{\n  "custom_vst3_path": ${JSON.stringify(custom)},\n  "custom_au_path": null\n}`,
  );

  await goTo(session, 'My Plugins');
  await session.click(await rowButton(session, 'Cinder Saturator', 'Install'));
  const bundle = join(custom, 'Cinder Saturator.vst3');
  const installed = await waitForScreen(
    session,
    (shown) => shown.rows['Cinder Saturator'].badge === 'Installed',
    'Cinder Saturator installed',
  );
  assert.equal(installed.rows['Cinder Saturator'].note, `Installed → ${bundle}`);
  assert.deepEqual(await listFolder(custom), ['Cinder Saturator.vst3']);
  assert.equal(await exists(folders.vst3), false);

  // Cleared: the field stays empty until the next load.
  await goTo(session, 'Settings');
  assert.equal(await fieldValue(session), custom);
  await session.clearByKeys(await session.element('.settings__input'));
  await session.click(await session.button('Save Paths'));
  await session.waitFor(
    async () => (await readText(configFile)) === '{\n  "custom_vst3_path": null,\n  "custom_au_path": null\n}',
    'the cleared setting on disk',
  );
  assert.equal(await fieldValue(session), '');

  await goTo(session, 'My Plugins');
  await session.click(await headerButton(session, '↺ Refresh'));
  await waitForScreen(
    session,
    (shown) => shown.headerButtons.some((button) => button.text === '↺ Refresh' && button.enabled),
    'the reload',
  );
  await goTo(session, 'Settings');
  assert.equal(await fieldValue(session), folders.vst3);
  await world.screenshot('06-settings-default-again');

  // The next install goes to the default folder again.
  await goTo(session, 'My Plugins');
  await session.click(await rowButton(session, 'Aurora Reverb', 'Install'));
  await waitForScreen(session, (shown) => shown.rows['Aurora Reverb'].badge === 'Installed', 'Aurora Reverb installed');
  assert.deepEqual(await listFolder(folders.vst3), ['Aurora Reverb.vst3']);
  assert.deepEqual(await listFolder(custom), ['Cinder Saturator.vst3']);
});
