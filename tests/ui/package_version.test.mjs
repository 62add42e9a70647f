// The interface's package states the version the build gives the program:
// CMake's project version, as written to build/version.txt.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';

test('ui/package.json has the project version', async () => {
  const buildDir = process.env.BRINMOOR_BUILD_DIR;
  assert.ok(buildDir, 'BRINMOOR_BUILD_DIR names the build folder');
  const projectVersion = (await readFile(join(buildDir, 'version.txt'), 'utf8')).trim();
  assert.match(projectVersion, /^\d+\.\d+\.\d+$/);
  const packageFile = join(import.meta.dirname, '..', '..', 'ui', 'package.json');
  const { version } = JSON.parse(await readFile(packageFile, 'utf8'));
  assert.equal(version, projectVersion, 'change the version in CMakeLists.txt and ui/package.json together');
});
