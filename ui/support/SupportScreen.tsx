import { useEffect, useId, useRef, useState } from 'react';
import { failureText } from '../library/failureText';
import type { Session } from '../service/types';
import { sendSupportMessage } from '../service/vendorService';
import { ActionButton } from '../shell/ActionButton';
import { userEmail } from '../session/userEmail';
import { DiagnosticsPanel } from './DiagnosticsPanel';
import './SupportScreen.css';
import { firstTopic, refusalText, supportMessage, topics } from './supportMessage';
import { useDiagnostics } from './useDiagnostics';

const missingFieldsText = 'Please add a subject and a message.';

export interface SupportScreenProps {
  session: Session;
  platform: string;
  managerVersion: string;
}

export function SupportScreen({ session, platform, managerVersion }: SupportScreenProps) {
  const [topic, setTopic] = useState<string>(firstTopic);
  const [subject, setSubject] = useState('');
  const [message, setMessage] = useState('');
  const [company, setCompany] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [sentWithDiagnostics, setSentWithDiagnostics] = useState(false);
  const [error, setError] = useState('');
  const email = userEmail(session);
  const diagnostics = useDiagnostics(session, email);
  const ids = useId();
  const errorId = `${ids}-error`;
  // After a refused send, each field still empty is marked invalid and described by the error line.
  const subjectMissing = error === missingFieldsText && subject.trim() === '';
  const messageMissing = error === missingFieldsText && message.trim() === '';

  // Focus follows the switch between form and confirmation, so it is not
  // lost with the button that caused it; never on first display.
  const topicField = useRef<HTMLSelectElement>(null);
  const confirmationHeading = useRef<HTMLHeadingElement>(null);
  const focusAfterSwitch = useRef(false);
  useEffect(() => {
    if (!focusAfterSwitch.current) return;
    focusAfterSwitch.current = false;
    (sent ? confirmationHeading : topicField).current?.focus();
  }, [sent]);

  async function send(): Promise<void> {
    setError('');
    if (subject.trim() === '' || message.trim() === '') {
      setError(missingFieldsText);
      return;
    }
    setSending(true);
    try {
      const attached = diagnostics.stage.kind === 'attached' ? diagnostics.stage.file : undefined;
      const body = supportMessage({ topic, subject, message, company }, email, managerVersion, platform, attached);
      const response = await sendSupportMessage(session.accessToken, body);
      if (response.ok) {
        focusAfterSwitch.current = true;
        setSent(true);
        setSentWithDiagnostics(attached !== undefined);
        diagnostics.discard();
        setSubject('');
        setMessage('');
        setTopic(firstTopic);
      } else {
        setError(await refusalText(response));
      }
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setSending(false);
    }
  }

  if (sent) {
    return (
      <div className="support">
        <section className="support__panel support__confirmation" aria-labelledby={`${ids}-thanks`}>
          <h2 className="support__thanks" id={`${ids}-thanks`} tabIndex={-1} ref={confirmationHeading}>
            Thanks — your message was sent.
          </h2>
          <p>We've received your message and will get back to you at {email}.</p>
          {sentWithDiagnostics && <p>Your diagnostics file was sent with it.</p>}
          <button
            type="button"
            className="support__button support__button--outlined"
            onClick={() => {
              focusAfterSwitch.current = true;
              setSent(false);
            }}
          >
            Send another message
          </button>
        </section>
      </div>
    );
  }

  return (
    <div className="support">
      <h2 className="support__heading">Support &amp; Feedback</h2>
      <p className="support__intro">
        Hit a problem or have feedback on a beta plugin? Send us a message and we'll get back to you by email.
      </p>
      {/* Filled only by robots that complete every field; people never see it. */}
      <div className="support__trap" aria-hidden="true">
        <input
          type="text"
          name="company"
          tabIndex={-1}
          autoComplete="off"
          value={company}
          onChange={(event) => setCompany(event.target.value)}
        />
      </div>
      <label className="support__label" htmlFor={`${ids}-topic`}>
        Topic
      </label>
      <select
        id={`${ids}-topic`}
        ref={topicField}
        className="support__control"
        value={topic}
        onChange={(event) => setTopic(event.target.value)}
      >
        {topics.map(({ value, label }) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <label className="support__label" htmlFor={`${ids}-subject`}>
        Subject
      </label>
      <input
        id={`${ids}-subject`}
        className="support__control"
        type="text"
        maxLength={150}
        placeholder="Brief summary"
        aria-invalid={subjectMissing}
        aria-describedby={subjectMissing ? errorId : undefined}
        value={subject}
        onChange={(event) => setSubject(event.target.value)}
      />
      <label className="support__label" htmlFor={`${ids}-message`}>
        Message
      </label>
      <textarea
        id={`${ids}-message`}
        className="support__control support__message"
        rows={7}
        maxLength={5000}
        placeholder="Tell us what happened, or share your feedback…"
        aria-invalid={messageMissing}
        aria-describedby={messageMissing ? errorId : undefined}
        value={message}
        onChange={(event) => setMessage(event.target.value)}
      />
      {error !== '' && (
        <p className="support__error" id={errorId} role="alert">
          {error}
        </p>
      )}
      <div className="support__send-row">
        <ActionButton className="support__button" unavailable={sending} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send Message'}
        </ActionButton>
        <span className="support__sender">Sent from {email}</span>
      </div>
      <section className="support__panel" aria-labelledby={`${ids}-attached`}>
        <h3 className="support__panel-title" id={`${ids}-attached`}>
          Attached automatically
        </h3>
        <dl className="support__facts">
          <div className="support__fact">
            <dt>Manager version</dt>
            <dd>{managerVersion !== '' ? `v${managerVersion}` : 'Unknown'}</dd>
          </div>
          <div className="support__fact">
            <dt>Platform</dt>
            <dd>{platform}</dd>
          </div>
        </dl>
      </section>
      <DiagnosticsPanel diagnostics={diagnostics} />
    </div>
  );
}
