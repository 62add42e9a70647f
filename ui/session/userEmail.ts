import type { Session } from '../service/types';

/** The signed-in user's address, or empty text when the login answer carried none. */
export function userEmail(session: Session): string {
  const email = session.user?.email;
  return typeof email === 'string' ? email : '';
}
