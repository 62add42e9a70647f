// A stand-in for the host side of the bridge in component tests: answers
// commands from handlers, records every call, and pushes channel messages
// the way the host does.
import { installBridge } from '../../bridge/bridge';
import type { CommandName } from '../../bridge/commands';

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

export function fakeHost(handlers: Partial<Record<CommandName, CommandHandler>>) {
  const calls: HostCall[] = [];
  installBridge();
  window.webkit = {
    messageHandlers: {
      brinmoor: {
        postMessage: async (request: string) => {
          const { command, args } = JSON.parse(request) as HostCall;
          calls.push({ command, args });
          const handler = handlers[command as CommandName];
          if (!handler) return JSON.stringify({ ok: false, error: `Command ${command} not found` });
          try {
            return JSON.stringify({ ok: true, value: (await handler(args)) ?? null });
          } catch (error) {
            return JSON.stringify({ ok: false, error: String(error) });
          }
        },
      },
    },
  };
  return {
    calls,
    argsOf: (command: CommandName) => calls.filter((call) => call.command === command).map((call) => call.args),
  };
}

/** Sends numbered messages into the channel named by a command argument, then optionally its end marker. */
export function sendToChannel(wireValue: unknown, messages: unknown[], firstIndex = 0, end?: number): void {
  const id = Number(String(wireValue).replace('__CHANNEL__:', ''));
  window.__brinmoorDeliver?.([
    ...messages.map((message, offset) => ({ id, index: firstIndex + offset, message })),
    ...(end === undefined ? [] : [{ id, end }]),
  ]);
}

export function removeFakeHost(): void {
  delete window.webkit;
}

/** A promise with its settle functions, for holding a command open. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
