// Records exchanged with the host, under the keys the host uses.

export interface InstalledPluginRecord {
  plugin_slug: string;
  version: string;
  installed_at: string;
  install_paths: string[];
  package_path: string;
  beta_only: boolean;
}

export interface InstallLocations {
  vst3: string[];
  au: string[];
}

/** Whether this account can make something in the VST3 folder in use, and the system's reason if not. */
export interface FolderCheck {
  writable: boolean;
  reason: string | null;
}

export interface DownloadProgress {
  percent: number | null;
  received_bytes: number;
  total_bytes: number | null;
}

export interface InstallOutcome {
  mode: 'installed' | 'downloaded';
  downloaded_path: string;
  installed_paths: string[];
}

export interface ManagerUpdateInfo {
  version: string;
  downloadUrl: string;
  sha256: string;
  filename: string;
  releaseNotes: string | null;
  canAutoInstall: boolean;
  /** The release statement and signature of the vendor's answer, when it carried them. */
  statement?: string;
  signature?: string;
}

export interface AppInstallInfo {
  currentExe: string;
  bundlePath: string;
  inApplications: boolean;
  runningFromDmg: boolean;
  otherInstallPath: string | null;
}

/** One file of the diagnostics archive, as it is in it (secrets already taken out). */
export interface DiagnosticsEntry {
  name: string;
  size: number;
  text: string;
}

/** The diagnostics archive the host made, kept by it under `fileName` until the next one. */
export interface DiagnosticsFile {
  fileName: string;
  size: number;
  contentBase64: string;
  entries: DiagnosticsEntry[];
}
