// Every host command the page may call, with its argument and result types.
// The argument keys are listed in the order the host reads them; a test holds
// them equal to the host's table (`brinmoor-invoke --list`).
import type { Channel } from './channel';
import type {
  AppInstallInfo,
  CheckProgress,
  CheckReport,
  DiagnosticsFile,
  DownloadProgress,
  FolderCheck,
  InstallLocations,
  InstallOutcome,
  InstalledPluginRecord,
  KeptVersion,
  ManagerUpdateInfo,
  RollbackOutcome,
} from './types';

type NoArgs = Record<string, never>;

// `statement` and `signature`: the vendor's release statement and its
// signature, passed on exactly as the vendor sent them; the host checks them.
interface DownloadArgs {
  url: string;
  expectedSha256: string;
  filename: string;
  onProgress: Channel<DownloadProgress>;
  statement: string | null;
  signature: string | null;
}

export interface Commands {
  get_manager_version: { args: NoArgs; result: string };
  get_current_platform: { args: NoArgs; result: string };
  frontend_log: { args: { level: string; message: string }; result: null };
  get_installed_manifest: { args: NoArgs; result: InstalledPluginRecord[] };
  upsert_installed_plugin: { args: { entry: InstalledPluginRecord }; result: null };
  uninstall_plugin: { args: { pluginSlug: string }; result: string[] };
  show_in_folder: { args: { path: string }; result: null };
  get_default_install_paths: { args: NoArgs; result: InstallLocations };
  check_vst3_folder: { args: NoArgs; result: FolderCheck };
  roll_back_plugin: { args: { pluginSlug: string }; result: RollbackOutcome };
  release_plugin_hold: { args: { pluginSlug: string }; result: null };
  get_kept_versions: { args: NoArgs; result: KeptVersion[] };
  remove_kept_versions: { args: NoArgs; result: null };
  check_installed_plugins: { args: { digests: boolean; onProgress: Channel<CheckProgress> }; result: CheckReport };
  cancel_installed_check: { args: NoArgs; result: null };
  set_custom_install_paths: {
    args: { vst3Path: string | null; auPath: string | null };
    result: null;
  };
  get_app_install_info: { args: NoArgs; result: AppInstallInfo };
  check_manager_update: {
    args: { apiBase: string; platform: string };
    result: ManagerUpdateInfo | null;
  };
  download_and_install_plugin: {
    args: {
      url: string;
      expectedSha256: string;
      filename: string;
      pluginSlug: string;
      onProgress: Channel<DownloadProgress>;
      statement: string | null;
      signature: string | null;
    };
    result: InstallOutcome;
  };
  install_manager_update: { args: DownloadArgs; result: null };
  download_and_open_manager_update: { args: DownloadArgs; result: string };
  'plugin:shell|open': { args: { path: string; with?: string }; result: null };
  create_diagnostics: { args: { secrets: string[] }; result: DiagnosticsFile };
  /** The path of the saved copy. */
  save_diagnostics: { args: { fileName: string }; result: string };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandResult<K extends CommandName> = Commands[K]['result'];
