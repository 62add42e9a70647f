import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstallOutcome } from '../bridge/types';
import { entry, outcome, product, session } from './testing/entries';
import { deferred, fakeHost, removeFakeHost } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import { useInstallAll } from './useInstallAll';

const alpha = entry(product('alpha', 'Alpha', '1.0.0'));
const beta = entry(product('bravo', 'Bravo', '1.0.0'));
const gamma = entry(product('charlie', 'Charlie', '1.0.0'));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakeService((request) => {
    const { productId } = request.body as { productId: string };
    return json(200, { url: `https://cdn.test/${productId}.zip`, sha256: 'ab'.repeat(32), version: '1.0.0' });
  });
});

afterEach(() => {
  removeFakeHost();
  removeFakeService();
  vi.useRealTimers();
});

/**
 * Lets the fakes answer and React commit, until the check passes. Testing
 * Library's own wait hangs on faked timeouts, and vi.waitFor moves faked
 * time on while it polls, which would shorten the status timer under test.
 */
async function settled(check: () => void): Promise<void> {
  const deadline = Date.now() + 20_000;
  for (;;) {
    await act(() => new Promise((resolve) => setImmediate(resolve)));
    try {
      check();
      return;
    } catch (failure) {
      if (Date.now() > deadline) throw failure;
    }
  }
}

function renderInstallAll() {
  const onInstalled = vi.fn();
  const seen: string[] = [];
  const view = renderHook(() => {
    const installAll = useInstallAll({ session, platform: 'windows-x64', onInstalled });
    if (seen.at(-1) !== installAll.status) seen.push(installAll.status);
    return installAll;
  });
  return { ...view, onInstalled, seen };
}

/** A host whose downloads wait to be settled by the test, one deferred per call. */
function heldHost() {
  const downloads: ReturnType<typeof deferred<InstallOutcome>>[] = [];
  const host = fakeHost({
    download_and_install_plugin: () => {
      const download = deferred<InstallOutcome>();
      downloads.push(download);
      return download.promise;
    },
    upsert_installed_plugin: () => null,
  });
  return { host, downloads };
}

describe('useInstallAll', () => {
  it.each([
    {
      reason: 'the second of three fails',
      failing: ['bravo'],
      final: 'Done — 2 installed, 1 failed. Bravo: download request failed: bravo unreachable',
      installed: ['alpha', 'charlie'],
    },
    { reason: 'none fails', failing: [], final: 'All 3 installed ✓', installed: ['alpha', 'bravo', 'charlie'] },
    {
      reason: 'every one fails: the first is named, the rows hold the others',
      failing: ['alpha', 'bravo', 'charlie'],
      final:
        'Done — 0 installed, 3 failed. Alpha: download request failed: alpha unreachable. The rows show the others.',
      installed: [],
    },
  ])('installs one after another and reports each step when $reason', async ({ failing, final, installed }) => {
    let active = 0;
    let mostAtOnce = 0;
    const host = fakeHost({
      download_and_install_plugin: async ({ pluginSlug }) => {
        active += 1;
        mostAtOnce = Math.max(mostAtOnce, active);
        await new Promise((resolve) => setImmediate(resolve));
        active -= 1;
        if (failing.includes(String(pluginSlug))) throw `download request failed: ${String(pluginSlug)} unreachable`;
        return outcome([`C:\\VST3\\${String(pluginSlug)}.vst3`]);
      },
      upsert_installed_plugin: () => null,
    });
    const { result, seen, onInstalled } = renderInstallAll();

    act(() => result.current.start([alpha, beta, gamma]));
    expect(result.current.running).toBe(true);
    await settled(() => expect(result.current.running).toBe(false));

    expect(seen).toEqual(['', 'Installing 0 of 3…', 'Installing 1 of 3…', 'Installing 2 of 3…', final]);
    expect(host.argsOf('download_and_install_plugin').map((args) => args.pluginSlug)).toEqual([
      'alpha',
      'bravo',
      'charlie',
    ]);
    expect(mostAtOnce).toBe(1);
    expect(onInstalled.mock.calls.map(([slug]) => slug)).toEqual(installed);
    expect([...result.current.failures]).toEqual(
      failing.map((slug) => [slug, `download request failed: ${slug} unreachable`]),
    );

    act(() => vi.advanceTimersByTime(3999));
    expect(result.current.status).toBe(final);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.status).toBe('');
  });

  it.each([
    {
      reason: 'a reason ending its own sentence',
      thrown: 'Server returned 503.',
      named: 'Alpha: Server returned 503.',
    },
    { reason: 'an empty reason', thrown: '', named: 'Alpha: Install failed.' },
    {
      reason: 'an Error',
      thrown: new Error('Missing download URL or checksum'),
      named: 'Alpha: Missing download URL or checksum.',
    },
  ])('names the first failure as a row would show it: $reason', async ({ thrown, named }) => {
    fakeHost({
      download_and_install_plugin: () => {
        throw thrown;
      },
      upsert_installed_plugin: () => null,
    });
    const { result } = renderInstallAll();
    act(() => result.current.start([alpha, beta]));
    await settled(() => expect(result.current.running).toBe(false));
    expect(result.current.status).toBe(`Done — 0 installed, 2 failed. ${named} The rows show the others.`);
  });

  it('keeps each failure for its row until the row acts again or the next run starts', async () => {
    const { downloads } = heldHost();
    const { result } = renderInstallAll();

    act(() => result.current.start([alpha, beta]));
    await settled(() => expect(downloads).toHaveLength(1));
    await act(async () => downloads[0]?.reject('download request failed: timed out'));
    await settled(() => expect(downloads).toHaveLength(2));
    await act(async () => downloads[1]?.reject('file integrity check failed (SHA-256 mismatch)'));
    await settled(() => expect(result.current.running).toBe(false));
    expect(result.current.failures.get('alpha')).toBe('download request failed: timed out');

    act(() => result.current.forget('alpha'));
    expect([...result.current.failures.keys()]).toEqual(['bravo']);

    act(() => result.current.start([beta]));
    expect(result.current.failures.size).toBe(0);
  });

  it('works on a copy of the pending set and ignores a start while running', async () => {
    const { host, downloads } = heldHost();
    const { result } = renderInstallAll();
    const pending = [alpha, beta];

    act(() => result.current.start(pending));
    pending.splice(0, pending.length, gamma);
    act(() => result.current.start([gamma]));
    await settled(() => expect(downloads).toHaveLength(1));
    await act(async () => downloads[0]?.resolve(outcome(['C:\\VST3\\alpha.vst3'])));
    await settled(() => expect(downloads).toHaveLength(2));
    await act(async () => downloads[1]?.resolve(outcome(['C:\\VST3\\bravo.vst3'])));
    await settled(() => expect(result.current.status).toBe('All 2 installed ✓'));

    expect(host.argsOf('download_and_install_plugin').map((args) => args.pluginSlug)).toEqual(['alpha', 'bravo']);
  });

  it('does nothing for an empty pending set', () => {
    const { host } = heldHost();
    const { result } = renderInstallAll();
    act(() => result.current.start([]));
    expect(result.current).toMatchObject({ running: false, status: '' });
    expect(host.calls).toEqual([]);
  });

  it('keeps a new run’s text when the previous run’s clear falls due', async () => {
    const { downloads } = heldHost();
    const { result } = renderInstallAll();

    act(() => result.current.start([alpha]));
    await settled(() => expect(downloads).toHaveLength(1));
    await act(async () => downloads[0]?.reject('download request failed: timed out'));
    await settled(() =>
      expect(result.current.status).toBe('Done — 0 installed, 1 failed. Alpha: download request failed: timed out'),
    );

    act(() => vi.advanceTimersByTime(3000));
    act(() => result.current.start([alpha]));
    act(() => vi.advanceTimersByTime(1500));
    expect(result.current.status).toBe('Installing 0 of 1…');
  });

  it('starts no further install and leaves no timer once unmounted', async () => {
    const { host, downloads } = heldHost();
    const { result, unmount } = renderInstallAll();

    act(() => result.current.start([alpha, beta]));
    await settled(() => expect(downloads).toHaveLength(1));
    unmount();
    await act(async () => downloads[0]?.resolve(outcome(['C:\\VST3\\alpha.vst3'])));
    await act(async () => new Promise((resolve) => setImmediate(resolve)));

    expect(host.argsOf('download_and_install_plugin')).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears the pending status timer on unmount', async () => {
    fakeHost({
      download_and_install_plugin: () => outcome(['C:\\VST3\\alpha.vst3']),
      upsert_installed_plugin: () => null,
    });
    const { result, unmount } = renderInstallAll();
    act(() => result.current.start([alpha]));
    await settled(() => expect(result.current.running).toBe(false));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
