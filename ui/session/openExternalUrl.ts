import { invoke } from '../bridge/bridge';

/** Opens an address with the system's default handler; never throws. */
export async function openExternalUrl(url: string): Promise<void> {
  try {
    await invoke('plugin:shell|open', { path: url });
  } catch {
    try {
      window.open(url, '_blank', 'noopener');
    } catch {
      // nothing else can open it
    }
  }
}
