import type { DiagnosticsFile } from '../bridge/types';
import type { SupportMessage } from '../service/types';

export const topics = [
  { value: 'bug', label: 'Report a bug' },
  { value: 'beta_feedback', label: 'Beta feedback' },
  { value: 'feedback', label: 'General feedback' },
  { value: 'question', label: 'Question / help' },
  { value: 'other', label: 'Something else' },
] as const;

export const firstTopic = topics[0].value;

export interface SupportDraft {
  topic: string;
  subject: string;
  message: string;
  company: string;
}

/**
 * The request body, members in the order the service documents; the version
 * and the hidden field are left out when empty, the diagnostics file unless
 * the user attached it.
 */
export function supportMessage(
  draft: SupportDraft,
  email: string,
  appVersion: string,
  platform: string,
  diagnostics?: DiagnosticsFile,
): SupportMessage {
  return {
    category: draft.topic,
    subject: draft.subject.trim(),
    message: draft.message.trim(),
    email,
    ...(appVersion !== '' && { appVersion }),
    platform,
    ...(draft.company !== '' && { company: draft.company }),
    ...(diagnostics && {
      diagnostics: { fileName: diagnostics.fileName, contentBase64: diagnostics.contentBase64 },
    }),
  };
}

/** What to show for a refused message: the service's own text, or the status. */
export async function refusalText(response: Response): Promise<string> {
  const body: unknown = await response.json().catch(() => ({}));
  const error = typeof body === 'object' && body !== null ? (body as { error?: unknown }).error : undefined;
  // An empty text would leave the user with no message at all.
  return error === undefined || error === null || error === '' ? `Server returned ${response.status}` : String(error);
}
