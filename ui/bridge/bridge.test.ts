import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './bridge';
import { Channel } from './channel';
import { managerVersion } from './testing/managerVersion';
import type { DownloadProgress } from './types';

afterEach(() => {
  delete window.webkit;
});

function fakeHost(answer: (request: { command: string; args: unknown }) => string) {
  const requests: string[] = [];
  window.webkit = {
    messageHandlers: {
      brinmoor: {
        postMessage: (request: string) => {
          requests.push(request);
          return Promise.resolve(answer(JSON.parse(request)));
        },
      },
    },
  };
  return requests;
}

describe('invoke', () => {
  it('sends the command name with its arguments, channels as wire values', async () => {
    const requests = fakeHost(() => JSON.stringify({ ok: true, value: { mode: 'installed' } }));
    const channel = new Channel<DownloadProgress>(() => {});
    await invoke('download_and_install_plugin', {
      url: 'u',
      expectedSha256: 'h',
      filename: 'f.zip',
      pluginSlug: 's',
      onProgress: channel,
    });
    expect(JSON.parse(requests[0] ?? '')).toEqual({
      command: 'download_and_install_plugin',
      args: {
        url: 'u',
        expectedSha256: 'h',
        filename: 'f.zip',
        pluginSlug: 's',
        onProgress: `__CHANNEL__:${channel.id}`,
      },
    });
  });

  it('resolves with the result and rejects with the host error string unchanged', async () => {
    fakeHost(({ command }) =>
      command === 'get_manager_version'
        ? JSON.stringify({ ok: true, value: managerVersion })
        : JSON.stringify({ ok: false, error: 'Command nope not found' }),
    );
    await expect(invoke('get_manager_version')).resolves.toBe(managerVersion);
    await expect(invoke('get_current_platform')).rejects.toBe('Command nope not found');
  });

  it('rejects when no host is attached', async () => {
    await expect(invoke('get_manager_version')).rejects.toThrow('host bridge is not available');
  });
});
