import { login } from '../service/vendorService';
import type { ErrorAnswer, LoginAnswer, Session } from '../service/types';

export const connectionFailedText = 'Could not connect to Brinmoor servers. Check your internet connection.';

export type SignInResult = { session: Session } | { error: string };

/** Sends the login request with the address and password exactly as typed. */
export async function signIn(email: string, password: string): Promise<SignInResult> {
  try {
    const response = await login(email, password);
    if (!response.ok) {
      const answer = (await response.json()) as ErrorAnswer | null;
      const error = answer?.error;
      return { error: typeof error === 'string' && error !== '' ? error : 'Login failed' };
    }
    const answer = (await response.json()) as LoginAnswer;
    return { session: { accessToken: answer.accessToken, refreshToken: answer.refreshToken, user: answer.user } };
  } catch {
    return { error: connectionFailedText };
  }
}
