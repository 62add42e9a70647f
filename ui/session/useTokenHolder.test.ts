import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import type { Session } from '../service/types';
import { useTokenHolder } from './useTokenHolder';

const session: Session = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { email: 'demo@brinmoor.example' },
};

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  removeFakeService();
});

describe('useTokenHolder', () => {
  it('refreshes every 50 minutes from opening and stops when closed', async () => {
    const service = fakeService(() => json(200, { accessToken: 'access-2' }));
    const onSessionChange = vi.fn();
    const { unmount } = renderHook(() => useTokenHolder(session, onSessionChange));

    await vi.advanceTimersByTimeAsync(2_999_999);
    expect(service.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.to('/api/auth/refresh')).toHaveLength(1);
    expect(onSessionChange).toHaveBeenCalledWith({ ...session, accessToken: 'access-2' });
    await vi.advanceTimersByTimeAsync(3_000_000);
    expect(service.to('/api/auth/refresh')).toHaveLength(2);

    unmount();
    await vi.advanceTimersByTimeAsync(9_000_000);
    expect(service.requests).toHaveLength(2);
  });

  it('drops a refresh that ends after the screen has closed', async () => {
    const answer = deferred<Response>();
    fakeService(() => answer.promise);
    const onSessionChange = vi.fn();
    const { result, unmount } = renderHook(() => useTokenHolder(session, onSessionChange));
    const refreshed = result.current.refreshSession();
    unmount();
    answer.resolve(json(200, { accessToken: 'access-2' }));
    await refreshed;
    expect(onSessionChange).not.toHaveBeenCalled();
  });

  it('keeps one holder while the session it reported comes back as a new prop', async () => {
    fakeService(() => json(200, { accessToken: 'access-2', refreshToken: 'refresh-2' }));
    let current = session;
    const { result, rerender } = renderHook(() =>
      useTokenHolder(current, (next) => {
        current = next;
      }),
    );
    const holder = result.current;
    await holder.refreshSession();
    rerender();
    expect(result.current).toBe(holder);
    expect(current).toMatchObject({ accessToken: 'access-2', refreshToken: 'refresh-2' });
  });
});
