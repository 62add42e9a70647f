// What every end-to-end scenario needs: a virtual display, the demo vendor
// service, a sandbox for the program's folders, WebKitWebDriver, and a
// recording stand-in for xdg-open. The pieces are exported on their own too,
// for the headless tour and the start-up benchmark.

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import os, { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = join(here, '..', '..');
export const buildDir = process.env.BRINMOOR_BUILD_DIR ?? join(repoRoot, 'build');
const managerBinary = join(buildDir, 'brinmoor-manager-e2e');
const vendorBinary = join(buildDir, 'brinmoor-vendor');
const servicePort = Number(process.env.BRINMOOR_E2E_PORT ?? 18787);
const screenshotDir = join(repoRoot, 'out', 'e2e');

/** The version of the manager in the build folder, as CMake wrote it. */
export const managerVersion = readFileSync(join(buildDir, 'version.txt'), 'utf8').trim();

export const demoAccount = { email: 'demo@brinmoor.example', password: 'brinmoor-demo' };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Whatever is still running when this process exits, however it exits, is
// ended with it: a crashed scenario must not leave displays and drivers behind.
const running = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});
for (const signal of ['SIGINT', 'SIGTERM'])
  process.once(signal, () => process.exit(128 + os.constants.signals[signal]));

/**
 * Starts a program and resolves once a line of its output matches `ready`
 * (at once when `ready` is null). Everything it prints is appended to
 * `output.text`, so a failing scenario can show it.
 */
export function startProcess(command, args, { env, ready, timeoutMs = 60000, output = { text: '' } }) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    running.add(child);
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${command} did not get ready:\n${output.text}`));
    }, timeoutMs);
    const onData = (chunk) => {
      output.text += chunk;
      const match = ready && output.text.match(ready);
      if (match) {
        clearTimeout(timer);
        ready = null;
        resolve({ child, match, output });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on('exit', (code) => {
      running.delete(child);
      clearTimeout(timer);
      if (ready) reject(new Error(`${command} exited with ${code}:\n${output.text}`));
    });
    if (!ready) {
      clearTimeout(timer);
      resolve({ child, match: null, output });
    }
  });
}

/** Stops the given children, newest first: politely, then for good. */
export async function stopAll(children) {
  const running = children.filter((child) => child.exitCode === null && child.signalCode === null);
  const exited = running.map((child) => new Promise((resolve) => child.once('exit', resolve)));
  for (const child of [...running].reverse()) child.kill('SIGTERM');
  await Promise.race([Promise.all(exited), sleep(2000)]);
  for (const child of running) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

export async function startXvfb() {
  const xvfb = await startProcess('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    env: process.env,
    ready: /^(\d+)\s*$/m,
  });
  return { child: xvfb.child, display: `:${xvfb.match[1]}` };
}

async function startVendor({ port, dataDir, args = [], env = process.env }) {
  const output = { text: '' };
  const vendor = await startProcess(
    vendorBinary,
    ['--port', String(port), '--data', dataDir, '--big-package-mb', '8', ...args],
    { env, ready: /listening on (\S+)/, output },
  );
  return { child: vendor.child, url: vendor.match[1], output };
}

export async function startDriver(env) {
  const port = await freePort();
  const output = { text: '' };
  const driver = await startProcess('WebKitWebDriver', [`--port=${port}`], { env, ready: null, output });
  const url = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      if ((await fetch(`${url}/status`)).ok) return { child: driver.child, url, output };
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  driver.child.kill('SIGKILL');
  throw new Error(`WebKitWebDriver did not start:\n${output.text}`);
}

/**
 * A stand-in for the program that runs it and writes its process id and,
 * once it has ended, its exit status beside it: the driver is the program's
 * parent, so the status is not ours to wait for otherwise.
 */
async function writeRecordingLauncher(folder, binary) {
  const launcher = join(folder, 'manager-launcher');
  const pidFile = join(folder, 'manager.pid');
  const statusFile = join(folder, 'manager.status');
  await writeFile(
    launcher,
    [
      '#!/bin/sh',
      `"${binary}" "$@" &`,
      'pid=$!',
      `echo "$pid" > '${pidFile}'`,
      'trap \'kill -TERM "$pid" 2>/dev/null\' TERM INT HUP',
      // A trapped signal interrupts wait; wait again until the program is gone.
      'while :; do wait "$pid"; status=$?; kill -0 "$pid" 2>/dev/null || break; done',
      `echo "$status" > '${statusFile}'`,
      '',
    ].join('\n'),
  );
  await chmod(launcher, 0o755);
  return { launcher, pidFile, statusFile };
}

/** The recording stand-in for xdg-open: what the program opens is listed, not opened. */
async function writeOpenRecorder(binFolder, listFile) {
  const recorder = join(binFolder, 'xdg-open');
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${listFile}'\n`);
  await chmod(recorder, 0o755);
}

/**
 * The variables that put every folder the program touches inside `root`,
 * from tools/sandbox/sandbox-env (which makes the folders), the one source
 * of the sandbox for the shell scripts and tests too.
 */
export function sandboxEnv(root) {
  const lines = execFileSync(join(repoRoot, 'tools', 'sandbox', 'sandbox-env'), [root], { encoding: 'utf8' });
  return Object.fromEntries(
    lines
      .split('\n')
      .filter(Boolean)
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
  );
}

/** A request to the demo vendor service's test endpoint `/__control/PATH`; GET without a body. */
export async function controlRequest(serviceUrl, path, body) {
  const response = await fetch(`${serviceUrl}/__control/${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${path} answered ${response.status}: ${await response.text()}`);
  return response.json();
}

/**
 * One scenario's world. Options: tokenTtl (seconds), release (none |
 * installable | nodigest | fallback), vendorArgs.
 */
export async function startWorld(options = {}) {
  const root = await mkdtemp(join(tmpdir(), 'brinmoor-e2e-'));
  const sandbox = sandboxEnv(root);
  const folders = {
    root,
    appData: sandbox.APPDATA,
    localAppData: sandbox.LOCALAPPDATA,
    programFiles: sandbox.ProgramFiles,
    temp: sandbox.TMPDIR,
    home: sandbox.HOME,
    vendorData: join(root, 'vendor'),
    bin: join(root, 'bin'),
  };
  for (const folder of [folders.vendorData, folders.bin]) await mkdir(folder, { recursive: true, mode: 0o700 });
  folders.opened = join(root, 'opened.txt');
  folders.vst3 = join(folders.programFiles, 'Common Files', 'VST3');
  folders.managerData = join(folders.appData, 'BrinmoorAudio', 'Manager');
  folders.cache = join(folders.temp, 'brinmoor-manager');
  folders.log = join(folders.localAppData, 'com.brinmooraudio.manager', 'logs', 'manager.log');

  await writeOpenRecorder(folders.bin, folders.opened);
  const recording = await writeRecordingLauncher(folders.bin, managerBinary);

  const processes = [];
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    await stopAll(processes);
  };

  try {
    const xvfb = await startXvfb();
    processes.push(xvfb.child);

    const vendorArgs = [];
    if (options.tokenTtl) vendorArgs.push('--token-ttl', String(options.tokenTtl));
    if (options.release) vendorArgs.push('--release', options.release);
    vendorArgs.push(...(options.vendorArgs ?? []));
    const vendor = await startVendor({ port: servicePort, dataDir: folders.vendorData, args: vendorArgs });
    processes.push(vendor.child);

    const driver = await startDriver({
      ...process.env,
      ...sandbox,
      DISPLAY: xvfb.display,
      PATH: `${folders.bin}:${process.env.PATH}`,
    });
    processes.push(driver.child);

    const session = await Session.start(driver.url, recording.launcher);
    const managerPid = Number((await readFile(recording.pidFile, 'utf8')).trim());

    const world = {
      folders,
      session,
      serviceUrl: vendor.url,
      managerPid,
      control: (path, body) => controlRequest(vendor.url, path, body),
      async screenshot(name) {
        await mkdir(screenshotDir, { recursive: true });
        await writeFile(join(screenshotDir, `${name}.png`), await session.screenshot());
      },
      async openedTargets() {
        return (await readFile(folders.opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
      },
      /** The program's exit status once it has ended by itself; rejects after `timeoutMs`. */
      async managerExit(timeoutMs = 20000) {
        const deadline = Date.now() + timeoutMs;
        while (Date.now() < deadline) {
          const status = await readFile(recording.statusFile, 'utf8').catch(() => '');
          if (status.trim() !== '') return Number(status.trim());
          await sleep(100);
        }
        throw new Error('the program did not end');
      },
      /** Ends the session, the program and every process of the world; the sandbox stays until close(). */
      async stop() {
        if (stopped) return;
        await session.end();
        await waitForExit(managerPid);
        await stop();
      },
      async close() {
        await world.stop();
        await removeSandbox(root);
      },
    };
    return world;
  } catch (error) {
    await stop();
    await removeSandbox(root);
    throw error;
  }
}

// The web view's own processes may still be writing their caches for a
// moment after the program ended, so a folder can refill while it is removed.
function removeSandbox(root) {
  return rm(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

export function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Waits for the program to end with its session; ends it after a grace period. */
async function waitForExit(pid, graceMs = 5000) {
  const deadline = Date.now() + graceMs;
  while (isRunning(pid) && Date.now() < deadline) await sleep(50);
  if (isRunning(pid)) process.kill(pid, 'SIGKILL');
  while (isRunning(pid)) await sleep(50);
}

/** Signs in through the real sign-in screen. */
export async function signIn(session, account = demoAccount) {
  await session.type(await session.element('input[type="email"]'), account.email);
  await session.type(await session.element('input[type="password"]'), account.password);
  await session.click(await session.element('button[type="submit"]'));
}
