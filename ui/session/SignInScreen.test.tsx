import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeHost, removeFakeHost } from '../bridge/testing/fakeHost';
import { isUnavailable } from '../library/testing/unavailable';
import { fakeService, json, removeFakeService } from '../service/testing/fakeService';
import { SignInScreen } from './SignInScreen';

afterEach(() => {
  removeFakeService();
  removeFakeHost();
});

async function submit(email: string, password: string) {
  const user = userEvent.setup();
  await user.type(screen.getByLabelText('Email'), email);
  await user.type(screen.getByLabelText('Password'), password);
  await user.click(screen.getByRole('button', { name: 'Sign In' }));
}

describe('SignInScreen', () => {
  it('offers the two fields for autofill and requires both', () => {
    fakeService(() => json(200, {}));
    render(<SignInScreen onSignedIn={() => undefined} />);
    const email = screen.getByLabelText('Email');
    const password = screen.getByLabelText('Password');
    expect(email).toMatchObject({ type: 'email', required: true, autocomplete: 'email' });
    expect(password).toMatchObject({ type: 'password', required: true, autocomplete: 'current-password' });
  });

  it('sends the address and password exactly as typed and hands over the session', async () => {
    const user = { id: 'usr_demo', email: 'Demo@Brinmoor.example', name: 'Demo User' };
    const service = fakeService(() => json(200, { accessToken: 'a1', refreshToken: 'r1', user, tokenType: 'Bearer' }));
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    await submit('Demo@Brinmoor.example', ' secret pass ');
    expect(service.requests).toEqual([
      {
        path: '/api/auth/login',
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: { email: 'Demo@Brinmoor.example', password: ' secret pass ' },
      },
    ]);
    expect(onSignedIn).toHaveBeenCalledExactlyOnceWith({ accessToken: 'a1', refreshToken: 'r1', user });
  });

  it.each([
    {
      reason: 'the service names the error',
      answer: () => json(401, { error: 'Invalid email or password' }),
      shown: 'Invalid email or password',
    },
    { reason: 'a failure without error', answer: () => json(500, {}), shown: 'Login failed' },
    { reason: 'a failure with an empty error', answer: () => json(400, { error: '' }), shown: 'Login failed' },
    {
      reason: 'a failure body that is not JSON',
      answer: () => new Response('Bad gateway', { status: 502 }),
      shown: 'Could not connect to Brinmoor servers. Check your internet connection.',
    },
    {
      reason: 'a success body that is not JSON',
      answer: () => new Response('<html>', { status: 200 }),
      shown: 'Could not connect to Brinmoor servers. Check your internet connection.',
    },
    {
      reason: 'no connection',
      answer: () => Promise.reject(new TypeError('Failed to fetch')),
      shown: 'Could not connect to Brinmoor servers. Check your internet connection.',
    },
  ])('shows $shown for $reason and stays', async ({ answer, shown }) => {
    fakeService(answer);
    const onSignedIn = vi.fn();
    render(<SignInScreen onSignedIn={onSignedIn} />);
    await submit('demo@brinmoor.example', 'wrong');
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', shown);
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(isUnavailable(screen.getByRole('button', { name: 'Sign In' }))).toBe(false);
  });

  it('is busy while the request runs and clears the old error when submitting again', async () => {
    const second = deferred<Response>();
    const answers = [() => json(401, { error: 'Invalid email or password' }), () => second.promise];
    const service = fakeService(() => (answers.shift() ?? (() => json(500, {})))());
    render(<SignInScreen onSignedIn={() => undefined} />);
    await submit('demo@brinmoor.example', 'wrong');
    await screen.findByRole('alert');

    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.queryByRole('alert')).toBeNull();
    const busy = screen.getByRole('button', { name: 'Signing in…' });
    expect(isUnavailable(busy)).toBe(true);
    // Neither a press nor Enter in a field sends a second request meanwhile.
    await user.click(busy);
    expect(document.activeElement).toBe(busy);
    await user.type(screen.getByLabelText('Password'), '{Enter}');
    expect(service.to('/api/auth/login')).toHaveLength(2);

    second.resolve(json(500, {}));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Login failed');
    expect(isUnavailable(screen.getByRole('button', { name: 'Sign In' }))).toBe(false);
  });

  it('does not submit without an address form in the e-mail field', async () => {
    const service = fakeService(() => json(200, {}));
    render(<SignInScreen onSignedIn={() => undefined} />);
    await submit('not-an-address', 'secret');
    expect(service.requests).toEqual([]);
  });

  it.each([
    { reason: 'the shell opens it', open: () => null },
    {
      reason: 'the shell fails, with no fallback',
      open: () => Promise.reject('Command plugin:shell|open not allowed by ACL'),
    },
  ])('"Forgot password?" asks the shell to open the reset page when $reason', async ({ open }) => {
    fakeService(() => json(200, {}));
    const host = fakeHost({ 'plugin:shell|open': open });
    const windowOpen = vi.spyOn(window, 'open').mockImplementation(() => null);
    render(<SignInScreen onSignedIn={() => undefined} />);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Forgot password?' }));
    await expect.poll(() => host.argsOf('plugin:shell|open')).toEqual([{ path: 'https://www.test/account?forgot=1' }]);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(windowOpen).not.toHaveBeenCalled();
    windowOpen.mockRestore();
  });
});
