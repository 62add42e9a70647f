import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { deferred, fakeHost, HostFailure, removeFakeHost, type HostHandlers } from '../bridge/testing/fakeHost';
import { managerVersion } from '../bridge/testing/managerVersion';
import type { DiagnosticsFile } from '../bridge/types';
import { isUnavailable } from '../library/testing/unavailable';
import { fakeService, json, removeFakeService, type ServiceRequest } from '../service/testing/fakeService';
import type { Session } from '../service/types';
import { previewLimit } from './DiagnosticsPanel';
import { SupportScreen } from './SupportScreen';

const session: Session = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { email: 'demo@brinmoor.example' },
};

const file: DiagnosticsFile = {
  fileName: 'brinmoor-diagnostics-20261217-235901.zip',
  size: 2048,
  contentBase64: 'UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==',
  entries: [
    { name: 'about.txt', size: 300, text: 'Manager version: 0.3.0\nWeb view: WebKitGTK 2.42.5' },
    { name: 'logs/manager.log', size: 5000, text: '[INFO] signed in as [e-mail address]' },
  ],
};

afterEach(() => {
  removeFakeHost();
  removeFakeService();
});

function renderSupport(handlers: HostHandlers = { create_diagnostics: () => file }) {
  const host = fakeHost(handlers);
  const { requests } = fakeService(() => json(200, { ok: true }));
  render(<SupportScreen session={session} platform="windows-x64" managerVersion={managerVersion} />);
  return { host, requests };
}

function panel() {
  return within(screen.getByRole('region', { name: 'Diagnostics file' }));
}

// The button may come with the host's answer to the step before.
async function press(name: string) {
  await userEvent.click(await screen.findByRole('button', { name }));
}

async function fillAndSend() {
  fireEvent.change(screen.getByLabelText('Subject'), { target: { value: 'Crash on load' } });
  fireEvent.change(screen.getByLabelText('Message'), { target: { value: 'Aurora Reverb is missing' } });
  await press('Send Message');
  await screen.findByRole('heading', { name: 'Thanks — your message was sent.' });
}

function sentKeys(requests: ServiceRequest[]): string[] {
  return Object.keys((requests[0]?.body ?? {}) as Record<string, unknown>);
}

describe('Diagnostics file on the support screen', () => {
  it('is made with the session secrets and shown entry by entry before anything is sent', async () => {
    const made = deferred<DiagnosticsFile>();
    const { host, requests } = renderSupport({ create_diagnostics: () => made.promise });
    await press('Attach diagnostics');
    expect(isUnavailable(screen.getByRole('button', { name: 'Preparing diagnostics…' }))).toBe(true);
    expect(host.argsOf('create_diagnostics')).toEqual([
      { secrets: ['access-1', 'refresh-1', 'demo@brinmoor.example'] },
    ]);

    await act(async () => made.resolve(file));
    expect(panel().getByRole('status').textContent).toBe(
      'Review brinmoor-diagnostics-20261217-235901.zip (2.0 KB): it is sent only if you attach it.',
    );
    const list = panel().getByRole('list', { name: 'Files in the diagnostics file' });
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((item) => item.querySelector('summary')?.textContent),
    ).toEqual(['about.txt300 bytes', 'logs/manager.log4.9 KB']);
    await userEvent.click(within(list).getByText('logs/manager.log'));
    expect(within(list).getByText('[INFO] signed in as [e-mail address]').tagName).toBe('PRE');
    expect(requests).toEqual([]);
  });

  it.each([
    { reason: 'attached with the agreement', steps: ['Attach to message'], attached: true },
    { reason: 'only looked at', steps: [], attached: false },
    { reason: 'declined', steps: ["Don't attach"], attached: false },
    { reason: 'attached, then removed', steps: ['Attach to message', 'Remove'], attached: false },
  ])('goes with the message only when the user agreed: $reason', async ({ steps, attached }) => {
    const { requests } = renderSupport();
    await press('Attach diagnostics');
    for (const step of steps) await press(step);
    await fillAndSend();

    const members = ['category', 'subject', 'message', 'email', 'appVersion', 'platform'];
    expect(sentKeys(requests)).toEqual(attached ? [...members, 'diagnostics'] : members);
    if (attached) {
      expect((requests[0]?.body as Record<string, unknown>).diagnostics).toEqual({
        fileName: file.fileName,
        contentBase64: file.contentBase64,
      });
    }
    expect(screen.queryByText('Your diagnostics file was sent with it.') !== null).toBe(attached);
  });

  it('keeps the focus on each step as the pressed button goes away', async () => {
    renderSupport();
    // Each step lands once the host has answered, not with the click itself.
    await press('Attach diagnostics');
    await waitFor(() => expect(document.activeElement).toBe(panel().getByRole('status')));
    await press('Attach to message');
    await waitFor(() => expect(document.activeElement).toBe(panel().getByRole('status')));
    await press('Remove');
    await waitFor(() =>
      expect(document.activeElement).toBe(panel().getByRole('button', { name: 'Attach diagnostics' })),
    );
  });

  it('says it will be sent once attached, and starts over after the message went', async () => {
    renderSupport();
    await press('Attach diagnostics');
    await press('Attach to message');
    expect(panel().getByRole('status').textContent).toBe(
      'brinmoor-diagnostics-20261217-235901.zip (2.0 KB) will be sent with your message.',
    );
    await fillAndSend();
    await press('Send another message');
    expect(panel().getByRole('button', { name: 'Attach diagnostics' })).toBeTruthy();
  });

  it.each([
    {
      reason: 'a Windows path',
      saved: 'C:\\Users\\Demo\\Downloads\\brinmoor-diagnostics-20261217-235901.zip',
      folder: 'C:\\Users\\Demo\\Downloads',
    },
    {
      reason: 'a path of this system',
      saved: '/home/demo/Downloads/brinmoor-diagnostics-20261217-235901 (2).zip',
      folder: '/home/demo/Downloads',
    },
  ])('saves a copy instead of sending and offers its folder: $reason', async ({ saved, folder }) => {
    const save = deferred<string>();
    const { host, requests } = renderSupport({
      create_diagnostics: () => file,
      save_diagnostics: () => save.promise,
      show_in_folder: () => null,
    });
    await press('Attach diagnostics');
    await press('Save to Downloads');
    expect(isUnavailable(screen.getByRole('button', { name: 'Saving…' }))).toBe(true);
    await act(async () => save.resolve(saved));

    expect(host.argsOf('save_diagnostics')).toEqual([{ fileName: file.fileName }]);
    expect(screen.getByText(saved).closest('p')?.textContent).toBe(`Saved to ${saved} Show in folder`);
    await press('Show in folder');
    expect(host.argsOf('show_in_folder')).toEqual([{ path: folder }]);
    expect(requests).toEqual([]);
    expect(screen.getByRole('button', { name: 'Attach to message' })).toBeTruthy();
  });

  it.each([
    {
      reason: 'making it fails',
      handlers: { create_diagnostics: () => Promise.reject(new HostFailure('APPDATA is not set')) },
      steps: ['Attach diagnostics'],
      shown: 'Could not prepare the diagnostics file: APPDATA is not set',
      after: 'Attach diagnostics',
    },
    {
      reason: 'saving fails',
      handlers: {
        create_diagnostics: () => file,
        save_diagnostics: () => Promise.reject(new HostFailure('failed to save x.zip: No space left on device')),
      },
      steps: ['Attach diagnostics', 'Save to Downloads'],
      shown: 'Could not save the diagnostics file: failed to save x.zip: No space left on device',
      after: 'Attach to message',
    },
  ])('says why when $reason and lets the user go on', async ({ handlers, steps, shown, after }) => {
    renderSupport(handlers as HostHandlers);
    for (const step of steps) await press(step);
    expect((await panel().findByRole('alert')).textContent).toBe(shown);
    expect(isUnavailable(screen.getByRole('button', { name: after }))).toBe(false);
  });

  it('shows the end of a text too long to show whole, and says so', async () => {
    const long = `${'early line\n'.repeat(previewLimit / 10)}the last line`;
    renderSupport({
      create_diagnostics: () => ({ ...file, entries: [{ name: 'logs/manager.log', size: long.length, text: long }] }),
    });
    await press('Attach diagnostics');
    const shown = panel().getByText(/the last line$/);
    expect(shown.textContent?.length).toBe(previewLimit);
    expect(panel().getByText('Only the last part is shown here; the file holds all of it.')).toBeTruthy();
  });
});
