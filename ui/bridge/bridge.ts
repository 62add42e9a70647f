// The only module that touches the transport to the host.
import { Channel, deliver, type ChannelDelivery } from './channel';
import type { CommandArgs, CommandName, CommandResult } from './commands';

interface HostTransport {
  postMessage(request: string): Promise<string>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brinmoor?: HostTransport } };
    __brinmoorDeliver?: (batch: ChannelDelivery[]) => void;
    brinmoorBridge?: { invoke: typeof invoke; Channel: typeof Channel };
  }
}

function transport(): HostTransport {
  const host = window.webkit?.messageHandlers?.brinmoor;
  if (!host) throw new Error('host bridge is not available');
  return host;
}

/** Calls a host command; rejects with the host's error string unchanged. */
export async function invoke<K extends CommandName>(
  name: K,
  ...[args]: CommandArgs<K> extends Record<string, never> ? [CommandArgs<K>?] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  const reply = await transport().postMessage(JSON.stringify({ command: name, args: args ?? {} }));
  const envelope = JSON.parse(reply) as Envelope;
  if (!envelope.ok) throw envelope.error;
  return envelope.value as CommandResult<K>;
}

export function installBridge(): void {
  window.__brinmoorDeliver = deliver;
  window.brinmoorBridge = { invoke, Channel };
}

export { Channel };
