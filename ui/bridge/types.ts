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

/** A plug-in's kept previous version and its hold, from the host's install records. */
export interface KeptVersion {
  plugin_slug: string;
  previous_version: string | null;
  held_at: string | null;
  kept_bytes: number;
  /** The SHA-256 of the held version's saved package, when it is held and the digest is known. */
  held_package_sha256: string | null;
  /** The release statement and signature that package came with, as the vendor sent them. */
  held_statement: string | null;
  held_signature: string | null;
}

export interface RollbackOutcome {
  record: InstalledPluginRecord;
  held_at: string;
}

export interface CheckProgress {
  checked: number;
  total: number;
}

/** A plug-in whose bundles are not all there as installed. */
export interface PluginDamage {
  plugin_slug: string;
  version: string;
  state: 'missing' | 'damaged';
  problems: string[];
}

export interface CheckReport {
  cancelled: boolean;
  checked_plugins: number;
  plugins: PluginDamage[];
  unknown_bundles: string[];
}
