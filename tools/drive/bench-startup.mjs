// Start-up and memory of the manager against the least a WebKitGTK 4.1
// program does to show a page (minimal-webview.c, built here into out/bench/).
//
//   [BRINMOOR_BUILD_DIR=DIR] node tools/drive/bench-startup.mjs [--runs N]
//
// DIR is the build folder of an automation build (default build/).
//
// Start-up: from starting the process to the page's first report. For the
// manager that is the interface's "[ui] interface loaded version=<version>" log
// line on standard output: the page has run its script, had
// get_manager_version answered through the bridge and sent frontend_log
// back. (This WebKit keeps no paint timing entries.) For the reference
// it is "first script ran", printed when its page's script message arrives.
// The programs run in alternation under one virtual display, after one
// unmeasured run of each; the medians are compared.
//
// Memory: proportional set size (PSS) summed over the process and all its
// descendants (the web and network processes, the sandbox helpers): the
// manager after sign-in with the library shown (driven by WebKitWebDriver,
// so it runs with --automation), the reference after its page has loaded.
//
// Writes the figures to out/bench/startup.json as well.

import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs, promisify } from 'node:util';
import { waitForLibrary, waitForScreen } from './pages.mjs';
import {
  buildDir,
  managerVersion,
  repoRoot,
  sandboxEnv,
  signIn,
  sleep,
  startProcess,
  startWorld,
  startXvfb,
  stopAll,
} from './world.mjs';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '7' } },
});
const runs = Number(options.runs);
if (!Number.isInteger(runs) || runs < 5) throw new Error('--runs must be 5 or more');
const benchDir = join(repoRoot, 'out', 'bench');
const targets = { startup: 1.15, memory: 1.2 };
const settleMs = 2000;

async function buildReference() {
  const source = join(repoRoot, 'tools', 'drive', 'minimal-webview.c');
  const binary = join(benchDir, 'minimal-webview');
  const built = await stat(binary).catch(() => null);
  if (built && built.mtimeMs >= (await stat(source)).mtimeMs) return binary;
  await mkdir(benchDir, { recursive: true });
  const flags = (await promisify(execFile)('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'])).stdout;
  await promisify(execFile)('cc', ['-O2', '-o', binary, source, ...flags.trim().split(/\s+/)]);
  return binary;
}

/** A sandbox of folders, so nothing of the user's is read or written. */
function programEnv(root, display) {
  return { ...process.env, ...sandboxEnv(root), DISPLAY: display };
}

/** Milliseconds from starting `command` to the line that says its page is up. */
async function timeToReady(command, args, env, ready) {
  const started = performance.now();
  const { child } = await startProcess(command, args, { env, ready, timeoutMs: 60000 });
  const elapsed = performance.now() - started;
  await stopAll([child]);
  await sleep(300); // let its web processes go before the next start
  return elapsed;
}

async function processTree(rootPid) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => null);
    if (stat) parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
  }
  const tree = [rootPid];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

/** PSS in MiB over the process and all its descendants. */
async function treePssMiB(rootPid) {
  let kib = 0;
  for (const pid of await processTree(rootPid)) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
    kib += Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
  }
  return kib / 1024;
}

/** The manager's memory on its sign-in screen, and after sign-in with the library shown. */
async function managerMemory() {
  const world = await startWorld();
  try {
    await waitForScreen(world.session, (shown) => shown.signIn, 'the sign-in screen');
    await sleep(settleMs);
    const signInScreen = await treePssMiB(world.managerPid);
    await signIn(world.session);
    await waitForLibrary(world.session);
    await sleep(settleMs);
    return { signInScreen, signedIn: await treePssMiB(world.managerPid) };
  } finally {
    await world.close();
  }
}

async function referenceMemory(reference, env) {
  const { child } = await startProcess(reference, [], { env, ready: /first script ran/ });
  try {
    await sleep(settleMs);
    return await treePssMiB(child.pid);
  } finally {
    await stopAll([child]);
    await sleep(300);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const fixed = (value, digits = 0) => value.toFixed(digits);

const reference = await buildReference();
const manager = join(buildDir, 'brinmoor-manager');
const root = await mkdtemp(join(tmpdir(), 'brinmoor-bench-'));
const xvfb = await startXvfb();
try {
  const managerEnv = programEnv(join(root, 'manager'), xvfb.display);
  const referenceEnv = programEnv(join(root, 'reference'), xvfb.display);
  const programs = {
    manager: () =>
      timeToReady(
        manager,
        [],
        managerEnv,
        new RegExp(`\\[ui\\] interface loaded version=${managerVersion.replaceAll('.', '\\.')}`),
      ),
    reference: () => timeToReady(reference, [], referenceEnv, /first script ran/),
    referenceSandboxed: () => timeToReady(reference, ['--sandbox'], referenceEnv, /first script ran/),
  };
  const startup = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
  for (const measure of Object.values(programs)) await measure(); // warm-up, not counted
  for (let run = 0; run < runs; run += 1) {
    for (const [name, measure] of Object.entries(programs)) startup[name].push(await measure());
  }

  const memory = { manager: [], managerSignInScreen: [], reference: [] };
  for (let run = 0; run < 3; run += 1) {
    const { signInScreen, signedIn } = await managerMemory();
    memory.manager.push(signedIn);
    memory.managerSignInScreen.push(signInScreen);
    memory.reference.push(await referenceMemory(reference, referenceEnv));
  }

  const figures = {
    runs,
    startupMs: Object.fromEntries(Object.entries(startup).map(([name, values]) => [name, median(values)])),
    startupSamplesMs: startup,
    pssMiB: Object.fromEntries(Object.entries(memory).map(([name, values]) => [name, median(values)])),
    pssSamplesMiB: memory,
  };
  figures.startupRatio = figures.startupMs.manager / figures.startupMs.reference;
  figures.startupRatioSandboxed = figures.startupMs.manager / figures.startupMs.referenceSandboxed;
  figures.memoryRatio = figures.pssMiB.manager / figures.pssMiB.reference;
  await mkdir(benchDir, { recursive: true });
  await writeFile(join(benchDir, 'startup.json'), `${JSON.stringify(figures, null, 2)}\n`);

  const verdict = (ratio, target) => (ratio <= target ? `within ${target}` : `OVER the target ${target}`);
  console.log(`Start-up to the page's first report, median of ${runs} runs in alternation:`);
  console.log(`  manager                      ${fixed(figures.startupMs.manager)} ms`);
  console.log(`  minimal WebKitGTK program    ${fixed(figures.startupMs.reference)} ms`);
  console.log(`  same, sandboxed web process  ${fixed(figures.startupMs.referenceSandboxed)} ms`);
  console.log(
    `  ratio ${fixed(figures.startupRatio, 2)} (${verdict(figures.startupRatio, targets.startup)}); ` +
      `against the sandboxed reference ${fixed(figures.startupRatioSandboxed, 2)}`,
  );
  console.log('Memory (PSS over the process tree), median of 3:');
  console.log(`  manager, signed in, library shown   ${fixed(figures.pssMiB.manager, 1)} MiB`);
  console.log(`  manager, on its sign-in screen      ${fixed(figures.pssMiB.managerSignInScreen, 1)} MiB`);
  console.log(`  minimal program, page loaded        ${fixed(figures.pssMiB.reference, 1)} MiB`);
  console.log(`  ratio ${fixed(figures.memoryRatio, 2)} (${verdict(figures.memoryRatio, targets.memory)})`);
  console.log(`Figures: ${join(benchDir, 'startup.json')}`);
} finally {
  await stopAll([xvfb.child]);
  await rm(root, { recursive: true, force: true });
}
