// The host's command table and the interface's map of it (ui/bridge/commands.ts)
// name the same commands with the same argument keys in the same order.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

const uiDir = join(import.meta.dirname, '..', '..', 'ui');
const ts = createRequire(join(uiDir, 'package.json'))('typescript');

/** name → argument keys, from `brinmoor-invoke --list`. */
function hostTable() {
  const invoke = process.env.BRINMOOR_INVOKE;
  assert.ok(invoke, 'BRINMOOR_INVOKE names the brinmoor-invoke program');
  const lines = execFileSync(invoke, ['--list'], { encoding: 'utf8' }).split('\n').filter(Boolean);
  return new Map(
    lines.map((line) => {
      const [name, ...keys] = line.split(' ');
      return [name, keys];
    }),
  );
}

/** name → argument keys, from the `Commands` interface as the type checker sees it. */
function interfaceMap() {
  const file = join(uiDir, 'bridge', 'commands.ts');
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true, types: [] });
  const checker = program.getTypeChecker();
  const declaration = program
    .getSourceFile(file)
    .statements.find((node) => ts.isInterfaceDeclaration(node) && node.name.text === 'Commands');
  assert.ok(declaration, 'commands.ts declares the Commands interface');
  const map = new Map();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(declaration.name))) {
    const entry = checker.getTypeOfSymbolAtLocation(command, declaration);
    const args = checker.getTypeOfSymbolAtLocation(entry.getProperty('args'), declaration);
    map.set(
      command.name,
      checker.getPropertiesOfType(args).map((key) => key.name),
    );
  }
  assert.equal(map.size, declaration.members.length, 'every member of Commands was read');
  return map;
}

test('the interface maps exactly the host table: names, argument keys and their order', () => {
  const host = hostTable();
  const ui = interfaceMap();
  assert.ok(host.size >= 10, `the host lists its commands (got ${host.size})`);
  const sorted = (map) => Object.fromEntries([...map].sort(([a], [b]) => (a < b ? -1 : 1)));
  assert.deepEqual(sorted(ui), sorted(host));
});

test('rows with arguments are listed with their keys', () => {
  const host = hostTable();
  assert.deepEqual(host.get('download_and_install_plugin'), [
    'url',
    'expectedSha256',
    'filename',
    'pluginSlug',
    'onProgress',
    'statement',
    'signature',
  ]);
  assert.deepEqual(host.get('plugin:shell|open'), ['path', 'with']);
  assert.deepEqual(host.get('get_manager_version'), []);
});
