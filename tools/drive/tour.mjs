// The headless tour: drives the manager under a virtual display against the
// vendor service that is already running, signs in with the demo account,
// runs Install All, updates one plug-in and rolls it back, repairs it after a
// file of it is deleted, visits every section and keeps a screenshot of each.
//
//   node tools/drive/tour.mjs PROGRAM OUTPUT_FOLDER SERVICE_URL
//
// The program must be an automation build. Its folders come from the
// environment (APPDATA, ProgramFiles, TMPDIR, HOME, ...), as scripts/run sets them.

import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { goTo, headerButton, rowButton, snapshot, waitForLibrary, waitForScreen } from './pages.mjs';
import { Session } from './webdriver.mjs';
import { controlRequest, demoAccount, signIn, startDriver, startXvfb, stopAll } from './world.mjs';

const [program, outArgument, serviceUrl] = process.argv.slice(2);
if (!program || !outArgument || !serviceUrl) {
  console.error('usage: node tools/drive/tour.mjs PROGRAM OUTPUT_FOLDER SERVICE_URL');
  process.exit(2);
}
const outFolder = resolve(outArgument);
const vst3Folder = join(process.env.ProgramFiles, 'Common Files', 'VST3');
const manifestFile = join(process.env.APPDATA, 'BrinmoorAudio', 'Manager', 'installed.json');

const children = [];
const shots = [];
let session;

async function screenshot(name) {
  const path = join(outFolder, `${String(shots.length + 1).padStart(2, '0')}-${name}.png`);
  await writeFile(path, await session.screenshot());
  shots.push(path);
}

async function installAll() {
  const shown = await snapshot(session);
  const button = shown.headerButtons[0];
  if (!button.enabled) {
    console.log('Install All: nothing pending, every plug-in with a release is installed already');
    return;
  }
  console.log(`${button.text}: started`);
  await session.click(await headerButton(session, 'Install All'));
  const done = await waitForScreen(
    session,
    (now) => /^(All \d+ installed ✓|Done — .*)$/.test(now.subtitle ?? ''),
    'the end of Install All',
    300000,
  );
  console.log(`Install All: ${done.subtitle}`);
}

/** The next patch release of a version ("1.4.2" → "1.4.3"). */
function nextPatch(version) {
  const [major = 0, minor = 0, patch = 0] = version.split('.').map(Number);
  return `${major}.${minor}.${patch + 1}`;
}

// One plug-in updated (a newer release published on the demo service when
// none is offered), rolled back and held; then a file of it deleted by hand,
// found by the check after the next load, and repaired.
async function rollbackAndRepair() {
  const name = 'Aurora Reverb';
  const row = (shown) => shown.rows[name];
  const before = await snapshot(session);
  if (row(before)?.badge === 'Held') {
    await session.click(await rowButton(session, name, 'Release Hold'));
  } else if (row(before)?.badge !== 'Update Available') {
    const installed = row(before)?.version?.match(/^v(\S+)/)?.[1];
    if (!installed) {
      console.log(`Rollback: ${name} is not installed`);
      return;
    }
    await controlRequest(serviceUrl, 'publish', { slug: 'aurora-reverb', version: nextPatch(installed) });
    await session.click(await headerButton(session, '↺ Refresh'));
  }
  await waitForScreen(session, (shown) => row(shown).badge === 'Update Available', `an update of ${name}`);
  await session.click(await rowButton(session, name, 'Update'));
  const updated = await waitForScreen(
    session,
    (shown) => row(shown).buttons.some((button) => button.text.startsWith('Roll back to ')),
    `${name} updated with its previous version kept`,
  );
  const rollBack = row(updated).buttons.find((button) => button.text.startsWith('Roll back to ')).text;
  console.log(`${name}: ${row(updated).version}; offers "${rollBack}"`);
  await screenshot('rollback-offered');
  await session.click(await rowButton(session, name, rollBack));
  const held = await waitForScreen(session, (shown) => row(shown).badge === 'Held', `${name} held`);
  console.log(`${name}: ${row(held).note}; ${row(held).version}`);
  await screenshot('rolled-back-held');

  const file = join(vst3Folder, 'Aurora Reverb.vst3', 'Contents', 'Resources', 'moduleinfo.json');
  await rm(file, { force: true });
  console.log(`Deleted ${file}`);
  await session.execute('location.reload(); return true;');
  await waitForScreen(session, (shown) => shown.signIn, 'the sign-in screen after the reload');
  await signIn(session, demoAccount);
  await waitForScreen(session, (shown) => row(shown)?.badge === 'Damaged', `${name} found damaged`);
  await screenshot('damaged');
  await session.click(await rowButton(session, name, 'Repair'));
  const repaired = await waitForScreen(
    session,
    (shown) => row(shown).note?.startsWith('Installed → ') ?? false,
    `${name} repaired`,
  );
  console.log(`${name}: repaired, ${row(repaired).version}`);
  await screenshot('repaired');
}

async function tour() {
  await mkdir(outFolder, { recursive: true });
  for (const old of await readdir(outFolder)) if (old.endsWith('.png')) await rm(join(outFolder, old));

  const xvfb = await startXvfb();
  children.push(xvfb.child);
  const driver = await startDriver({ ...process.env, DISPLAY: xvfb.display });
  children.push(driver.child);
  try {
    session = await Session.start(driver.url, resolve(program));
  } catch (error) {
    throw new Error(`${error.message}\n(is ${program} an automation build? scripts/build configures build/ with it)`, {
      cause: error,
    });
  }

  await waitForScreen(session, (shown) => shown.signIn, 'the sign-in screen');
  await screenshot('sign-in');
  await signIn(session, demoAccount);
  await waitForLibrary(session);
  console.log(`Signed in as ${demoAccount.email}`);
  await screenshot('my-plugins');
  await installAll();
  await screenshot('my-plugins-after-install-all');
  await rollbackAndRepair();
  for (const [label, name] of [
    ['Browse All', 'browse-all'],
    ['Settings', 'settings'],
    ['Support', 'support'],
  ]) {
    await goTo(session, label);
    await screenshot(name);
    console.log(`Visited ${label}`);
  }
}

try {
  await tour();
  const bundles = (await readdir(vst3Folder).catch(() => [])).sort();
  console.log(`\nBundles in ${vst3Folder}:`);
  for (const bundle of bundles) console.log(`  ${bundle}`);
  if (bundles.length === 0) console.log('  (none)');
  console.log(`\nManifest ${manifestFile}:`);
  console.log(await readFile(manifestFile, 'utf8').catch(() => '(not written)'));
  console.log('\nScreenshots:');
  for (const shot of shots) console.log(`  ${shot}`);
} catch (error) {
  console.error(`The tour stopped: ${error.message}`);
  if (shots.length > 0) console.error(`Screenshots so far: ${shots.join(', ')}`);
  process.exitCode = 1;
} finally {
  await session?.end();
  await stopAll(children);
}
