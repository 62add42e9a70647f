// Runs the demo vendor service as a child process for one test file.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export type ReleaseMode = 'none' | 'installable' | 'nodigest' | 'fallback';

export interface VendorServiceOptions {
  allowOrigin: string;
  release?: ReleaseMode;
  tokenTtlSeconds?: number;
}

export interface RecordedRequest {
  method: string;
  path: string;
  [member: string]: unknown;
}

export interface VendorService {
  baseUrl: string;
  /** Posts to a loopback control action, e.g. control('inject', { endpoint: 'login', status: 500 }). */
  control(action: string, body?: unknown): Promise<unknown>;
  /** What the service received, oldest first. */
  requests(): Promise<RecordedRequest[]>;
  stop(): Promise<void>;
}

export const demoAccount = { email: 'demo@brinmoor.example', password: 'brinmoor-demo' } as const;

const uiFolder = path.resolve(import.meta.dirname, '..');

export function vendorBinary(): string {
  return process.env.BRINMOOR_VENDOR_BIN ?? path.resolve(uiFolder, '../build/brinmoor-vendor');
}

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    if (!child.stdout) return reject(new Error('vendor service has no stdout'));
    const lines = createInterface({ input: child.stdout });
    let stderr = '';
    child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
    lines.once('line', (line) => resolve(line));
    child.once('error', (error) =>
      reject(new Error(`cannot start ${vendorBinary()} (set BRINMOOR_VENDOR_BIN): ${error.message}`)),
    );
    child.once('exit', (code) => reject(new Error(`vendor service exited with ${code}: ${stderr}`)));
  });
}

function waitForExit(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once('exit', () => resolve()));
}

export async function startVendorService(options: VendorServiceOptions): Promise<VendorService> {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'brinmoor-vendor-page-'));
  const args = ['--port', '0', '--data', dataDir, '--allow-origin', options.allowOrigin];
  if (options.release) args.push('--release', options.release);
  if (options.tokenTtlSeconds) args.push('--token-ttl', String(options.tokenTtlSeconds));
  const child = spawn(vendorBinary(), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const line = await firstLine(child);
  const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
  if (!match?.[1]) {
    child.kill('SIGTERM');
    throw new Error(`unexpected first line from the vendor service: ${line}`);
  }
  const baseUrl = match[1];

  async function control(action: string, body: unknown = {}): Promise<unknown> {
    const response = await fetch(`${baseUrl}/__control/${action}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer: unknown = await response.json();
    if (!response.ok) throw new Error(`control ${action} answered ${response.status}: ${JSON.stringify(answer)}`);
    return answer;
  }

  async function requests(): Promise<RecordedRequest[]> {
    const response = await fetch(`${baseUrl}/__control/requests`);
    const answer = (await response.json()) as { requests: RecordedRequest[] };
    return answer.requests;
  }

  async function stop(): Promise<void> {
    child.kill('SIGTERM');
    await waitForExit(child);
    await rm(dataDir, { recursive: true, force: true });
  }

  return { baseUrl, control, requests, stop };
}
