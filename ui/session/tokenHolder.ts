// The main screen's own copy of the token pair, with the single-flight refresh
// and the authorised request helper built on it.
import { refresh, sendToService, type AuthorizedFetch } from '../service/vendorService';
import type { RefreshAnswer, Session } from '../service/types';

export interface TokenHolder {
  /** True when a new access token was obtained; never throws. */
  refreshSession(): Promise<boolean>;
  authorizedFetch: AuthorizedFetch;
  /** Where a refreshed `Session` goes; none while the main screen is closed. */
  setSessionListener(listener: ((session: Session) => void) | undefined): void;
}

async function requestNewTokens(refreshToken: string): Promise<RefreshAnswer | undefined> {
  try {
    const response = await refresh(refreshToken);
    if (!response.ok) return undefined;
    const answer = (await response.json()) as RefreshAnswer | null;
    return answer?.accessToken ? answer : undefined;
  } catch {
    return undefined;
  }
}

export function createTokenHolder(session: Session): TokenHolder {
  let current: Session = session;
  let pending: Promise<boolean> | undefined;
  let listener: ((session: Session) => void) | undefined;

  async function runRefresh(): Promise<boolean> {
    if (!current.refreshToken) return false;
    const answer = await requestNewTokens(current.refreshToken);
    if (!answer?.accessToken) return false;
    current = {
      accessToken: answer.accessToken,
      refreshToken: answer.refreshToken ?? current.refreshToken,
      user: answer.user ?? current.user,
    };
    listener?.(current);
    return true;
  }

  function refreshSession(): Promise<boolean> {
    pending ??= runRefresh().finally(() => {
      pending = undefined;
    });
    return pending;
  }

  const authorizedFetch: AuthorizedFetch = async (path, init = {}) => {
    const send = () => {
      const headers = new Headers(init.headers);
      headers.set('Authorization', `Bearer ${current.accessToken}`);
      return sendToService(path, { ...init, headers });
    };
    const first = await send();
    if (first.status !== 401) return first;
    return (await refreshSession()) ? send() : first;
  };

  return {
    refreshSession,
    authorizedFetch,
    setSessionListener(next) {
      listener = next;
    },
  };
}
