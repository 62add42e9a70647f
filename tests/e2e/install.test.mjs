// One plug-in through its row: installed with progress, updated to a newer
// release, uninstalled; each step checked on screen and on disk.

import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { headerButton, rowButton, waitForLibrary, waitForScreen } from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { cachedPackage, exists, listFolder, moduleVersion, readManifest, readText, sha256Of } from './disk.mjs';

// The large package: the only one long enough for progress to show before its last message.
const name = 'Tidewater Strings';

describe('a plug-in from its row', () => {
  let world;
  let session;
  let folders;
  const bundle = () => join(folders.vst3, 'Tidewater Strings.vst3');
  const row = (shown) => shown.rows[name];

  before(async () => {
    world = await startWorld();
    ({ session, folders } = world);
    await signIn(session);
    await waitForLibrary(session);
  });
  after(() => world?.close());

  it('installs with progress, places the bundle, keeps the package and records it', async () => {
    // Slowed down so that the progress is on screen long enough to be seen.
    await world.control('throttle', { bytesPerSecond: 1000000 });
    await session.click(await rowButton(session, name, 'Install'));
    const during = await waitForScreen(
      session,
      (shown) => row(shown).progress > 0 && row(shown).progress < 100,
      'download progress in the row',
    );
    assert.match(row(during).note, /^Downloading… \(\d+(\.\d+)?%\)$/);
    assert.deepEqual(
      row(during).buttons.map((button) => [button.text, button.enabled]),
      [['Installing…', false]],
    );
    await world.screenshot('02-install-progress');
    await world.control('throttle', { bytesPerSecond: 0 });

    const done = await waitForScreen(session, (shown) => row(shown).badge === 'Installed', 'the installed row');
    assert.equal(row(done).note, `Installed → ${bundle()}`);
    assert.equal(row(done).version, 'v2.1.0 · Up to date');
    assert.equal(row(done).path, bundle());
    assert.equal(row(done).progress, null);
    assert.deepEqual(
      row(done).buttons.map((button) => button.text),
      ['Show Folder', 'Uninstall', 'Reinstall'],
    );
    assert.equal(done.headerButtons[0].text, 'Install All (6)');
    await world.screenshot('02-installed');

    // The bundle, in the sandbox VST3 folder.
    assert.deepEqual(await listFolder(folders.vst3), ['Tidewater Strings.vst3']);
    assert.deepEqual(await listFolder(join(bundle(), 'Contents')), ['Resources', 'x86_64-win']);
    assert.ok(await exists(join(bundle(), 'Contents', 'x86_64-win', 'Tidewater Strings.vst3')));
    assert.equal(await moduleVersion(bundle()), '2.1.0');

    // The package in the cache is byte for byte the one the service served.
    const requests = (await world.control('requests')).requests;
    const downloads = requests.filter(({ path }) => path.startsWith('/packages/'));
    assert.equal(downloads.length, 1);
    const served = Buffer.from(await (await fetch(`${world.serviceUrl}${downloads[0].path}`)).arrayBuffer());
    const packagePath = cachedPackage(folders, 'tidewater-strings', 'tidewater-strings-2.1.0-windows-x64.zip');
    assert.ok(served.equals(await readFile(packagePath)));

    // The record, in the file's own layout.
    const text = await readText(join(folders.managerData, 'installed.json'));
    const installedAt = text.match(/"installed_at": "([^"]*)"/)?.[1];
    assert.match(installedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(Math.abs(Date.now() - Date.parse(installedAt)) < 60000);
    assert.equal(
      text,
      [
        '[',
        '  {',
        '    "plugin_slug": "tidewater-strings",',
        '    "version": "2.1.0",',
        `    "installed_at": "${installedAt}",`,
        '    "install_paths": [',
        `      "${bundle()}"`,
        '    ],',
        `    "package_path": "${packagePath}",`,
        '    "beta_only": false',
        '  }',
        ']',
      ].join('\n'),
    );

    // Show Folder hands the bundle's folder to the file manager.
    await session.click(await rowButton(session, name, 'Show Folder'));
    await session.waitFor(async () => (await world.openedTargets()).includes(folders.vst3), 'the folder to be opened');
  });

  it('shows the newer release after Refresh, and Update replaces the bundle whole', async () => {
    // A file only the installed copy holds: a replaced bundle must not keep it.
    await writeFile(join(bundle(), 'Contents', 'left-by-2.1.0.txt'), 'old');
    const published = await world.control('publish', { slug: 'tidewater-strings', version: '2.1.1' });

    await session.click(await headerButton(session, '↺ Refresh'));
    const offered = await waitForScreen(
      session,
      (shown) => row(shown).badge === 'Update Available',
      'the update offered in the row',
    );
    assert.equal(row(offered).version, 'v2.1.0 → v2.1.1 available');
    assert.deepEqual(
      row(offered).buttons.map((button) => button.text),
      ['Show Folder', 'Uninstall', 'Update'],
    );
    assert.equal(offered.headerButtons[0].text, 'Install All (7)');
    await world.screenshot('03-update-available');

    await session.click(await rowButton(session, name, 'Update'));
    const updated = await waitForScreen(
      session,
      (shown) => row(shown).badge === 'Installed' && row(shown).note.startsWith('Installed → '),
      'the updated row',
    );
    assert.equal(row(updated).version, 'v2.1.1 · Up to date');
    assert.equal(row(updated).note, `Installed → ${bundle()}`);
    await world.screenshot('03-updated');

    // Only the new bundle: no staging or backup folder, nothing of the old copy.
    assert.deepEqual(await listFolder(folders.vst3), ['Tidewater Strings.vst3']);
    assert.equal(await exists(join(bundle(), 'Contents', 'left-by-2.1.0.txt')), false);
    assert.equal(await moduleVersion(bundle()), '2.1.1');

    const newPackage = cachedPackage(folders, 'tidewater-strings', 'tidewater-strings-2.1.1-windows-x64.zip');
    assert.equal(await sha256Of(newPackage), published.package.sha256);
    const [record, ...others] = await readManifest(folders.managerData);
    assert.deepEqual(others, []);
    assert.equal(record.version, '2.1.1');
    assert.deepEqual(record.install_paths, [bundle()]);
    assert.equal(record.package_path, newPackage);
  });

  it('uninstalls: the bundle and the package are gone, the record dropped, the row back to "Not Installed"', async () => {
    await session.click(await rowButton(session, name, 'Uninstall'));
    const removed = await waitForScreen(
      session,
      (shown) => row(shown).badge === 'Not Installed',
      'the uninstalled row',
    );
    assert.equal(row(removed).note, 'Uninstalled');
    assert.equal(row(removed).version, 'v2.1.1 available');
    assert.equal(row(removed).path, null);
    assert.deepEqual(
      row(removed).buttons.map((button) => button.text),
      ['Install'],
    );
    await world.screenshot('04-uninstalled');

    assert.deepEqual(await listFolder(folders.vst3), []);
    assert.equal(
      await exists(cachedPackage(folders, 'tidewater-strings', 'tidewater-strings-2.1.1-windows-x64.zip')),
      false,
    );
    assert.equal(await readText(join(folders.managerData, 'installed.json')), '[]');
  });
});
