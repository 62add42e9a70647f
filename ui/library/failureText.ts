/**
 * The text of a failure as a row shows it: an Error's message, a thrown text
 * as it is (the host rejects with plain strings), anything else as JSON.
 */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  return JSON.stringify(failure) ?? '';
}

/** Whether a failure is the system refusing this account the right to write, as in a VST3 folder it cannot change. */
export function isWriteAccessFailure(text: string): boolean {
  return /permission denied|access is denied|access denied/i.test(text);
}
