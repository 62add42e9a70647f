// A stand-in for the host end of the command bridge, living in the test
// process: the page's postMessage calls land here through an exposed binding,
// so a test answers commands with plain functions and can push channel
// messages into the page whenever it likes.
import type { BrowserContext, Page } from 'playwright-core';

export type HostHandler = (args: Record<string, unknown>) => unknown;

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

/** Thrown (or rejected) by a handler to make the command fail with this text. */
export class HostFailure {
  constructor(readonly text: string) {}
}

export const defaultHandlers: Record<string, HostHandler> = {
  get_manager_version: () => '0.3.0',
  get_current_platform: () => 'windows-x64',
  frontend_log: () => null,
  get_installed_manifest: () => [],
  get_default_install_paths: () => ({ vst3: ['C:\\Program Files\\Common Files\\VST3'], au: [] }),
  get_app_install_info: () => ({
    currentExe: 'C:\\Program Files\\Brinmoor Audio\\Download Manager\\brinmoor-manager.exe',
    bundlePath: 'C:\\Program Files\\Brinmoor Audio\\Download Manager',
    inApplications: false,
    runningFromDmg: false,
    otherInstallPath: null,
  }),
  check_manager_update: () => null,
};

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

function failureText(error: unknown): string {
  if (error instanceof HostFailure) return error.text;
  if (typeof error === 'string') return error;
  return error instanceof Error ? error.message : String(error);
}

export class FakeHost {
  readonly calls: HostCall[] = [];
  private readonly handlers = new Map<string, HostHandler>(Object.entries(defaultHandlers));
  private readonly channelIndex = new Map<number, number>();
  private page: Page | undefined;

  constructor(handlers: Record<string, HostHandler> = {}) {
    for (const [command, handler] of Object.entries(handlers)) this.handlers.set(command, handler);
  }

  /** Replaces the answer of one command from now on. */
  handle(command: string, handler: HostHandler): void {
    this.handlers.set(command, handler);
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  async attach(context: BrowserContext): Promise<void> {
    await context.exposeBinding(bindingName, (_source, request: string) => this.answer(request));
    await context.addInitScript(installPageSide, bindingName);
  }

  usePage(page: Page): void {
    this.page = page;
  }

  /** Sends progress messages into the page through the channel passed as `channelArg`. */
  async pushChannel(channelArg: unknown, messages: unknown[], options: { end?: boolean } = {}): Promise<void> {
    const id = Number(String(channelArg).replace('__CHANNEL__:', ''));
    if (!this.page || !Number.isInteger(id)) throw new Error(`not a channel argument: ${String(channelArg)}`);
    let index = this.channelIndex.get(id) ?? 0;
    const batch: unknown[] = messages.map((message) => ({ id, index: index++, message }));
    if (options.end) batch.push({ id, end: index });
    this.channelIndex.set(id, index);
    await this.page.evaluate((items) => window.__brinmoorDeliver?.(items as never), batch);
  }

  private async answer(request: string): Promise<string> {
    const { command, args } = JSON.parse(request) as { command: string; args?: Record<string, unknown> };
    this.calls.push({ command, args: args ?? {} });
    const handler = this.handlers.get(command);
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${command} not found` });
    try {
      const value = await handler(args ?? {});
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      return JSON.stringify({ ok: false, error: failureText(error) });
    }
  }
}
