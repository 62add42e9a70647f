// The manager's own update: installed behind the overlay when the service
// offers a verifiable installer, offered in a banner when it does not.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { snapshot, waitForScreen } from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, listFolder, readText, sha256Of } from './disk.mjs';

const installerName = 'BrinmoorAudioManager-0.4.0-windows-x64-setup.exe';

test('self-update: an installable release is installed behind the overlay, handed over, and the program ends with 0', async (t) => {
  // Slow installer download (about four seconds) so that the overlay can be seen.
  const world = await startWorld({ release: 'installable', vendorArgs: ['--throttle', '12000'] });
  t.after(() => world.close());
  const { session, folders } = world;
  const { release } = await (await fetch(`${world.serviceUrl}/api/manager/latest?platform=windows-x64`)).json();

  await signIn(session);
  const updating = await waitForScreen(session, (shown) => shown.overlay !== null, 'the update overlay');
  assert.match(
    updating.overlay.text,
    /^Updating Download Manager\nInstalling v0\.4\.0\. The app will restart automatically\./,
  );
  assert.equal(updating.banner, null);
  await world.screenshot('09-update-overlay');

  assert.equal(await world.managerExit(), 0);
  const installer = join(folders.cache, 'update', installerName);
  assert.deepEqual(await world.openedTargets(), [installer]);
  assert.deepEqual(await listFolder(join(folders.cache, 'update')), [installerName]);
  assert.equal(await sha256Of(installer), release.sha256);

  const log = await readText(folders.log);
  for (const line of [
    `[app_lib::commands][INFO] [ui] runAutoInstall: start version=0.4.0 url=${release.downloadUrl}`,
    `[app_lib::commands][INFO] install_manager_update: start url=${release.downloadUrl} sha=${release.sha256} filename=${installerName}`,
    `[app_lib::commands][INFO] install_manager_update: writing update to ${installer}`,
    `[app_lib::commands][INFO] install_manager_update: file written and verified (${release.size} bytes)`,
  ]) {
    assert.ok(log.includes(line), `log line: ${line}`);
  }
});

test('self-update: a release without a digest is only offered, and "Download" opens its page', async (t) => {
  const world = await startWorld({ release: 'nodigest' });
  t.after(() => world.close());
  const { session, folders } = world;
  const { release } = await (await fetch(`${world.serviceUrl}/api/manager/latest?platform=windows-x64`)).json();

  await signIn(session);
  const offered = await waitForScreen(session, (shown) => shown.banner !== null, 'the update banner');
  assert.match(offered.banner.text, /^Download Manager v0\.4\.0 is available\n/);
  assert.ok(offered.banner.text.includes(release.releaseNotes));
  assert.deepEqual(
    offered.banner.buttons.map((button) => button.text),
    ['Download', '✕'],
  );
  assert.equal(offered.overlay, null);
  await world.screenshot('09-update-banner');

  await session.click(await session.button('Download'));
  await session.waitFor(async () => (await world.openedTargets()).length > 0, 'the page to be opened');
  assert.deepEqual(await world.openedTargets(), [release.downloadUrl]);

  // Nothing was downloaded, and the program is still there.
  assert.equal(await exists(join(folders.cache, 'update')), false);
  assert.equal((await snapshot(session)).banner.buttons[0].text, 'Download');
  assert.ok(!(await readText(folders.log)).includes('install_manager_update'));
});
