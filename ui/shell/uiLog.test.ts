import { afterEach, describe, expect, it, vi } from 'vitest';
import { installTransport as installHost, removeFakeHost } from '../bridge/testing/fakeHost';
import { uiLog } from './uiLog';

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('uiLog', () => {
  it.each([
    { level: undefined, expected: 'info', reason: 'the level defaults to info' },
    { level: 'error', expected: 'error', reason: 'a given level is passed through' },
  ])('logs at $expected when $reason', async ({ level, expected }) => {
    const console = vi.spyOn(globalThis.console, 'log').mockImplementation(() => undefined);
    const postMessage = vi.fn<(request: string) => Promise<string>>(async () => '{"ok":true,"value":null}');
    installHost(postMessage);
    uiLog('init: start isRefresh=false', level);
    expect(console).toHaveBeenCalledWith(`[flog:${expected}] init: start isRefresh=false`);
    await expect.poll(() => postMessage).toHaveBeenCalledTimes(1);
    expect(JSON.parse(postMessage.mock.calls[0]?.[0] ?? '')).toEqual({
      command: 'frontend_log',
      args: { level: expected, message: 'init: start isRefresh=false' },
    });
  });

  it.each([
    { reason: 'the host answers an error', postMessage: async () => '{"ok":false,"error":"log failed"}' },
    { reason: 'the transport rejects', postMessage: async () => Promise.reject(new Error('gone')) },
    { reason: 'there is no host bridge at all', postMessage: undefined },
  ])('ignores a failing host log when $reason', async ({ postMessage }) => {
    vi.spyOn(globalThis.console, 'log').mockImplementation(() => undefined);
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    if (postMessage) installHost(postMessage);
    expect(() => uiLog('message')).not.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 20));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
