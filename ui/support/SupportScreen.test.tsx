import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { deferred } from '../bridge/testing/fakeHost';
import { managerVersion } from '../bridge/testing/managerVersion';
import { isUnavailable } from '../library/testing/unavailable';
import { fakeService, json, removeFakeService, type ServiceRequest } from '../service/testing/fakeService';
import type { Session } from '../service/types';
import { SupportScreen } from './SupportScreen';

const session: Session = {
  accessToken: 'access-1',
  refreshToken: 'refresh-1',
  user: { email: 'demo@brinmoor.example' },
};

afterEach(() => removeFakeService());

function renderSupport({ withSession = session, managerVersion: shownVersion = managerVersion } = {}) {
  render(<SupportScreen session={withSession} platform="windows-x64" managerVersion={shownVersion} />);
  return {
    topic: screen.getByLabelText('Topic') as HTMLSelectElement,
    subject: screen.getByLabelText('Subject') as HTMLInputElement,
    message: screen.getByLabelText('Message') as HTMLTextAreaElement,
    send: () => userEvent.click(screen.getByRole('button', { name: 'Send Message' })),
  };
}

/** Types text that userEvent would read as key names, such as line ends. */
function enter(field: HTMLInputElement | HTMLTextAreaElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
}

function sentBody(request: ServiceRequest | undefined): Record<string, unknown> {
  return (request?.body ?? {}) as Record<string, unknown>;
}

describe('SupportScreen form', () => {
  it('offers the topics in order, the limits and the placeholders', () => {
    const { topic, subject, message } = renderSupport();
    expect([...topic.options].map((option) => [option.value, option.text])).toEqual([
      ['bug', 'Report a bug'],
      ['beta_feedback', 'Beta feedback'],
      ['feedback', 'General feedback'],
      ['question', 'Question / help'],
      ['other', 'Something else'],
    ]);
    expect(topic.value).toBe('bug');
    expect([subject.maxLength, subject.placeholder]).toEqual([150, 'Brief summary']);
    expect([message.maxLength, message.rows, message.placeholder]).toEqual([
      5000,
      7,
      'Tell us what happened, or share your feedback…',
    ]);
    expect(screen.getByText('Sent from demo@brinmoor.example')).toBeTruthy();
  });

  it('keeps the hidden field out of the tab order and away from assistive technology', async () => {
    const form = renderSupport();
    const trap = document.querySelector<HTMLInputElement>('input[name="company"]');
    expect(trap?.tabIndex).toBe(-1);
    expect(trap?.autocomplete).toBe('off');
    expect(trap?.closest('[aria-hidden="true"]')).not.toBeNull();
    expect(screen.getAllByRole('textbox').map((field) => field.getAttribute('name'))).not.toContain('company');

    const visited: (Element | null)[] = [];
    for (let step = 0; step < 4; step += 1) {
      await userEvent.tab();
      visited.push(document.activeElement);
    }
    expect(visited).toEqual([
      form.topic,
      form.subject,
      form.message,
      screen.getByRole('button', { name: 'Send Message' }),
    ]);
  });

  it.each([
    { reason: 'the version is known', version: managerVersion, shown: `v${managerVersion}` },
    { reason: 'the version is unknown', version: '', shown: 'Unknown' },
  ])('shows the attached facts when $reason', ({ version, shown }) => {
    renderSupport({ managerVersion: version });
    const panel = screen.getByRole('region', { name: 'Attached automatically' });
    expect([...panel.querySelectorAll('.support__fact')].map((fact) => fact.textContent)).toEqual([
      `Manager version${shown}`,
      'Platformwindows-x64',
    ]);
  });
});

describe('SupportScreen sending', () => {
  it.each([
    { reason: 'a subject of blanks', subject: '   ', message: 'It crashes' },
    { reason: 'a message of line ends', subject: 'Crash', message: '\n\n \t' },
    { reason: 'both empty', subject: '', message: '' },
  ])('asks for both fields and sends nothing for $reason', async ({ subject, message }) => {
    const { requests } = fakeService(() => json(200, { ok: true }));
    const form = renderSupport();
    enter(form.subject, subject);
    enter(form.message, message);
    await form.send();
    expect(screen.getByRole('alert').textContent).toBe('Please add a subject and a message.');
    expect(requests).toEqual([]);
  });

  it('sends the members in order, trimmed with inner line ends kept, with the bearer token', async () => {
    const { requests } = fakeService(() => json(200, { ok: true }));
    const form = renderSupport();
    await userEvent.selectOptions(form.topic, 'beta_feedback');
    enter(form.subject, '  \n Lumen EQ clicks \t');
    enter(form.message, '\n  First line\n\nSecond line  \n');
    await form.send();

    expect(requests).toHaveLength(1);
    expect(requests[0]?.path).toBe('/api/support');
    expect(requests[0]?.headers).toEqual({ 'content-type': 'application/json', authorization: 'Bearer access-1' });
    expect(Object.entries(sentBody(requests[0]))).toEqual([
      ['category', 'beta_feedback'],
      ['subject', 'Lumen EQ clicks'],
      ['message', 'First line\n\nSecond line'],
      ['email', 'demo@brinmoor.example'],
      ['appVersion', managerVersion],
      ['platform', 'windows-x64'],
    ]);
  });

  it.each([
    {
      reason: 'an unknown version is left out',
      version: '',
      company: '',
      keys: ['category', 'subject', 'message', 'email', 'platform'],
    },
    {
      reason: 'a filled hidden field is sent last',
      version: managerVersion,
      company: 'Acme',
      keys: ['category', 'subject', 'message', 'email', 'appVersion', 'platform', 'company'],
    },
  ])('shapes the body: $reason', async ({ version, company, keys }) => {
    const { requests } = fakeService(() => json(200, { ok: true }));
    const form = renderSupport({ managerVersion: version });
    enter(document.querySelector<HTMLInputElement>('input[name="company"]') as HTMLInputElement, company);
    enter(form.subject, 'Subject');
    enter(form.message, 'Message');
    await form.send();
    expect(Object.keys(sentBody(requests[0]))).toEqual(keys);
    expect(sentBody(requests[0]).company).toBe(company || undefined);
  });

  it('sends no Authorization header without an access token', async () => {
    const { requests } = fakeService(() => json(200, { ok: true }));
    const form = renderSupport({ withSession: { ...session, accessToken: '' } });
    enter(form.subject, 'Subject');
    enter(form.message, 'Message');
    await form.send();
    expect(requests[0]?.headers).toEqual({ 'content-type': 'application/json' });
  });

  it.each([
    {
      reason: 'a 400 with an error member shows it',
      answer: () => json(400, { error: 'Unknown category' }),
      shown: 'Unknown category',
    },
    {
      reason: 'a 502 whose body is not JSON shows the status',
      answer: () => new Response('<h1>Bad Gateway</h1>', { status: 502 }),
      shown: 'Server returned 502',
    },
    {
      reason: 'a null error member counts as absent',
      answer: () => json(500, { error: null }),
      shown: 'Server returned 500',
    },
    {
      reason: 'an empty error member counts as absent',
      answer: () => json(503, { error: '' }),
      shown: 'Server returned 503',
    },
    { reason: 'a non-text error member is shown as text', answer: () => json(429, { error: 42 }), shown: '42' },
    {
      reason: 'no connection shows the request error',
      answer: () => Promise.reject(new TypeError('Failed to fetch')),
      shown: 'Failed to fetch',
    },
  ])('keeps the form filled and shows the failure: $reason', async ({ answer, shown }) => {
    fakeService(answer);
    const form = renderSupport();
    await userEvent.selectOptions(form.topic, 'question');
    enter(form.subject, 'Where are my presets?');
    enter(form.message, 'After the update they are gone.');
    await form.send();
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    expect([form.topic.value, form.subject.value, form.message.value]).toEqual([
      'question',
      'Where are my presets?',
      'After the update they are gone.',
    ]);
    expect(isUnavailable(screen.getByRole('button', { name: 'Send Message' }))).toBe(false);
  });

  it('shows "Sending…" while under way, then the confirmation, and comes back empty on "Report a bug"', async () => {
    const answer = deferred<Response>();
    const { requests } = fakeService(() => answer.promise);
    const form = renderSupport();
    await userEvent.selectOptions(form.topic, 'other');
    enter(form.subject, 'Hello');
    enter(form.message, 'Thanks for the plug-ins');
    await form.send();
    const sending = screen.getByRole('button', { name: 'Sending…' });
    expect(isUnavailable(sending)).toBe(true);
    await userEvent.click(sending);
    expect(requests).toHaveLength(1);

    await act(async () => answer.resolve(json(200, { ok: true })));
    const thanks = screen.getByRole('heading', { name: 'Thanks — your message was sent.' });
    expect(document.activeElement).toBe(thanks);
    expect(
      screen.getByText("We've received your message and will get back to you at demo@brinmoor.example."),
    ).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Send another message' }));
    const again = {
      topic: screen.getByLabelText('Topic') as HTMLSelectElement,
      subject: screen.getByLabelText('Subject') as HTMLInputElement,
      message: screen.getByLabelText('Message') as HTMLTextAreaElement,
    };
    expect([again.topic.value, again.topic.selectedOptions[0]?.text, again.subject.value, again.message.value]).toEqual(
      ['bug', 'Report a bug', '', ''],
    );
    expect(document.activeElement).toBe(again.topic);
    expect(requests).toHaveLength(1);
  });

  it('does nothing on Enter in the subject field', async () => {
    const { requests } = fakeService(() => json(200, { ok: true }));
    const form = renderSupport();
    enter(form.message, 'Message');
    await userEvent.type(form.subject, 'Subject{Enter}');
    expect(requests).toEqual([]);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
