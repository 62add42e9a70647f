import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../bridge/testing/fakeHost';
import type { Session } from '../service/types';
import { fakeService, json, removeFakeService, type ServiceRequest } from '../service/testing/fakeService';
import { createTokenHolder } from './tokenHolder';

const session: Session = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { email: 'demo@brinmoor.example' },
};

/** 401 for every token but the given one. */
function acceptingOnly(token: string) {
  return (request: ServiceRequest) =>
    request.headers.authorization === `Bearer ${token}` ? json(200, { plugins: [] }) : json(401, { error: 'expired' });
}

afterEach(removeFakeService);

describe('authorizedFetch', () => {
  it('sends method, headers and body with the bearer token', async () => {
    const service = fakeService(() => json(200, {}));
    const holder = createTokenHolder(session);
    await holder.authorizedFetch('/api/x', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"a":1}',
    });
    expect(service.requests).toEqual([
      {
        path: '/api/x',
        method: 'POST',
        headers: { authorization: 'Bearer access-1', 'content-type': 'application/json' },
        body: { a: 1 },
      },
    ]);
  });

  it.each([
    { status: 200, reason: 'a success needs no refresh' },
    { status: 403, reason: 'only 401 triggers a refresh' },
    { status: 500, reason: 'a server failure is returned as it is' },
  ])('returns a $status at once ($reason)', async ({ status }) => {
    const service = fakeService(() => json(status, {}));
    const response = await createTokenHolder(session).authorizedFetch('/api/x');
    expect(response.status).toBe(status);
    expect(service.requests).toHaveLength(1);
  });

  it('lets requests meeting 401 together share one refresh, then retries each once with the new token', async () => {
    const refreshAnswer = deferred<Response>();
    const service = fakeService((request) =>
      request.path === '/api/auth/refresh' ? refreshAnswer.promise : acceptingOnly('access-2')(request),
    );
    const holder = createTokenHolder(session);
    const first = holder.authorizedFetch('/api/first');
    const second = holder.authorizedFetch('/api/second');
    await expect.poll(() => service.to('/api/second')).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(service.to('/api/auth/refresh')).toHaveLength(1);

    refreshAnswer.resolve(json(200, { accessToken: 'access-2', refreshToken: 'refresh-2' }));
    const responses = await Promise.all([first, second]);

    expect(responses.map((response) => response.status)).toEqual([200, 200]);
    expect(service.to('/api/auth/refresh')).toHaveLength(1);
    for (const path of ['/api/first', '/api/second']) {
      expect(service.to(path).map((request) => request.headers.authorization)).toEqual([
        'Bearer access-1',
        'Bearer access-2',
      ]);
    }
  });

  it('returns the second 401 after one retry without refreshing again', async () => {
    const service = fakeService((request) =>
      request.path === '/api/auth/refresh' ? json(200, { accessToken: 'access-2' }) : json(401, {}),
    );
    const response = await createTokenHolder(session).authorizedFetch('/api/x');
    expect(response.status).toBe(401);
    expect(service.to('/api/x')).toHaveLength(2);
    expect(service.to('/api/auth/refresh')).toHaveLength(1);
  });

  it('returns the first 401 unretried when the refresh fails', async () => {
    const service = fakeService((request) =>
      request.path === '/api/auth/refresh' ? json(401, { error: 'revoked' }) : json(401, { error: 'first' }),
    );
    const response = await createTokenHolder(session).authorizedFetch('/api/x');
    expect(await response.json()).toEqual({ error: 'first' });
    expect(service.to('/api/x')).toHaveLength(1);
  });
});

describe('refreshSession', () => {
  it.each([
    {
      reason: 'a full answer replaces both tokens and the user',
      answer: () => json(200, { accessToken: 'access-2', refreshToken: 'refresh-2', user: { email: 'new@x' } }),
      expected: { accessToken: 'access-2', refreshToken: 'refresh-2', user: { email: 'new@x' } },
    },
    {
      reason: 'an answer without refreshToken or user keeps the old ones',
      answer: () => json(200, { accessToken: 'access-2' }),
      expected: { accessToken: 'access-2', refreshToken: 'refresh-1', user: { email: 'demo@brinmoor.example' } },
    },
  ])('gives true and a new session when $reason', async ({ answer, expected }) => {
    const service = fakeService((request) => (request.path === '/api/auth/refresh' ? answer() : json(200, {})));
    const holder = createTokenHolder(session);
    const listener = vi.fn();
    holder.setSessionListener(listener);

    expect(await holder.refreshSession()).toBe(true);
    expect(service.to('/api/auth/refresh')[0]?.body).toEqual({ refreshToken: 'refresh-1' });
    expect(listener).toHaveBeenCalledExactlyOnceWith(expected);

    await holder.authorizedFetch('/api/x');
    await holder.refreshSession();
    expect(service.to('/api/x')[0]?.headers.authorization).toBe(`Bearer ${expected.accessToken}`);
    expect(service.to('/api/auth/refresh')[1]?.body).toEqual({ refreshToken: expected.refreshToken });
  });

  it.each([
    { reason: 'a success without accessToken', answer: () => json(200, { refreshToken: 'refresh-2' }) },
    { reason: 'an empty accessToken', answer: () => json(200, { accessToken: '' }) },
    { reason: 'a failure status', answer: () => json(401, { error: 'revoked' }) },
    { reason: 'a body that is not JSON', answer: () => new Response('<html>', { status: 200 }) },
    { reason: 'a JSON null body', answer: () => json(200, null) },
    { reason: 'no connection', answer: () => Promise.reject(new TypeError('Failed to fetch')) },
  ])('gives false and changes nothing on $reason', async ({ answer }) => {
    const service = fakeService((request) => (request.path === '/api/auth/refresh' ? answer() : json(200, {})));
    const holder = createTokenHolder(session);
    const listener = vi.fn();
    holder.setSessionListener(listener);

    expect(await holder.refreshSession()).toBe(false);
    expect(listener).not.toHaveBeenCalled();
    await holder.authorizedFetch('/api/x');
    expect(service.to('/api/x')[0]?.headers.authorization).toBe('Bearer access-1');
  });

  it('gives false without a request when there is no refresh token', async () => {
    const service = fakeService(() => json(200, { accessToken: 'access-2' }));
    const holder = createTokenHolder({ ...session, refreshToken: '' });
    expect(await holder.refreshSession()).toBe(false);
    expect(service.requests).toEqual([]);
  });

  it('starts a new refresh once the one in flight has ended', async () => {
    let issued = 1;
    const service = fakeService(() => json(200, { accessToken: `access-${++issued}` }));
    const holder = createTokenHolder(session);
    await holder.refreshSession();
    await holder.refreshSession();
    expect(service.to('/api/auth/refresh')).toHaveLength(2);
  });
});
