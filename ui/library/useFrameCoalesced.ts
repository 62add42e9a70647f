import { useCallback, useEffect, useRef, useState } from 'react';

interface PendingFrame<T> {
  frame: number;
  next: T;
}

/**
 * State for values that may arrive far faster than the screen repaints.
 * `push` keeps only the latest value and commits it on the next animation
 * frame, so a burst of values costs one render; `set` commits at once and
 * drops a value still waiting for its frame.
 */
export function useFrameCoalesced<T>(initial: T): [T, (next: T) => void, (now: T) => void] {
  const [value, setValue] = useState(initial);
  const pending = useRef<PendingFrame<T> | null>(null);

  const push = useCallback((next: T) => {
    if (pending.current) {
      pending.current.next = next;
      return;
    }
    const slot: PendingFrame<T> = { frame: 0, next };
    slot.frame = requestAnimationFrame(() => {
      pending.current = null;
      setValue(slot.next);
    });
    pending.current = slot;
  }, []);

  const set = useCallback((now: T) => {
    if (pending.current) cancelAnimationFrame(pending.current.frame);
    pending.current = null;
    setValue(now);
  }, []);

  useEffect(
    () => () => {
      if (pending.current) cancelAnimationFrame(pending.current.frame);
      pending.current = null;
    },
    [],
  );

  return [value, push, set];
}
