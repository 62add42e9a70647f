// A stand-in for the vendor service in component tests: sets the entry
// page's base addresses and replaces fetch with a function that records each
// request and lets the test answer it, now or later.
import { vi } from 'vitest';

export const testServiceBase = 'https://service.test';
export const testWebSiteBase = 'https://www.test';

export interface ServiceRequest {
  path: string;
  method: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  body: unknown;
}

export type ServiceAnswer = (request: ServiceRequest) => Response | Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

function setMeta(name: string, content: string): void {
  const meta = document.createElement('meta');
  meta.name = name;
  meta.content = content;
  document.head.append(meta);
}

function parsedBody(body: BodyInit | null | undefined): unknown {
  if (typeof body !== 'string') return body ?? undefined;
  try {
    return JSON.parse(body) as unknown;
  } catch {
    return body;
  }
}

export function fakeService(answer: ServiceAnswer) {
  setMeta('brinmoor:service-base-url', testServiceBase);
  setMeta('brinmoor:website-base-url', testWebSiteBase);
  const requests: ServiceRequest[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    if (!url.startsWith(testServiceBase)) throw new TypeError(`unexpected address ${url}`);
    const request: ServiceRequest = {
      path: url.slice(testServiceBase.length),
      method: init.method ?? 'GET',
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: parsedBody(init.body),
    };
    requests.push(request);
    return answer(request);
  });
  return {
    requests,
    to: (path: string) => requests.filter((request) => request.path === path),
  };
}

export function removeFakeService(): void {
  document.head.querySelectorAll('meta[name^="brinmoor:"]').forEach((meta) => meta.remove());
  vi.unstubAllGlobals();
}
