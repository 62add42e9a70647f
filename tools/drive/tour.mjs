// The headless tour: drives the manager under a virtual display against the
// vendor service that is already running, signs in with the demo account,
// runs Install All, visits every section and keeps a screenshot of each.
//
//   node tools/drive/tour.mjs PROGRAM OUTPUT_FOLDER
//
// The program must be an automation build. Its folders come from the
// environment (APPDATA, ProgramFiles, TMPDIR, HOME, ...), as scripts/run sets them.

import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { goTo, headerButton, snapshot, waitForLibrary, waitForScreen } from './pages.mjs';
import { Session } from './webdriver.mjs';
import { demoAccount, signIn, startDriver, startXvfb, stopAll } from './world.mjs';

const [program, outArgument] = process.argv.slice(2);
if (!program || !outArgument) {
  console.error('usage: node tools/drive/tour.mjs PROGRAM OUTPUT_FOLDER');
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
