// The demo vendor service's statements, through the page, to a fake host that
// checks them with the demo public keys as the host of a keyed build does:
// the page passes each on unchanged, and the row shows each refusal.
import { createHash, createPublicKey, verify } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { HostFailure, signIn, pageStackPerFile, type HostHandler, type WireArgs } from './harness';

const pages = pageStackPerFile();

const keyFolder = path.resolve(import.meta.dirname, '../../resources/release-keys');
/** A key file's base64 key (its first line that is no comment) as a Node public key. */
function publicKey(name: string) {
  const base64 = readFileSync(path.join(keyFolder, name), 'utf8')
    .split('\n')
    .find((line) => line !== '' && !line.startsWith('#'));
  // The DER prefix of an Ed25519 SubjectPublicKeyInfo, then the raw 32 bytes.
  const der = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), Buffer.from(base64 ?? '', 'base64')]);
  return createPublicKey({ key: der, format: 'der', type: 'spki' });
}
const buildKeys = [publicKey('demo-signing.public'), publicKey('demo-recovery.public')];

/** The refusals of the host's check before any download, with its messages. */
const checkingHost: HostHandler<'download_and_install_plugin'> = async (
  args: WireArgs<'download_and_install_plugin'>,
) => {
  const { statement, signature } = args;
  if (typeof statement !== 'string' || typeof signature !== 'string')
    throw new HostFailure('package is not signed: no release statement came with it');
  const signed = buildKeys.some((key) => verify(null, Buffer.from(statement), key, Buffer.from(signature, 'base64')));
  if (!signed) throw new HostFailure('package is not signed by a Brinmoor Audio release key');
  const stated = JSON.parse(statement) as { sha256: string; product: string; kind: string };
  if (stated.sha256 !== String(args.expectedSha256).toLowerCase())
    throw new HostFailure(
      'release statement does not match this package: its SHA-256 differs from the one to download',
    );
  const bytes = Buffer.from(await (await fetch(String(args.url))).arrayBuffer());
  expect(createHash('sha256').update(bytes).digest('hex')).toBe(stated.sha256);
  return { mode: 'installed', downloaded_path: 'C:\\Temp\\p.zip', installed_paths: ['C:\\VST3\\Aurora Reverb.vst3'] };
};

describe('signed releases', () => {
  it.each([
    { mode: 'missing', shown: 'package is not signed: no release statement came with it' },
    { mode: 'wrong', shown: 'package is not signed by a Brinmoor Audio release key' },
    { mode: 'foreign', shown: 'package is not signed by a Brinmoor Audio release key' },
    {
      mode: 'mismatch',
      shown: 'release statement does not match this package: its SHA-256 differs from the one to download',
    },
    { mode: 'signed', shown: 'Installed → C:\\VST3\\Aurora Reverb.vst3' },
  ])('a $mode statement of the service ends in the row as $shown', async ({ mode, shown }) => {
    await pages.stack.vendor.control('reset');
    await pages.stack.vendor.control('statements', { mode });
    const { page, host } = await pages.open({
      download_and_install_plugin: checkingHost,
      upsert_installed_plugin: () => null,
    });
    await signIn(page);
    const row = page.getByRole('article', { name: 'Aurora Reverb' });
    await row.getByRole('button', { name: 'Install' }).click();
    await row.getByText(shown).waitFor();

    const [args] = host.argsOf('download_and_install_plugin');
    expect(typeof args?.statement === 'string').toBe(mode !== 'missing');
    expect(typeof args?.signature === 'string').toBe(mode !== 'missing');
    expect(host.calls.some((call) => call.command === 'upsert_installed_plugin')).toBe(mode === 'signed');
  });
});
