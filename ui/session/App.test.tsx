import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeHost, removeFakeHost } from '../bridge/testing/fakeHost';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import { App } from './App';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeService();
  removeFakeHost();
});

function demoService() {
  let issued = 0;
  return fakeService((request) => {
    if (request.path === '/api/auth/login') {
      issued += 1;
      return json(200, {
        accessToken: `access-${issued}`,
        refreshToken: `refresh-${issued}`,
        user: { email: 'demo@brinmoor.example' },
      });
    }
    return json(200, { plugins: [] });
  });
}

async function signIn() {
  const user = userEvent.setup();
  await user.type(screen.getByLabelText('Email'), 'demo@brinmoor.example');
  await user.type(screen.getByLabelText('Password'), 'brinmoor-demo');
  await user.click(screen.getByRole('button', { name: 'Sign In' }));
  await screen.findByText('No plugins in your library yet.');
}

describe('App', () => {
  it('switches to the main screen at sign-in and back at sign-out, each main screen with its own tokens', async () => {
    fakeHost({ get_current_platform: () => 'windows-x64', get_installed_manifest: () => [], frontend_log: () => null });
    const service = demoService();
    render(<App />);

    await signIn();
    expect(screen.getByRole('navigation').textContent).toContain('demo@brinmoor.example');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Sign Out' }));
    expect(screen.getByRole('heading', { name: 'Sign In' })).toBeDefined();
    expect(screen.getByLabelText('Email')).toHaveProperty('value', '');

    await signIn();
    expect(service.to('/api/plugins/versions').map((request) => request.headers.authorization)).toEqual([
      'Bearer access-1',
      'Bearer access-2',
    ]);
    // Signing out sends nothing to the service.
    expect(service.requests.map((request) => request.path)).toEqual([
      '/api/auth/login',
      '/api/plugins/versions',
      '/api/auth/login',
      '/api/plugins/versions',
    ]);
  });

  it('ignores a load of a closed main screen that ends after signing in again', async () => {
    fakeHost({ get_current_platform: () => 'windows-x64', get_installed_manifest: () => [], frontend_log: () => null });
    const firstCatalogue = deferred<Response>();
    let logins = 0;
    fakeService((request) => {
      if (request.path === '/api/auth/login') {
        logins += 1;
        return json(200, {
          accessToken: `access-${logins}`,
          refreshToken: `refresh-${logins}`,
          user: { email: 'demo@brinmoor.example' },
        });
      }
      if (request.path === '/api/auth/refresh') return json(401, { error: 'revoked' });
      return request.headers.authorization === 'Bearer access-1' ? firstCatalogue.promise : json(200, { plugins: [] });
    });
    render(<App />);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'demo@brinmoor.example');
    await user.type(screen.getByLabelText('Password'), 'brinmoor-demo');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await user.click(await screen.findByRole('button', { name: 'Sign Out' }));
    await signIn();

    // The first screen's catalogue now reports an expired session.
    firstCatalogue.resolve(json(401, { error: 'expired' }));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.getByRole('button', { name: 'Sign Out' })).toBeDefined();
  });

  it('keeps nothing in browser storage', async () => {
    fakeHost({ get_current_platform: () => 'windows-x64', get_installed_manifest: () => [], frontend_log: () => null });
    demoService();
    render(<App />);
    await signIn();
    expect([localStorage.length, sessionStorage.length, document.cookie, window.location.search]).toEqual([
      0,
      0,
      '',
      '',
    ]);
  });

  it.each([
    { reason: 'a user without email', user: { id: 'usr_demo' } },
    { reason: 'no user at all', user: undefined },
    { reason: 'a null user', user: null },
    { reason: 'an email that is not text', user: { email: { address: 'demo@brinmoor.example' } } },
  ])('shows the support form with an empty sender after a login answer with $reason', async ({ user }) => {
    fakeHost({ get_current_platform: () => 'windows-x64', get_installed_manifest: () => [], frontend_log: () => null });
    const service = fakeService((request) => {
      if (request.path === '/api/auth/login')
        return json(200, { accessToken: 'access-1', refreshToken: 'refresh-1', user });
      if (request.path === '/api/support') return json(200, { ok: true });
      return json(200, { plugins: [] });
    });
    render(<App />);
    await signIn();
    const clicks = userEvent.setup();
    await clicks.click(within(screen.getByRole('navigation')).getByRole('button', { name: 'Support' }));

    expect(screen.getByRole('heading', { name: 'Support & Feedback' })).toBeDefined();
    expect(document.querySelector('.support__sender')?.textContent).toBe('Sent from ');
    expect(document.querySelector('.nav-column__email')?.textContent).toBe('');
    await clicks.type(screen.getByLabelText('Subject'), 'Crash');
    await clicks.type(screen.getByLabelText('Message'), 'It crashes on start.');
    await clicks.click(screen.getByRole('button', { name: 'Send Message' }));
    expect(await screen.findByText('Thanks — your message was sent.')).toBeDefined();
    expect((service.to('/api/support')[0]?.body as { email?: unknown }).email).toBe('');
  });
});
