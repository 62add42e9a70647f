// A library of three installed plug-ins beside a newer manager release whose
// automatic install failed its integrity check: the screen the layout and
// accessibility checks start from, the update banner showing the failure and
// offering "Update Now" (a test answers that with `host.handle`).
import type { ManagerUpdateInfo } from '../bridge/types';
import { record } from '../library/testing/entries';
import { HostFailure, type HostHandlers } from './harness';

export const vst3Folder = 'C:\\Program Files\\Common Files\\VST3';

export const newerManager: ManagerUpdateInfo = {
  version: '0.4.0',
  downloadUrl: 'http://127.0.0.1:9/installers/manager-0.4.0.exe',
  sha256: 'ab'.repeat(32),
  filename: 'manager-0.4.0.exe',
  releaseNotes: 'Faster downloads.\nClearer errors.',
  canAutoInstall: true,
};

export const integrityFailure = 'update integrity check failed (SHA-256 mismatch)';

export const libraryWithFailedUpdate: HostHandlers = {
  get_installed_manifest: () => [
    record('aurora-reverb', '1.0.0', [`${vst3Folder}\\Aurora Reverb.vst3`]),
    record('harrow-compressor', '2.0.1', [`${vst3Folder}\\Harrow Compressor.vst3`]),
    record('tape-echo-beta', '0.4.0', [`${vst3Folder}\\Tape Echo.vst3`]),
  ],
  check_manager_update: () => newerManager,
  install_manager_update: () => {
    throw new HostFailure(integrityFailure);
  },
};
