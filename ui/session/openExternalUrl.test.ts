import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, removeFakeHost, type HostHandler } from '../bridge/testing/fakeHost';
import { openExternalUrl } from './openExternalUrl';

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

interface Case {
  reason: string;
  shell: HostHandler<'plugin:shell|open'>;
  windowOpen: () => Window | null;
  opensWindow: boolean;
}

describe('openExternalUrl', () => {
  it.each<Case>([
    { reason: 'the shell opens it', shell: () => null, windowOpen: () => null, opensWindow: false },
    {
      reason: 'the shell fails, so a new window is tried',
      shell: () => Promise.reject('not allowed'),
      windowOpen: () => null,
      opensWindow: true,
    },
    {
      reason: 'both fail, silently',
      shell: () => Promise.reject('not allowed'),
      windowOpen: () => {
        throw new Error('blocked');
      },
      opensWindow: true,
    },
  ])('resolves when $reason', async ({ shell, windowOpen, opensWindow }) => {
    const host = fakeHost({ 'plugin:shell|open': shell });
    const open = vi.spyOn(window, 'open').mockImplementation(windowOpen);
    await expect(openExternalUrl('https://example.test/download')).resolves.toBeUndefined();
    expect(host.argsOf('plugin:shell|open')).toEqual([{ path: 'https://example.test/download' }]);
    expect(open.mock.calls.map((call) => call[0])).toEqual(opensWindow ? ['https://example.test/download'] : []);
  });
});
