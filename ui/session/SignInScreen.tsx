import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { invoke } from '../bridge/bridge';
import type { Session } from '../service/types';
import { webSitePaths, webSiteUrl } from '../service/vendorService';
import { ActionButton } from '../shell/ActionButton';
import { signIn } from './signIn';
import './signIn.css';

function openForgotPasswordPage(): void {
  invoke('plugin:shell|open', { path: webSiteUrl(webSitePaths.forgotPassword) }).catch(() => undefined);
}

export function SignInScreen({ onSignedIn }: { onSignedIn: (session: Session) => void }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const emailId = useId();
  const passwordId = useId();

  // At start and after signing out (whose button has gone), the person continues at the e-mail field.
  const emailField = useRef<HTMLInputElement>(null);
  useEffect(() => emailField.current?.focus(), []);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy) return;
    setError('');
    setBusy(true);
    const result = await signIn(email, password);
    setBusy(false);
    if ('session' in result) onSignedIn(result.session);
    else setError(result.error);
  }

  return (
    <div className="sign-in">
      <aside className="sign-in__brand">
        <p className="brand-mark">
          <span className="brand-mark__name">Brinmoor</span>
          <span className="brand-mark__accent">Audio</span>
        </p>
        <hr className="sign-in__divider" />
        <p className="sign-in__product">Download Manager</p>
        <p className="sign-in__motto">
          Your plugin library,
          <br />
          one place.
        </p>
      </aside>
      <main className="sign-in__form-column">
        <form className="sign-in__form" onSubmit={(event) => void submit(event)}>
          <h1 className="sign-in__heading">Sign In</h1>
          <p className="sign-in__subtitle">Use your Brinmoor Audio account to reach your plugins.</p>
          <label className="field-label" htmlFor={emailId}>
            Email
          </label>
          <input
            ref={emailField}
            id={emailId}
            className="text-field"
            type="email"
            name="email"
            autoComplete="email"
            required
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
          <label className="field-label" htmlFor={passwordId}>
            Password
          </label>
          <input
            id={passwordId}
            className="text-field"
            type="password"
            name="password"
            autoComplete="current-password"
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          {error && (
            <p className="sign-in__error" role="alert">
              {error}
            </p>
          )}
          <ActionButton className="button button--primary sign-in__submit" type="submit" unavailable={busy}>
            {busy ? 'Signing in…' : 'Sign In'}
          </ActionButton>
          <button className="link-button sign-in__forgot" type="button" onClick={openForgotPasswordPage}>
            Forgot password?
          </button>
        </form>
      </main>
    </div>
  );
}
