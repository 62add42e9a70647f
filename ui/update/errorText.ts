/** The bridge rejects with the host's text; anything else is shown as best it can be. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
