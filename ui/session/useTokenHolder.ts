import { useEffect, useState } from 'react';
import type { Session } from '../service/types';
import { createTokenHolder, type TokenHolder } from './tokenHolder';

export const periodicRefreshMs = 3_000_000;

/**
 * The token holder of one main screen: its pair is copied from the session
 * when the screen opens, and its refreshes reach the session only while the
 * screen is open, so a refresh still in flight at sign-out changes nothing.
 */
export function useTokenHolder(session: Session, onSessionChange: (session: Session) => void): TokenHolder {
  const [holder] = useState(() => createTokenHolder(session));

  useEffect(() => {
    holder.setSessionListener(onSessionChange);
    return () => holder.setSessionListener(undefined);
  }, [holder, onSessionChange]);

  useEffect(() => {
    const timer = setInterval(() => void holder.refreshSession(), periodicRefreshMs);
    return () => clearInterval(timer);
  }, [holder]);

  return holder;
}
