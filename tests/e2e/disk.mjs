// Reading what the program left on disk.

import { createHash } from 'node:crypto';
import { readdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

export async function exists(path) {
  return stat(path).then(
    () => true,
    () => false,
  );
}

export async function readText(path) {
  return readFile(path, 'utf8');
}

// The version a VST3 bundle's module information gives.
export async function moduleVersion(bundle) {
  return JSON.parse(await readText(join(bundle, 'Contents', 'Resources', 'moduleinfo.json'))).Version;
}

export async function listFolder(path) {
  return (await readdir(path)).sort();
}

export async function sha256Of(path) {
  return createHash('sha256')
    .update(await readFile(path))
    .digest('hex');
}

/** Reads installed.json and checks it is written in the manager's layout (two-space JSON, no final newline). */
export async function readManifest(managerData) {
  const text = await readText(join(managerData, 'installed.json'));
  const records = JSON.parse(text);
  if (text !== JSON.stringify(records, null, 2)) throw new Error(`installed.json is not in its layout:\n${text}`);
  return records;
}

/** Waits for a line containing `needle` in a file that another process is writing. */
export async function waitForLine(path, needle, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const text = await readText(path).catch(() => '');
    const line = text.split('\n').find((candidate) => candidate.includes(needle));
    if (line !== undefined) return line;
    if (Date.now() > deadline) throw new Error(`no line with "${needle}" in ${path}:\n${text}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** A plug-in's package as the manager keeps it in its download cache. */
export function cachedPackage(folders, hostSlug, fileName) {
  return join(folders.cache, 'downloads', hostSlug, fileName);
}
