// The page side of a progress channel. The host numbers its messages from 0
// and ends with a marker carrying the count; messages may arrive out of order
// and are handed to the handler strictly in index order.

export const channelPrefix = '__CHANNEL__:';

export type ChannelDelivery = { id: number; index: number; message: unknown } | { id: number; end: number };

const openChannels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  private nextIndex = 0;
  private endIndex: number | null = null;
  private readonly held = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    openChannels.set(this.id, this as Channel<unknown>);
  }

  /** The wire value the host reads as a channel argument. */
  toJSON(): string {
    return `${channelPrefix}${this.id}`;
  }

  receive(index: number, message: T): void {
    if (index < this.nextIndex) return;
    this.held.set(index, message);
    while (this.held.has(this.nextIndex)) {
      const next = this.held.get(this.nextIndex) as T;
      this.held.delete(this.nextIndex);
      this.nextIndex += 1;
      this.onmessage(next);
    }
    this.closeIfDone();
  }

  end(count: number): void {
    this.endIndex = count;
    this.closeIfDone();
  }

  private closeIfDone(): void {
    if (this.endIndex !== null && this.nextIndex >= this.endIndex) openChannels.delete(this.id);
  }
}

export function isChannelOpen(id: number): boolean {
  return openChannels.has(id);
}

/** Called by the host with the messages of one main-loop turn. */
export function deliver(batch: ChannelDelivery[]): void {
  for (const item of batch) {
    const channel = openChannels.get(item.id);
    if (!channel) continue;
    if ('end' in item) channel.end(item.end);
    else channel.receive(item.index, item.message);
  }
}
