import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeHost, removeFakeHost } from '../bridge/testing/fakeHost';
import { SettingsScreen, type SettingsScreenProps } from './SettingsScreen';

const hostDefault = { vst3: ['C:\\Program Files\\Common Files\\VST3'], au: [] };

afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
});

/** Holds the texts and the saved flag the way the main screen does. */
function Holder(props: { platform: string; vst3: string; au?: string; spy: Partial<SettingsScreenProps> }) {
  const [vst3Field, setVst3] = useState(props.vst3);
  const [auField, setAu] = useState(props.au ?? '');
  const [saved, setSaved] = useState(false);
  return (
    <SettingsScreen
      platform={props.platform}
      vst3Field={vst3Field}
      auField={auField}
      onVst3FieldChange={setVst3}
      onAuFieldChange={setAu}
      saved={saved}
      onSaved={() => {
        setSaved(true);
        props.spy.onSaved?.();
      }}
      onSavedCleared={() => {
        setSaved(false);
        props.spy.onSavedCleared?.();
      }}
      onInstallLocations={props.spy.onInstallLocations ?? (() => {})}
      onError={props.spy.onError ?? (() => {})}
    />
  );
}

function renderSettings(platform: string, vst3: string, au = '') {
  const spy = { onSaved: vi.fn(), onSavedCleared: vi.fn(), onInstallLocations: vi.fn(), onError: vi.fn() };
  const view = render(<Holder platform={platform} vst3={vst3} au={au} spy={spy} />);
  return { ...view, spy };
}

const flush = () => act(() => new Promise<void>((resolve) => setImmediate(resolve)));

describe('SettingsScreen layout', () => {
  it.each([
    {
      reason: 'Windows: one field with the Windows default, no Logic Pro',
      platform: 'windows-x64',
      fields: [{ label: 'VST3 Location', placeholder: 'C:\\Program Files\\Common Files\\VST3' }],
      daws: [
        ['Ableton Live', 'VST3'],
        ['Cubase / Nuendo', 'VST3'],
        ['Studio One', 'VST3'],
        ['Reaper', 'VST3'],
        ['FL Studio', 'VST3'],
        ['Bitwig Studio', 'VST3'],
        ['Pro Tools', 'AAX (coming soon)'],
      ],
    },
    {
      reason: 'macOS: the Audio Unit field and Logic Pro appear, three rows list VST3, AU',
      platform: 'macos-arm64',
      fields: [
        { label: 'VST3 Location', placeholder: '~/Library/Audio/Plug-Ins/VST3' },
        { label: 'Audio Unit (AU) Location', placeholder: '~/Library/Audio/Plug-Ins/Components' },
      ],
      daws: [
        ['Ableton Live', 'VST3, AU'],
        ['Logic Pro', 'AU'],
        ['Cubase / Nuendo', 'VST3'],
        ['Studio One', 'VST3, AU'],
        ['Reaper', 'VST3, AU'],
        ['FL Studio', 'VST3'],
        ['Bitwig Studio', 'VST3'],
        ['Pro Tools', 'AAX (coming soon)'],
      ],
    },
  ])('$reason', ({ platform, fields, daws }) => {
    renderSettings(platform, '');
    expect(screen.getAllByRole('textbox')).toHaveLength(fields.length);
    for (const { label, placeholder } of fields) {
      const input = screen.getByLabelText(label);
      expect(input.getAttribute('placeholder')).toBe(placeholder);
      expect(document.getElementById(input.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
        `Default: ${placeholder}`,
      );
    }
    const card = screen.getByRole('region', { name: 'Compatible DAWs' });
    const lines = [...card.querySelectorAll('.settings__daw')].map((line) => [
      line.querySelector('dt')?.textContent,
      line.querySelector('dd')?.textContent,
    ]);
    expect(lines).toEqual(daws);
  });

  it('shows the folder it is given and hands every keystroke up', async () => {
    renderSettings('windows-x64', 'D:\\Plugins');
    const field = screen.getByLabelText('VST3 Location');
    expect(field).toHaveProperty('value', 'D:\\Plugins');
    await userEvent.clear(field);
    await userEvent.type(field, 'E:\\VST');
    expect(field).toHaveProperty('value', 'E:\\VST');
  });
});

describe('SettingsScreen save', () => {
  it.each([
    {
      reason: 'the shown folder is stored as it is',
      vst3: 'C:\\Program Files\\Common Files\\VST3',
      au: '',
      sent: { vst3Path: 'C:\\Program Files\\Common Files\\VST3', auPath: null },
    },
    { reason: 'an empty field sends null', vst3: '', au: '', sent: { vst3Path: null, auPath: null } },
    {
      reason: 'spaces are not empty and are sent untrimmed',
      vst3: '   ',
      au: '',
      sent: { vst3Path: '   ', auPath: null },
    },
    {
      reason: 'a filled Audio Unit field is sent on macOS',
      vst3: '',
      au: '/Volumes/AU',
      platform: 'macos-arm64',
      sent: { vst3Path: null, auPath: '/Volumes/AU' },
    },
  ])('sends the fields: $reason', async ({ vst3, au, platform, sent }) => {
    const host = fakeHost({ set_custom_install_paths: () => null, get_default_install_paths: () => hostDefault });
    const { spy } = renderSettings(platform ?? 'windows-x64', vst3, au);
    await userEvent.click(screen.getByRole('button', { name: 'Save Paths' }));
    await flush();
    expect(host.calls).toEqual([
      { command: 'set_custom_install_paths', args: sent },
      { command: 'get_default_install_paths', args: {} },
    ]);
    expect(spy.onInstallLocations).toHaveBeenCalledWith(hostDefault);
    expect(spy.onSaved).toHaveBeenCalledTimes(1);
    expect(spy.onError).not.toHaveBeenCalled();
  });

  it('shows "Saved ✓" for 2500 ms per save, and keeps the field as typed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fakeHost({ set_custom_install_paths: () => null, get_default_install_paths: () => hostDefault });
    const { spy } = renderSettings('windows-x64', '');
    const button = screen.getByRole('button', { name: 'Save Paths' });

    act(() => button.click());
    await flush();
    expect(screen.getByRole('status').textContent).toBe('Saved ✓');
    expect(screen.getByLabelText('VST3 Location')).toHaveProperty('value', '');

    act(() => vi.advanceTimersByTime(1000));
    act(() => button.click());
    await flush();
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.getByRole('status').textContent).toBe('Saved ✓');
    act(() => vi.advanceTimersByTime(1));
    expect(spy.onSavedCleared).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('status').textContent).toBe('');
    act(() => vi.advanceTimersByTime(1000));
    expect(spy.onSavedCleared).toHaveBeenCalledTimes(2);
  });

  it('reports a failed save with the host text and never shows "Saved ✓"', async () => {
    const host = fakeHost({
      set_custom_install_paths: () => {
        throw 'failed to write config: Access is denied. (os error 5)';
      },
      get_default_install_paths: () => hostDefault,
    });
    const { spy } = renderSettings('windows-x64', 'C:\\VST3');
    await userEvent.click(screen.getByRole('button', { name: 'Save Paths' }));
    await flush();
    expect(spy.onError).toHaveBeenCalledWith(
      'Failed to save paths: failed to write config: Access is denied. (os error 5)',
    );
    expect(spy.onSaved).not.toHaveBeenCalled();
    expect(spy.onInstallLocations).not.toHaveBeenCalled();
    expect(host.calls.map((call) => call.command)).toEqual(['set_custom_install_paths']);
    expect(screen.getByRole('status').textContent).toBe('');
  });

  it('takes two empty lists when the folders in effect cannot be read', async () => {
    fakeHost({
      set_custom_install_paths: () => null,
      get_default_install_paths: () => {
        throw 'failed to resolve data folder';
      },
    });
    const { spy } = renderSettings('windows-x64', 'C:\\VST3');
    await userEvent.click(screen.getByRole('button', { name: 'Save Paths' }));
    await flush();
    expect(spy.onInstallLocations).toHaveBeenCalledWith({ vst3: [], au: [] });
    expect(spy.onSaved).toHaveBeenCalledTimes(1);
    expect(spy.onError).not.toHaveBeenCalled();
  });

  it('clears a pending confirmation and leaves no timer when the screen closes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fakeHost({ set_custom_install_paths: () => null, get_default_install_paths: () => hostDefault });
    const spy = { onSaved: vi.fn(), onSavedCleared: vi.fn() };
    const props: SettingsScreenProps = {
      platform: 'windows-x64',
      vst3Field: 'C:\\VST3',
      auField: '',
      onVst3FieldChange: () => {},
      onAuFieldChange: () => {},
      saved: false,
      onSaved: spy.onSaved,
      onSavedCleared: spy.onSavedCleared,
      onInstallLocations: () => {},
      onError: () => {},
    };
    const { unmount } = render(<SettingsScreen {...props} />);
    act(() => within(document.body).getByRole('button', { name: 'Save Paths' }).click());
    await flush();
    expect(spy.onSaved).toHaveBeenCalledTimes(1);
    unmount();
    expect(spy.onSavedCleared).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('SettingsScreen and a VST3 folder this account cannot write', () => {
  function renderWithProblem(problem: string | undefined) {
    return render(
      <SettingsScreen
        platform="windows-x64"
        vst3Field=""
        auField=""
        onVst3FieldChange={() => {}}
        onAuFieldChange={() => {}}
        saved={false}
        onSaved={() => {}}
        onSavedCleared={() => {}}
        onInstallLocations={() => {}}
        onError={() => {}}
        vst3FolderProblem={problem}
      />,
    );
  }

  it('says so with the reason, and says nothing while the folder can be written', () => {
    const { unmount } = renderWithProblem('failed creating Windows VST3 target directory: Access is denied.');
    expect(screen.getByRole('alert').textContent).toContain(
      'This account cannot write to the VST3 folder in use (failed creating Windows VST3 target directory: Access is denied.)',
    );
    unmount();
    renderWithProblem(undefined);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
