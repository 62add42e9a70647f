// tools/sandbox/sandbox-env: every folder the program reads or writes is a
// private folder inside the sandbox root, printed or handed to a command alike.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { test } from 'node:test';

const tool = join(import.meta.dirname, '..', '..', 'tools', 'sandbox', 'sandbox-env');
const programFolders = [
  'APPDATA',
  'LOCALAPPDATA',
  'XDG_DATA_HOME',
  'ProgramFiles',
  'TMPDIR',
  'HOME',
  'XDG_CACHE_HOME',
  'XDG_CONFIG_HOME',
];

async function withRoot(run) {
  const parent = await mkdtemp(join(tmpdir(), 'brinmoor-sandbox-env-'));
  try {
    await run(parent);
  } finally {
    await rm(parent, { recursive: true, force: true });
  }
}

function printed(root, options = {}) {
  const lines = execFileSync(tool, [root], { encoding: 'utf8', ...options })
    .split('\n')
    .filter(Boolean);
  return Object.fromEntries(lines.map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}

test('each folder variable names a private folder inside the root, which a root with a blank does not split', () =>
  withRoot(async (parent) => {
    const root = join(parent, 'with blank');
    const variables = printed(root);
    assert.deepEqual(Object.keys(variables).sort(), [...programFolders].sort());
    for (const [name, folder] of Object.entries(variables)) {
      const inside = relative(root, folder);
      assert.ok(inside !== '' && !inside.startsWith('..'), `${name}=${folder} is inside ${root}`);
      const info = await stat(folder);
      assert.ok(info.isDirectory(), `${name} exists`);
      assert.equal(info.mode & 0o777, 0o700, `${name} is private`);
    }
  }));

test('a relative root is made absolute', () =>
  withRoot(async (parent) => {
    for (const folder of Object.values(printed('sandbox', { cwd: parent }))) {
      assert.ok(folder.startsWith(join(parent, 'sandbox') + '/'), folder);
    }
  }));

test('a command runs with the same variables and its own exit status', () =>
  withRoot(async (parent) => {
    const root = join(parent, 'run');
    const expected = printed(root);
    const script = `printf '%s\\n' ${programFolders.map((name) => `"${name}=$${name}"`).join(' ')}; exit 7`;
    const run = spawnSync(tool, [root, 'sh', '-c', script], { encoding: 'utf8' });
    assert.equal(run.status, 7);
    assert.deepEqual(
      run.stdout.split('\n').filter(Boolean),
      programFolders.map((name) => `${name}=${expected[name]}`),
    );
  }));
