import { act } from '@testing-library/react';
import { vi } from 'vitest';

/** Replaces animation frames with a queue the test runs by hand. */
export function manualFrames() {
  const queue = new Map<number, FrameRequestCallback>();
  let lastId = 0;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    lastId += 1;
    queue.set(lastId, callback);
    return lastId;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => queue.delete(id));
  return {
    pending: () => queue.size,
    run: () =>
      act(() => {
        const callbacks = [...queue.values()];
        queue.clear();
        callbacks.forEach((callback) => callback(performance.now()));
      }),
  };
}
