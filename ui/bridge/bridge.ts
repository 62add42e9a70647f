// The only module that touches the transport to the host: WebKit's script
// message handler with replies on Linux, WebView2's web messages on Windows.
import { Channel, deliver, type ChannelDelivery } from './channel';
import type { CommandArgs, CommandName, CommandResult } from './commands';

interface WebKitHandler {
  postMessage(request: string): Promise<string>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };
type Call = { command: string; args: unknown };
type Transport = (call: Call) => Promise<Envelope>;

/** What WebView2 hands the page for a message the host posted as JSON. */
interface WebViewMessageEvent {
  data: unknown;
}

interface WebView {
  postMessage(message: string): void;
  addEventListener(type: 'message', listener: (event: WebViewMessageEvent) => void): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brinmoor?: WebKitHandler } };
    chrome?: { webview?: WebView };
    __brinmoorDeliver?: (batch: ChannelDelivery[]) => void;
    brinmoorBridge?: { invoke: typeof invoke; Channel: typeof Channel };
  }
}

type HostMessage = ({ id: number } & Envelope) | { channel: ChannelDelivery[] };

/**
 * WebView2 has no replies: each call carries an id, which the host's answer
 * repeats; channel messages arrive as {"channel": [...]}, one batch per turn
 * of the host's message loop.
 */
function webViewTransport(webview: WebView): Transport {
  const waiting = new Map<number, (envelope: Envelope) => void>();
  let nextId = 1;
  webview.addEventListener('message', ({ data }) => {
    const message = data as HostMessage;
    if ('channel' in message) {
      deliver(message.channel);
      return;
    }
    const settle = waiting.get(message.id);
    if (!settle) return;
    waiting.delete(message.id);
    settle(message);
  });
  return (call) => {
    const id = nextId++;
    return new Promise<Envelope>((resolve) => {
      waiting.set(id, resolve);
      webview.postMessage(JSON.stringify({ id, ...call }));
    });
  };
}

let webViewHost: { webview: WebView; transport: Transport } | undefined;

function transport(): Transport {
  const webkit = window.webkit?.messageHandlers?.brinmoor;
  if (webkit) return async (call) => JSON.parse(await webkit.postMessage(JSON.stringify(call))) as Envelope;
  const webview = window.chrome?.webview;
  if (webview) {
    if (webViewHost?.webview !== webview) webViewHost = { webview, transport: webViewTransport(webview) };
    return webViewHost.transport;
  }
  throw new Error('host bridge is not available');
}

/** Calls a host command; rejects with the host's error string unchanged. */
export async function invoke<K extends CommandName>(
  name: K,
  ...[args]: CommandArgs<K> extends Record<string, never> ? [CommandArgs<K>?] : [CommandArgs<K>]
): Promise<CommandResult<K>> {
  const envelope = await transport()({ command: name, args: args ?? {} });
  if (!envelope.ok) throw envelope.error;
  return envelope.value as CommandResult<K>;
}

export function installBridge(): void {
  window.__brinmoorDeliver = deliver;
  window.brinmoorBridge = { invoke, Channel };
  // Channel batches reach a WebView2 page through the same listener as replies.
  if (window.chrome?.webview) transport();
}

export { Channel };
