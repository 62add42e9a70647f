// "Install All" over every pending plug-in, with one package arriving
// corrupted: the header counts the run through and names the failure, the
// bad package never reaches the disk, and a second run installs what is left.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import {
  headerButton,
  recordedSubtitles,
  recordSubtitles,
  waitForLibrary,
  waitForScreen,
} from '../../tools/drive/pages.mjs';
import { signIn, startWorld } from '../../tools/drive/world.mjs';
import { exists, listFolder, readManifest } from './disk.mjs';

const idle = '8 plugins in your library';
const oneFailed = 'Done — 6 installed, 1 failed. Aurora Reverb: file integrity check failed (SHA-256 mismatch)';
const counting = (total) => Array.from({ length: total }, (_, done) => `Installing ${done} of ${total}…`);

test('Install All: the header counts the run, a corrupted package fails alone, every bundle is placed', async (t) => {
  const world = await startWorld();
  t.after(() => world.close());
  const { session, folders } = world;
  await signIn(session);
  await waitForLibrary(session);

  // The first package served (Aurora Reverb's, first in the list) has one byte changed.
  await world.control('inject', { endpoint: 'package', corrupt: true });
  await recordSubtitles(session);
  await session.click(await headerButton(session, 'Install All (7)'));
  const ended = await waitForScreen(
    session,
    (shown) => shown.subtitle === oneFailed,
    'the end of the first run',
    60000,
  );
  assert.deepEqual(ended.headerButtons[0], { text: 'Install All (1)', enabled: true });
  assert.equal(ended.rows['Aurora Reverb'].badge, 'Not Installed');
  await world.screenshot('05-install-all-one-failed');
  const cleared = await waitForScreen(session, (shown) => shown.subtitle === idle, 'the status text to clear', 10000);
  // The failed row keeps its reason once the header's text has gone.
  assert.equal(cleared.rows['Aurora Reverb'].note, 'file integrity check failed (SHA-256 mismatch)');
  assert.equal(cleared.rows['Aurora Reverb'].noteIsError, true);
  assert.deepEqual(await recordedSubtitles(session), [idle, ...counting(7), oneFailed, idle]);

  // The corrupted package left nothing behind; the others are all placed.
  const cached = await listFolder(join(folders.cache, 'downloads'));
  assert.deepEqual(cached, [
    'cinder-saturator',
    'fenwick-tape-echo',
    'granite-chorus',
    'harrow-compressor',
    'lumen-eq',
    'tidewater-strings',
  ]);
  assert.equal((await listFolder(folders.vst3)).includes('Aurora Reverb.vst3'), false);

  await recordSubtitles(session);
  await session.click(await headerButton(session, 'Install All (1)'));
  const finished = await waitForScreen(session, (shown) => shown.subtitle === 'All 1 installed ✓', 'the second run');
  assert.deepEqual(finished.headerButtons[0], { text: 'Install All', enabled: false });
  for (const [name, row] of Object.entries(finished.rows)) {
    assert.equal(row.badge, name === 'Mosswood Synth' ? 'Not Installed' : 'Installed', name);
  }
  await world.screenshot('05-install-all-done');
  await waitForScreen(session, (shown) => shown.subtitle === idle, 'the status text to clear', 10000);
  assert.deepEqual(await recordedSubtitles(session), [idle, ...counting(1), 'All 1 installed ✓', idle]);

  // Every bundle sits directly in the VST3 folder, nested ones included, and
  // nothing from the macOS metadata folder.
  assert.deepEqual(await listFolder(folders.vst3), [
    'Aurora Reverb.vst3',
    'Cinder Saturator.vst3',
    'Fenwick Tape Echo.vst3',
    'Granite Chorus.vst3',
    'Harrow Compressor Mono.vst3',
    'Harrow Compressor.vst3',
    'Lumen EQ.vst3',
    'Tidewater Strings.vst3',
  ]);
  const records = await readManifest(folders.managerData);
  assert.deepEqual(
    records.map((record) => [record.plugin_slug, record.version, record.beta_only]),
    [
      ['harrow-compressor', '2.0.1', false],
      ['tidewater-strings', '2.1.0', false],
      ['fenwick-tape-echo', '1.0.7', false],
      ['lumen-eq', '3.1.0', false],
      ['granite-chorus-beta', '0.9.2', true],
      ['cinder-saturator', '1.2.0', false],
      ['aurora-reverb', '1.4.2', false],
    ],
  );
  const harrow = records[0];
  assert.deepEqual([...harrow.install_paths].sort(), [
    join(folders.vst3, 'Harrow Compressor Mono.vst3'),
    join(folders.vst3, 'Harrow Compressor.vst3'),
  ]);
  const granite = records[4];
  assert.deepEqual(granite.install_paths, [join(folders.vst3, 'Granite Chorus.vst3')]);
  assert.equal(
    granite.package_path,
    join(folders.cache, 'downloads', 'granite-chorus', 'granite-chorus-0.9.2-windows-x64.zip'),
  );
  for (const record of records) {
    assert.ok(await exists(record.package_path), record.package_path);
    for (const path of record.install_paths) assert.ok(await exists(path), path);
  }
});
