// What every end-to-end scenario needs: a virtual display, the demo vendor
// service, a sandbox for the program's folders, WebKitWebDriver, and a
// recording stand-in for xdg-open.

import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Session } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = join(here, '..', '..');
const buildDir = process.env.BRINMOOR_BUILD_DIR ?? join(repoRoot, 'build');
export const managerBinary = join(buildDir, 'brinmoor-manager-e2e');
const vendorBinary = join(buildDir, 'brinmoor-vendor');
export const servicePort = Number(process.env.BRINMOOR_E2E_PORT ?? 18787);
export const screenshotDir = join(repoRoot, 'out', 'e2e');

export const demoAccount = { email: 'demo@brinmoor.example', password: 'brinmoor-demo' };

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

/** Starts a program and resolves once a line of its output matches `ready`. */
function startProcess(command, args, { env, ready, timeoutMs = 60000, log }) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${command} did not get ready:\n${output}`));
    }, timeoutMs);
    const onData = (chunk) => {
      output += chunk;
      if (log) log.push(chunk.toString());
      const match = ready && output.match(ready);
      if (match) {
        clearTimeout(timer);
        ready = null;
        resolve({ child, match });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (ready) reject(new Error(`${command} exited with ${code}:\n${output}`));
    });
    if (!ready) {
      clearTimeout(timer);
      resolve({ child, match: null });
    }
  });
}

/**
 * One scenario's world. Options: tokenTtl (seconds), release (none |
 * installable | nodigest | fallback), vendorArgs.
 */
export async function startWorld(options = {}) {
  const root = await mkdtemp(join(tmpdir(), 'brinmoor-e2e-'));
  const folders = {
    root,
    appData: join(root, 'AppData', 'Roaming'),
    localAppData: join(root, 'AppData', 'Local'),
    programFiles: join(root, 'Program Files'),
    temp: join(root, 'Temp'),
    home: join(root, 'home'),
    vendorData: join(root, 'vendor'),
    bin: join(root, 'bin'),
    opened: join(root, 'opened.txt'),
  };
  for (const folder of Object.values(folders)) {
    if (!folder.endsWith('.txt')) await mkdir(folder, { recursive: true, mode: 0o700 });
  }
  folders.vst3 = join(folders.programFiles, 'Common Files', 'VST3');
  folders.managerData = join(folders.appData, 'BrinmoorAudio', 'Manager');
  folders.log = join(folders.localAppData, 'com.brinmooraudio.manager', 'logs', 'manager.log');

  // Whatever the program opens with the default handler is recorded, not opened.
  const recorder = join(folders.bin, 'xdg-open');
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${folders.opened}'\n`);
  await chmod(recorder, 0o755);

  const processes = [];
  const stop = async () => {
    for (const child of processes.reverse()) child.kill('SIGTERM');
    await new Promise((resolve) => setTimeout(resolve, 200));
    for (const child of processes) if (child.exitCode === null) child.kill('SIGKILL');
  };

  try {
    const xvfb = await startProcess('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      env: process.env,
      ready: /^(\d+)\s*$/m,
    });
    processes.push(xvfb.child);
    const display = `:${xvfb.match[1]}`;

    const vendorArgs = ['--port', String(servicePort), '--data', folders.vendorData, '--big-package-mb', '8'];
    if (options.tokenTtl) vendorArgs.push('--token-ttl', String(options.tokenTtl));
    if (options.release) vendorArgs.push('--release', options.release);
    vendorArgs.push(...(options.vendorArgs ?? []));
    const vendor = await startProcess(vendorBinary, vendorArgs, { env: process.env, ready: /listening on (\S+)/ });
    processes.push(vendor.child);

    const env = {
      ...process.env,
      DISPLAY: display,
      PATH: `${folders.bin}:${process.env.PATH}`,
      APPDATA: folders.appData,
      LOCALAPPDATA: folders.localAppData,
      XDG_DATA_HOME: folders.localAppData,
      ProgramFiles: folders.programFiles,
      TMPDIR: folders.temp,
      HOME: folders.home,
      XDG_CACHE_HOME: join(folders.home, '.cache'),
      XDG_CONFIG_HOME: join(folders.home, '.config'),
    };
    const driverPort = await freePort();
    const driver = await startProcess('WebKitWebDriver', [`--port=${driverPort}`], { env, ready: null });
    processes.push(driver.child);
    const driverUrl = `http://127.0.0.1:${driverPort}`;
    await waitForDriver(driverUrl);

    const session = await Session.start(driverUrl, managerBinary);
    return {
      folders,
      session,
      serviceUrl: vendor.match[1],
      control: (path, body) => controlRequest(vendor.match[1], path, body),
      async screenshot(name) {
        await mkdir(screenshotDir, { recursive: true });
        await writeFile(join(screenshotDir, `${name}.png`), await session.screenshot());
      },
      async openedTargets() {
        return (await readFile(folders.opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
      },
      async close() {
        await session.end();
        await stop();
        await rm(root, { recursive: true, force: true });
      },
      processes,
    };
  } catch (error) {
    await stop();
    await rm(root, { recursive: true, force: true });
    throw error;
  }
}

async function waitForDriver(url) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

async function controlRequest(serviceUrl, path, body) {
  const response = await fetch(`${serviceUrl}/__control/${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`control ${path} answered ${response.status}: ${await response.text()}`);
  return response.json();
}

/** Signs in through the real sign-in screen. */
export async function signIn(session, account = demoAccount) {
  await session.type(await session.element('input[type="email"]'), account.email);
  await session.type(await session.element('input[type="password"]'), account.password);
  await session.click(await session.element('button[type="submit"]'));
}
