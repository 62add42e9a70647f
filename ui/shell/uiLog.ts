import { invoke } from '../bridge/bridge';

/** Writes a line to the console and, without waiting, to the host's log. */
export function uiLog(message: string, level = 'info'): void {
  console.log(`[flog:${level}] ${message}`);
  invoke('frontend_log', { level, message }).catch(() => undefined);
}
