import { afterEach, describe, expect, it, vi } from 'vitest';
import { installPlugin } from './installPlugin';
import { entry, outcome, product, session } from './testing/entries';
import { HostFailure, fakeHost, removeFakeHost, sendToChannel } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';

const digest = 'ab'.repeat(32);
const packageUrl = 'https://cdn.test/packages/p.zip';

afterEach(() => {
  removeFakeHost();
  removeFakeService();
  vi.useRealTimers();
});

function installingHost() {
  return fakeHost({
    download_and_install_plugin: () =>
      outcome(['C:\\VST3\\Granite Chorus.vst3'], 'C:\\Temp\\granite-chorus-0.9.2-windows-x64.zip'),
    upsert_installed_plugin: () => null,
  });
}

describe('installPlugin', () => {
  it('asks for the download with the bearer token, gives the host the slug without "-beta" and records the full slug', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-04T05:06:07.089Z'));
    const statement = '{"kind":"plugin","product":"granite-chorus-beta"}';
    const { requests } = fakeService(() =>
      json(200, { url: packageUrl, sha256: digest, version: '0.9.2', statement, signature: 'c2ln' }),
    );
    const host = installingHost();
    const statuses: string[] = [];
    const beta = entry(product('granite-chorus-beta', 'Granite Chorus Beta', '0.9.2', { betaOnly: true }));

    const installed = await installPlugin(
      beta,
      session,
      'windows-x64',
      (text) => statuses.push(text),
      () => {},
    );

    expect(requests).toEqual([
      {
        path: '/api/downloads/request',
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: 'Bearer access-1' },
        body: { productId: 'prd_granite_chorus_beta', platform: 'windows-x64', betaOnly: true },
      },
    ]);
    expect(host.calls.map((call) => call.command)).toEqual(['download_and_install_plugin', 'upsert_installed_plugin']);
    expect(host.argsOf('download_and_install_plugin')).toEqual([
      {
        url: packageUrl,
        expectedSha256: digest,
        filename: 'granite-chorus-0.9.2-windows-x64.zip',
        pluginSlug: 'granite-chorus',
        onProgress: expect.stringMatching(/^__CHANNEL__:\d+$/),
        statement,
        signature: 'c2ln',
      },
    ]);
    const expected = {
      plugin_slug: 'granite-chorus-beta',
      version: '0.9.2',
      installed_at: '2025-03-04T05:06:07.089Z',
      install_paths: ['C:\\VST3\\Granite Chorus.vst3'],
      package_path: 'C:\\Temp\\granite-chorus-0.9.2-windows-x64.zip',
      beta_only: true,
    };
    expect(installed).toEqual(expected);
    expect(host.argsOf('upsert_installed_plugin')).toEqual([{ entry: expected }]);
    expect(statuses).toEqual(['Requesting download URL…', 'Downloading…']);
  });

  it('names the package "latest" and records "unknown" when the answer has no version', async () => {
    const { requests } = fakeService(() => json(200, { url: packageUrl, sha256: digest }));
    const host = installingHost();

    const installed = await installPlugin(
      entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
      session,
      'windows-x64',
      () => {},
      () => {},
    );

    expect(requests[0]?.body).toEqual({ productId: 'prd_aurora_reverb', platform: 'windows-x64', betaOnly: false });
    expect(host.argsOf('download_and_install_plugin')[0]).toMatchObject({
      filename: 'aurora-reverb-latest-windows-x64.zip',
      pluginSlug: 'aurora-reverb',
    });
    expect(installed).toMatchObject({ plugin_slug: 'aurora-reverb', version: 'unknown', beta_only: false });
  });

  it.each([
    { reason: 'an answer from a service that does not sign', extra: {}, statement: null, signature: null },
    {
      reason: 'members that are no texts are not made into texts',
      extra: { statement: { kind: 'plugin' }, signature: 7 },
      statement: null,
      signature: null,
    },
    {
      reason: 'texts the host will refuse still reach it unchanged, spaces and all',
      extra: { statement: ' {"kind":"manager"} ', signature: '' },
      statement: ' {"kind":"manager"} ',
      signature: '',
    },
  ])('passes the statement on as the answer had it: $reason', async ({ extra, statement, signature }) => {
    fakeService(() => json(200, { url: packageUrl, sha256: digest, version: '1.4.2', ...extra }));
    const host = installingHost();
    await installPlugin(
      entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
      session,
      'windows-x64',
      () => {},
      () => {},
    );
    expect(host.argsOf('download_and_install_plugin')[0]).toMatchObject({ statement, signature });
  });

  it("rejects with the host's refusal of a statement and records nothing", async () => {
    fakeService(() =>
      json(200, { url: packageUrl, sha256: digest, version: '1.4.2', statement: '{}', signature: 'AA==' }),
    );
    const host = fakeHost({
      download_and_install_plugin: () => {
        throw new HostFailure('package is not signed by a Brinmoor Audio release key');
      },
      upsert_installed_plugin: () => null,
    });
    await expect(
      installPlugin(
        entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
        session,
        'windows-x64',
        () => {},
        () => {},
      ),
    ).rejects.toBe('package is not signed by a Brinmoor Audio release key');
    expect(host.calls.map((call) => call.command)).toEqual(['download_and_install_plugin']);
  });

  it.each([
    {
      reason: 'a refusal carries its error text',
      answer: () => json(403, { error: 'Token expired' }),
      text: 'Token expired',
    },
    { reason: 'a refusal without error names the status', answer: () => json(500, {}), text: 'Server returned 500' },
    {
      reason: 'a refusal whose body is not JSON names the status',
      answer: () => new Response('<html>Bad gateway</html>', { status: 502 }),
      text: 'Server returned 502',
    },
    {
      reason: 'a success without sha256 is refused',
      answer: () => json(200, { url: packageUrl, version: '1.0.0' }),
      text: 'Missing download URL or checksum',
    },
    {
      reason: 'a success with an empty url is refused',
      answer: () => json(200, { url: '', sha256: digest }),
      text: 'Missing download URL or checksum',
    },
  ])('fails before the host is called when $reason', async ({ answer, text }) => {
    fakeService(answer);
    const host = installingHost();
    const statuses: string[] = [];

    await expect(
      installPlugin(
        entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
        session,
        'windows-x64',
        (t) => statuses.push(t),
        () => {},
      ),
    ).rejects.toThrow(new Error(text));

    expect(host.calls).toEqual([]);
    expect(statuses).toEqual(['Requesting download URL…']);
  });

  it("fails with the JSON reader's error when a success body is not JSON", async () => {
    fakeService(() => new Response('not json', { status: 200 }));
    const host = installingHost();
    await expect(
      installPlugin(
        entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
        session,
        'windows-x64',
        () => {},
        () => {},
      ),
    ).rejects.toThrow(SyntaxError);
    expect(host.calls).toEqual([]);
  });

  it.each([
    {
      reason: 'the download fails',
      failing: 'download_and_install_plugin',
      text: 'file integrity check failed (SHA-256 mismatch)',
      commands: ['download_and_install_plugin'],
    },
    {
      reason: 'recording the install fails',
      failing: 'upsert_installed_plugin',
      text: 'failed to write installed manifest: Access is denied.',
      commands: ['download_and_install_plugin', 'upsert_installed_plugin'],
    },
  ])('passes the host text on unchanged when $reason', async ({ failing, text, commands }) => {
    fakeService(() => json(200, { url: packageUrl, sha256: digest, version: '1.4.2' }));
    const host = fakeHost({
      download_and_install_plugin: () => {
        if (failing === 'download_and_install_plugin') throw text;
        return outcome(['C:\\VST3\\Aurora Reverb.vst3']);
      },
      upsert_installed_plugin: () => {
        throw text;
      },
    });
    await expect(
      installPlugin(
        entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
        session,
        'windows-x64',
        () => {},
        () => {},
      ),
    ).rejects.toBe(text);
    expect(host.calls.map((call) => call.command)).toEqual(commands);
  });

  it.each([
    {
      reason: 'messages arriving out of order reach progress in index order',
      sent: [
        { index: 1, percent: 100 },
        { index: 0, percent: 37.512 },
      ],
      seen: [37.512, 100],
    },
    {
      reason: 'a download of unknown length reports null',
      sent: [
        { index: 0, percent: null },
        { index: 1, percent: null },
      ],
      seen: [null, null],
    },
  ])('feeds the channel to progress: $reason', async ({ sent, seen }) => {
    fakeService(() => json(200, { url: packageUrl, sha256: digest, version: '1.4.2' }));
    fakeHost({
      download_and_install_plugin: ({ onProgress }) => {
        for (const { index, percent } of sent) {
          sendToChannel(
            onProgress,
            [{ percent, received_bytes: 10, total_bytes: percent === null ? null : 40 }],
            index,
          );
        }
        sendToChannel(onProgress, [], 0, sent.length);
        return outcome(['C:\\VST3\\Aurora Reverb.vst3']);
      },
      upsert_installed_plugin: () => null,
    });
    const progress: (number | null)[] = [];
    await installPlugin(
      entry(product('aurora-reverb', 'Aurora Reverb', '1.4.2')),
      session,
      'windows-x64',
      () => {},
      (p) => progress.push(p),
    );
    expect(progress).toEqual(seen);
  });
});
