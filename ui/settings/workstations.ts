interface Workstation {
  name: string;
  macFormats: string;
  /** Formats on other platforms; null where the workstation runs on macOS only. */
  otherFormats: string | null;
}

const workstations: Workstation[] = [
  { name: 'Ableton Live', macFormats: 'VST3, AU', otherFormats: 'VST3' },
  { name: 'Logic Pro', macFormats: 'AU', otherFormats: null },
  { name: 'Cubase / Nuendo', macFormats: 'VST3', otherFormats: 'VST3' },
  { name: 'Studio One', macFormats: 'VST3, AU', otherFormats: 'VST3' },
  { name: 'Reaper', macFormats: 'VST3, AU', otherFormats: 'VST3' },
  { name: 'FL Studio', macFormats: 'VST3', otherFormats: 'VST3' },
  { name: 'Bitwig Studio', macFormats: 'VST3', otherFormats: 'VST3' },
  { name: 'Pro Tools', macFormats: 'AAX (coming soon)', otherFormats: 'AAX (coming soon)' },
];

/** The compatible workstations and the formats they load, for the platform's family. */
export function workstationRows(mac: boolean): { name: string; formats: string }[] {
  return workstations.flatMap(({ name, macFormats, otherFormats }) => {
    const formats = mac ? macFormats : otherFormats;
    return formats === null ? [] : [{ name, formats }];
  });
}

/** The usual install folders, shown as hints; not the folders the host computes. */
export function defaultFolderTexts(mac: boolean): { vst3: string; au: string } {
  return mac
    ? { vst3: '~/Library/Audio/Plug-Ins/VST3', au: '~/Library/Audio/Plug-Ins/Components' }
    : { vst3: 'C:\\Program Files\\Common Files\\VST3', au: '' };
}
