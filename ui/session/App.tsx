import { useCallback, useState } from 'react';
import type { Session } from '../service/types';
import { MainScreen } from '../shell/MainScreen';
import { SignInScreen } from './SignInScreen';

/** Signed out shows the sign-in screen; signed in, the main screen with the session. */
export function App() {
  const [session, setSession] = useState<Session>();
  const signOut = useCallback(() => setSession(undefined), []);
  if (!session) return <SignInScreen onSignedIn={setSession} />;
  return <MainScreen session={session} onSessionChange={setSession} onSignOut={signOut} />;
}
