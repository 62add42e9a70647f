// What the host's update commands would hand the page, taken from the demo
// vendor service itself so the page sees the service's real release.
import { createHash } from 'node:crypto';
import type { ManagerUpdateInfo } from '../bridge/types';

interface ReleaseAnswer {
  release?: { version?: string; downloadUrl?: string; sha256?: string; releaseNotes?: string };
}

/** The release endpoint's answer as a `ManagerUpdateInfo`; the demo's release is always newer than 0.3.0. */
export async function latestRelease(serviceBaseUrl: string, platform: string): Promise<ManagerUpdateInfo> {
  const response = await fetch(`${serviceBaseUrl}/api/manager/latest?platform=${platform}`);
  const { release } = (await response.json()) as ReleaseAnswer;
  if (!response.ok || !release?.version || !release.downloadUrl) {
    throw new Error(`the demo service offers no manager release (status ${response.status})`);
  }
  const sha256 = release.sha256 ?? '';
  return {
    version: release.version,
    downloadUrl: release.downloadUrl,
    sha256,
    filename: release.downloadUrl.split('?')[0]?.split('/').at(-1) ?? '',
    releaseNotes: release.releaseNotes ?? null,
    canAutoInstall: sha256 !== '',
  };
}

/** Downloads the installer, reporting a percent per chunk, and gives its SHA-256. */
export async function downloadInstaller(url: string, onPercent: (percent: number) => Promise<void>): Promise<string> {
  const response = await fetch(url);
  if (!response.ok || !response.body) throw new Error(`installer download answered ${response.status}`);
  const total = Number(response.headers.get('content-length'));
  const digest = createHash('sha256');
  let received = 0;
  const reader = response.body.getReader();
  for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) {
    digest.update(chunk.value);
    received += chunk.value.byteLength;
    await onPercent((received / total) * 100);
  }
  return digest.digest('hex');
}
