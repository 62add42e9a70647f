// @vitest-environment node
// The lint boundaries catch what they are for: the host transport outside
// ui/bridge/, requests outside ui/service/; and allow each where it belongs.
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: import.meta.dirname });

async function boundaryMessages(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return (result?.messages ?? [])
    .filter((message) => message.ruleId === 'no-restricted-syntax' || message.ruleId === 'no-restricted-globals')
    .map((message) => message.message);
}

const transportUse = 'export const host = window.webkit?.messageHandlers;\n';
const windowsTransportUse =
  'declare const window: { chrome?: { webview?: unknown } };\nexport const host = window.chrome?.webview;\n';
const destructuredTransport = 'const { webkit } = window;\nexport const host = webkit;\n';
const requestUse = "export const answer = () => fetch('http://127.0.0.1/');\n";
const windowRequestUse = "export const answer = () => window.fetch('http://127.0.0.1/');\n";

describe('lint boundaries', () => {
  it.each([
    { file: 'library/x.ts', code: transportUse, refused: true, reason: 'the page transport outside the bridge' },
    {
      file: 'shell/x.tsx',
      code: windowsTransportUse,
      refused: true,
      reason: 'the other system transport outside the bridge',
    },
    {
      file: 'settings/x.ts',
      code: destructuredTransport,
      refused: true,
      reason: 'the transport taken apart from window',
    },
    { file: 'service/x.ts', code: transportUse, refused: true, reason: 'the service module does not talk to the host' },
    { file: 'page-tests/x.ts', code: transportUse, refused: true, reason: 'page tests go through the fake host' },
    { file: 'bridge/x.ts', code: transportUse, refused: false, reason: 'the bridge owns the transport' },
    {
      file: 'bridge/testing/x.ts',
      code: windowsTransportUse,
      refused: false,
      reason: 'the fake host stands in for it',
    },
    { file: 'library/x.ts', code: requestUse, refused: true, reason: 'a request outside the service module' },
    { file: 'session/x.ts', code: windowRequestUse, refused: true, reason: 'a request through window' },
    { file: 'bridge/x.ts', code: requestUse, refused: true, reason: 'the bridge makes no requests' },
    { file: 'service/x.ts', code: requestUse, refused: false, reason: 'the service module owns the requests' },
    {
      file: 'page-tests/x.ts',
      code: requestUse,
      refused: false,
      reason: 'page tests request from Node, not from the page',
    },
  ])('$file: $reason', async ({ file, code, refused }) => {
    const messages = await boundaryMessages(file, code);
    if (refused) expect(messages).not.toEqual([]);
    else expect(messages).toEqual([]);
  });
});
