import { render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeHost, HostFailure, removeFakeHost } from '../bridge/testing/fakeHost';
import type { FolderCheck } from '../bridge/types';
import { useVst3FolderProblem } from './useVst3FolderProblem';

afterEach(removeFakeHost);

function Problem(props: { folder: string | undefined }) {
  return <p>{useVst3FolderProblem(props.folder) ?? 'none'}</p>;
}

describe('useVst3FolderProblem', () => {
  it.each<{ reason: string; answer: () => FolderCheck; shown: string }>([
    { reason: 'a folder this account can write', answer: () => ({ writable: true, reason: null }), shown: 'none' },
    {
      reason: 'a folder it cannot',
      answer: () => ({ writable: false, reason: 'Permission denied' }),
      shown: 'Permission denied',
    },
    {
      reason: 'a host that cannot tell',
      answer: () => {
        throw new HostFailure('failed');
      },
      shown: 'none',
    },
  ])('asks the host once the folder is known: $reason', async ({ answer, shown }) => {
    const host = fakeHost({ check_vst3_folder: answer });
    const { rerender } = render(<Problem folder={undefined} />);
    expect(host.calls).toEqual([]);
    rerender(<Problem folder="C:\VST3" />);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(host.calls).toEqual([{ command: 'check_vst3_folder', args: {} }]);
  });

  it('asks again for another folder and forgets the answer for the last one', async () => {
    const host = fakeHost({ check_vst3_folder: () => ({ writable: false, reason: 'Permission denied' }) });
    const { rerender } = render(<Problem folder="C:\Program Files\Common Files\VST3" />);
    await screen.findByText('Permission denied');
    host.handle('check_vst3_folder', () => ({ writable: true, reason: null }));
    rerender(<Problem folder="D:\VST3" />);
    expect(await screen.findByText('none')).toBeTruthy();
    expect(host.calls).toHaveLength(2);
  });
});
