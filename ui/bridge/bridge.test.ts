import { afterEach, describe, expect, it } from 'vitest';
import { installBridge, invoke } from './bridge';
import { Channel } from './channel';
import { managerVersion } from './testing/managerVersion';
import type { DownloadProgress } from './types';

afterEach(() => {
  delete window.webkit;
  delete window.chrome;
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
      statement: null,
      signature: null,
    });
    expect(JSON.parse(requests[0] ?? '')).toEqual({
      command: 'download_and_install_plugin',
      args: {
        url: 'u',
        expectedSha256: 'h',
        filename: 'f.zip',
        pluginSlug: 's',
        onProgress: `__CHANNEL__:${channel.id}`,
        statement: null,
        signature: null,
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

/** A WebView2 control as the page sees it; the test plays the host. */
function fakeWebView() {
  const listeners: ((event: { data: unknown }) => void)[] = [];
  const posted: { id: number; command: string; args: unknown }[] = [];
  window.chrome = {
    webview: {
      postMessage: (message: string) => posted.push(JSON.parse(message)),
      addEventListener: (_type, listener) => listeners.push(listener),
    },
  };
  const hostSends = (data: unknown) => listeners.forEach((listener) => listener({ data }));
  return { posted, hostSends, listeners };
}

describe('invoke over WebView2 web messages', () => {
  it('numbers the calls and settles each with the reply carrying its id, whatever the order', async () => {
    const { posted, hostSends } = fakeWebView();
    const version = invoke('get_manager_version');
    const platform = invoke('get_current_platform');
    const missing = invoke('get_installed_manifest');
    expect(posted.map(({ id, command }) => [id, command])).toEqual([
      [1, 'get_manager_version'],
      [2, 'get_current_platform'],
      [3, 'get_installed_manifest'],
    ]);
    expect(posted[0]?.args).toEqual({});
    hostSends({ id: 3, ok: false, error: 'disk "full"' });
    hostSends({ id: 99, ok: true, value: 'a reply to no call is dropped' });
    hostSends({ id: 1, ok: true, value: '0.3.0' });
    hostSends({ id: 2, ok: true, value: 'windows-x64' });
    await expect(version).resolves.toBe('0.3.0');
    await expect(platform).resolves.toBe('windows-x64');
    await expect(missing).rejects.toBe('disk "full"');
  });

  it('hands channel batches to their channels, through the listener installed at start', async () => {
    const { posted, hostSends, listeners } = fakeWebView();
    installBridge();
    expect(listeners).toHaveLength(1);
    const seen: DownloadProgress[] = [];
    const channel = new Channel<DownloadProgress>((message) => seen.push(message));
    const done = invoke('download_and_install_plugin', {
      url: 'u',
      expectedSha256: 'h',
      filename: 'f.zip',
      pluginSlug: 's',
      onProgress: channel,
      statement: null,
      signature: null,
    });
    expect(listeners).toHaveLength(1);
    expect(posted[0]?.args).toMatchObject({ onProgress: `__CHANNEL__:${channel.id}` });
    const progress = (percent: number) => ({ percent, received_bytes: percent, total_bytes: 100 });
    hostSends({
      channel: [
        { id: channel.id, index: 1, message: progress(100) },
        { id: channel.id, index: 0, message: progress(50) },
        { id: channel.id, end: 2 },
      ],
    });
    hostSends({ id: posted[0]?.id, ok: true, value: { mode: 'installed' } });
    await expect(done).resolves.toEqual({ mode: 'installed' });
    expect(seen.map((m) => m.percent)).toEqual([50, 100]);
  });
});
