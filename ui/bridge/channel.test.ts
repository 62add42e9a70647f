import { describe, expect, it } from 'vitest';
import { Channel, deliver, isChannelOpen } from './channel';

function recorder() {
  const seen: unknown[] = [];
  const channel = new Channel<unknown>((m) => seen.push(m));
  return { channel, seen };
}

describe('Channel ordering', () => {
  type Step = { index: number } | { end: number };
  it.each<{ reason: string; steps: Step[]; openAfter: boolean[]; seen: string[] }>([
    {
      reason: 'message 1, end marker 2, message 0: hands over 0 then 1 and closes only after 1',
      steps: [{ index: 1 }, { end: 2 }, { index: 0 }],
      openAfter: [true, true, false],
      seen: ['m0', 'm1'],
    },
    {
      reason: 'end marker before any message is remembered until both arrive',
      steps: [{ end: 2 }, { index: 0 }, { index: 1 }],
      openAfter: [true, true, false],
      seen: ['m0', 'm1'],
    },
    {
      reason: 'in-order delivery is handed over at once',
      steps: [{ index: 0 }, { index: 1 }, { end: 2 }],
      openAfter: [true, true, false],
      seen: ['m0', 'm1'],
    },
    {
      reason: 'a channel with no messages closes at end marker 0',
      steps: [{ end: 0 }],
      openAfter: [false],
      seen: [],
    },
    {
      reason: 'a late duplicate of an index already handed over is ignored',
      steps: [{ index: 0 }, { index: 0 }, { end: 1 }],
      openAfter: [true, true, false],
      seen: ['m0'],
    },
  ])('$reason', ({ steps, openAfter, seen: expected }) => {
    const { channel, seen } = recorder();
    steps.forEach((step, i) => {
      if ('end' in step) deliver([{ id: channel.id, end: step.end }]);
      else deliver([{ id: channel.id, index: step.index, message: `m${step.index}` }]);
      expect(isChannelOpen(channel.id)).toBe(openAfter[i]);
    });
    expect(seen).toEqual(expected);
  });

  it('shows the handler messages held back by a gap only once the gap fills', () => {
    const { channel, seen } = recorder();
    deliver([
      { id: channel.id, index: 2, message: 'm2' },
      { id: channel.id, index: 1, message: 'm1' },
    ]);
    expect(seen).toEqual([]);
    deliver([{ id: channel.id, index: 0, message: 'm0' }]);
    expect(seen).toEqual(['m0', 'm1', 'm2']);
  });

  it('serialises to the wire value the host reads', () => {
    const channel = new Channel(() => {});
    expect(JSON.stringify({ onProgress: channel })).toBe(`{"onProgress":"__CHANNEL__:${channel.id}"}`);
  });
});
