// A stand-in for the host end of the command bridge, for component tests
// (installed into the jsdom window) and page tests (reached from Chromium
// through an exposed binding). Handlers answer commands, typed by the command
// map; every call is recorded; channel messages are pushed the way the host
// pushes them.
import type { BrowserContext, Page } from 'playwright-core';
import { installBridge } from '../bridge';
import type { ChannelDelivery } from '../channel';
import type { CommandArgs, CommandName, CommandResult } from '../commands';

/** A command's arguments as the host receives them: a value with toJSON (a channel) arrives as what that returns. */
export type WireArgs<K extends CommandName> = {
  [Key in keyof CommandArgs<K>]: CommandArgs<K>[Key] extends { toJSON(): infer Wire } ? Wire : CommandArgs<K>[Key];
};

/** Answers one command; throwing (or rejecting) makes the call fail. Nothing returned answers null. */
export type HostHandler<K extends CommandName> = (
  args: WireArgs<K>,
) => CommandResult<K> | undefined | Promise<CommandResult<K> | undefined>;

export type HostHandlers = { [K in CommandName]?: HostHandler<K> };

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

/** Thrown (or rejected) by a handler to make the command fail with this text. */
export class HostFailure {
  constructor(readonly text: string) {}
}

function failureText(error: unknown): string {
  if (error instanceof HostFailure) return error.text;
  if (typeof error === 'string') return error;
  return error instanceof Error ? error.message : String(error);
}

function channelId(wireValue: unknown): number {
  return Number(String(wireValue).replace('__CHANNEL__:', ''));
}

export class FakeHost {
  readonly calls: HostCall[] = [];
  private readonly handlers: HostHandlers;
  private readonly channelIndex = new Map<number, number>();
  private page: Page | undefined;

  constructor(handlers: HostHandlers = {}) {
    this.handlers = { ...handlers };
  }

  /** Replaces the answer of one command from now on. */
  handle<K extends CommandName>(command: K, handler: HostHandler<K>): void {
    (this.handlers as Record<K, HostHandler<K>>)[command] = handler;
  }

  /** The arguments of every call of `command` so far, in order. */
  argsOf<K extends CommandName>(command: K): WireArgs<K>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args as WireArgs<K>);
  }

  /** Answers one request text of the bridge with the reply text the host would send. */
  async answer(request: string): Promise<string> {
    const { command, args = {} } = JSON.parse(request) as { command: string; args?: Record<string, unknown> };
    this.calls.push({ command, args });
    const handler = this.handlers[command as CommandName] as ((args: unknown) => unknown) | undefined;
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${command} not found` });
    try {
      return JSON.stringify({ ok: true, value: (await handler(args)) ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: failureText(error) });
    }
  }

  /** Serves the bridge of every page of a browser context (page tests). */
  async attach(context: BrowserContext): Promise<void> {
    await context.exposeBinding(bindingName, (_source, request: string) => this.answer(request));
    await context.addInitScript(installPageSide, bindingName);
  }

  /** The page that channel messages go to (page tests). */
  usePage(page: Page): void {
    this.page = page;
  }

  /** Sends progress messages into the page through the channel passed as `channelArg`, numbered on from the last. */
  async pushChannel(channelArg: unknown, messages: unknown[], options: { end?: boolean } = {}): Promise<void> {
    const id = channelId(channelArg);
    if (!this.page || !Number.isInteger(id)) throw new Error(`not a channel argument: ${String(channelArg)}`);
    let index = this.channelIndex.get(id) ?? 0;
    const batch: ChannelDelivery[] = messages.map((message) => ({ id, index: index++, message }));
    if (options.end) batch.push({ id, end: index });
    this.channelIndex.set(id, index);
    await this.page.evaluate((items) => window.__brinmoorDeliver?.(items), batch);
  }
}

const bindingName = '__brinmoorFakeHost';

// Runs in the page before its own script.
function installPageSide(binding: string): void {
  const call = (window as unknown as Record<string, (request: string) => Promise<string>>)[binding];
  window.webkit = {
    messageHandlers: {
      brinmoor: {
        postMessage: (request: string) =>
          call ? call(request) : Promise.reject(new Error('fake host binding missing')),
      },
    },
  };
}

/** Puts `postMessage` in the place of the host's transport in this (jsdom) window. */
export function installTransport(postMessage: (request: string) => Promise<string>): void {
  window.webkit = { messageHandlers: { brinmoor: { postMessage } } };
}

/** A fake host answering this (jsdom) window's bridge, with the bridge's page side installed. */
export function fakeHost(handlers: HostHandlers): FakeHost {
  const host = new FakeHost(handlers);
  installBridge();
  installTransport((request) => host.answer(request));
  return host;
}

export function removeFakeHost(): void {
  delete window.webkit;
}

/**
 * Sends messages numbered from `firstIndex` into this (jsdom) window's channel, then optionally its end
 * marker.
 */
export function sendToChannel(wireValue: unknown, messages: unknown[], firstIndex = 0, end?: number): void {
  const id = channelId(wireValue);
  window.__brinmoorDeliver?.([
    ...messages.map((message, offset) => ({ id, index: firstIndex + offset, message })),
    ...(end === undefined ? [] : [{ id, end }]),
  ]);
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
