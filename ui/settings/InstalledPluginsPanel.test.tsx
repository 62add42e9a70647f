import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CheckReport, KeptVersion } from '../bridge/types';
import { deferred, fakeHost, removeFakeHost, sendToChannel } from '../bridge/testing/fakeHost';
import { InstalledPluginsPanel, sizeText } from './InstalledPluginsPanel';

afterEach(removeFakeHost);

function keptVersion(slug: string, previous: string | null, bytes: number): KeptVersion {
  return {
    plugin_slug: slug,
    previous_version: previous,
    held_at: null,
    kept_bytes: bytes,
    held_package_sha256: null,
    held_statement: null,
    held_signature: null,
  };
}

describe('Installed Plugins in Settings', () => {
  it('says how much the kept versions take, counting only kept ones, and removes them', async () => {
    const host = fakeHost({ remove_kept_versions: () => null });
    const onKeptChanged = vi.fn();
    render(
      <InstalledPluginsPanel
        kept={[keptVersion('a', '1.0.0', 1_500_000), keptVersion('b', '2.0.0', 500_000), keptVersion('c', null, 0)]}
        onKeptChanged={onKeptChanged}
        onChecked={vi.fn()}
      />,
    );
    expect(screen.getByText('2 previous versions are kept for rollback, taking 2.0 MB.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Remove Kept Versions' }));
    expect(host.argsOf('remove_kept_versions')).toEqual([{}]);
    // Told once the host has answered.
    await waitFor(() => expect(onKeptChanged).toHaveBeenCalledTimes(1));
  });

  it('runs the full check in the background with progress, can cancel it, and hands the report on', async () => {
    const answer = deferred<CheckReport>();
    const host = fakeHost({ check_installed_plugins: () => answer.promise, cancel_installed_check: () => null });
    const onChecked = vi.fn();
    render(<InstalledPluginsPanel kept={[]} onKeptChanged={vi.fn()} onChecked={onChecked} />);
    expect(screen.getByText('No previous versions are kept.')).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Check Installed Plugins' }));
    const [args] = host.argsOf('check_installed_plugins');
    expect(args?.digests).toBe(true);
    act(() => sendToChannel(args?.onProgress, [{ checked: 3, total: 8 }]));
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('37');
    await userEvent.click(screen.getByRole('button', { name: 'Cancel Check' }));
    expect(host.argsOf('cancel_installed_check')).toHaveLength(1);

    const report: CheckReport = {
      cancelled: false,
      checked_plugins: 3,
      plugins: [{ plugin_slug: 'aurora-reverb', version: '1.0.0', state: 'damaged', problems: ['changed file x'] }],
      unknown_bundles: ['C:\\VST3\\Stray.vst3'],
    };
    await act(async () => answer.resolve(report));
    expect(onChecked).toHaveBeenCalledWith(report);
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(
      screen.getByText(
        '1 plugin damaged or missing: aurora-reverb. Repair them in My Plugins. 1 bundle in the VST3 folder is not from this manager.',
      ),
    ).toBeTruthy();
  });

  it.each([
    [999, '999 bytes', 'under a thousand stays in bytes'],
    [1, '1 byte', 'one byte'],
    [1_250_000_000, '1.3 GB', 'decimal units, one place'],
  ])('writes %i bytes as %s (%s)', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});
