// The update notices of the main screen: the automatic update after the first
// load, the periodic check, "Update Now", and the second-copy banner's state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Channel, invoke } from '../bridge/bridge';
import type { DownloadProgress, ManagerUpdateInfo } from '../bridge/types';
import { serviceBaseUrl } from '../service/config';
import { uiLog } from '../shell/uiLog';
import { errorText } from './errorText';

export const periodicCheckMs = 600_000;

export interface OverlayState {
  version: string;
  percent: number | null;
}

function installUpdate(info: ManagerUpdateInfo, onPercent: (percent: number | null) => void): Promise<null> {
  const channel = new Channel<DownloadProgress>((message) => onPercent(message.percent ?? null));
  return invoke('install_manager_update', {
    url: info.downloadUrl,
    expectedSha256: info.sha256,
    filename: info.filename,
    onProgress: channel,
    statement: info.statement ?? null,
    signature: info.signature ?? null,
  });
}

function checkForUpdate(platform: string): Promise<ManagerUpdateInfo | null> {
  return invoke('check_manager_update', { apiBase: serviceBaseUrl(), platform });
}

export function useUpdateNotices(platform: string) {
  const [updateInfo, setUpdateInfo] = useState<ManagerUpdateInfo>();
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [overlay, setOverlay] = useState<OverlayState>();
  const [manualRunning, setManualRunning] = useState(false);
  const [manualPercent, setManualPercent] = useState<number | null>(null);
  const [updateError, setUpdateError] = useState('');
  const [updateInstalled, setUpdateInstalled] = useState(false);
  const [secondCopyDismissed, setSecondCopyDismissed] = useState(false);
  const lastSeenVersion = useRef('');
  const autoInstallStarted = useRef(false);
  // An answer that arrives after sign-out must not start an install nobody sees.
  const screenOpen = useRef(false);

  useEffect(() => {
    screenOpen.current = true;
    return () => {
      screenOpen.current = false;
    };
  }, []);

  const runAutoInstall = useCallback(async (info: ManagerUpdateInfo) => {
    if (autoInstallStarted.current) {
      uiLog(`runAutoInstall: SKIPPED (already started) version=${info.version}`);
      return;
    }
    autoInstallStarted.current = true;
    uiLog(`runAutoInstall: start version=${info.version} url=${info.downloadUrl}`);
    setOverlay({ version: info.version, percent: 0 });
    try {
      await installUpdate(info, (percent) => setOverlay({ version: info.version, percent }));
      // The host ends the application now; the overlay stays until it does.
      uiLog('runAutoInstall: install_manager_update returned (relaunch expected)');
    } catch (error) {
      const text = errorText(error);
      uiLog(`runAutoInstall: FAILED: ${text}`, 'error');
      autoInstallStarted.current = false;
      setOverlay(undefined);
      setUpdateInfo(info);
      setUpdateError(text);
    }
  }, []);

  const checkAndMaybeAutoUpdate = useCallback(
    async (loadedPlatform: string) => {
      uiLog(`checkAndMaybeAutoUpdate: start platform=${loadedPlatform}`);
      let info: ManagerUpdateInfo | null;
      try {
        info = await checkForUpdate(loadedPlatform);
      } catch (error) {
        uiLog(`checkAndMaybeAutoUpdate: check_manager_update threw: ${errorText(error)}`, 'error');
        return;
      }
      if (!screenOpen.current) return;
      if (!info) {
        uiLog('checkAndMaybeAutoUpdate: up to date (no info)');
        return;
      }
      uiLog(
        `checkAndMaybeAutoUpdate: update found version=${info.version} canAutoInstall=${info.canAutoInstall} hasSha=${Boolean(info.sha256)}`,
      );
      lastSeenVersion.current = info.version;
      if (info.canAutoInstall) {
        await runAutoInstall(info);
      } else {
        uiLog('checkAndMaybeAutoUpdate: not auto-installable, showing banner');
        setUpdateInfo(info);
      }
    },
    [runAutoInstall],
  );

  // Shows or re-shows the banner for a release not seen before; never installs.
  useEffect(() => {
    let open = true;
    const timer = setInterval(() => {
      checkForUpdate(platform).then(
        (info) => {
          if (!open || !info || info.version === lastSeenVersion.current) return;
          lastSeenVersion.current = info.version;
          setUpdateInfo(info);
          setBannerDismissed(false);
        },
        () => undefined,
      );
    }, periodicCheckMs);
    return () => {
      open = false;
      clearInterval(timer);
    };
  }, [platform]);

  const updateNow = useCallback(async () => {
    if (!updateInfo?.canAutoInstall) return;
    setManualRunning(true);
    setUpdateError('');
    setManualPercent(0);
    setUpdateInstalled(false);
    try {
      await installUpdate(updateInfo, setManualPercent);
      setUpdateInstalled(true);
    } catch (error) {
      setUpdateError(errorText(error));
    } finally {
      setManualRunning(false);
    }
  }, [updateInfo]);

  return {
    checkAndMaybeAutoUpdate,
    overlay,
    banner: {
      info: bannerDismissed ? undefined : updateInfo,
      error: updateError,
      installed: updateInstalled,
      manualRunning,
      manualPercent,
      updateNow,
      dismiss: () => setBannerDismissed(true),
    },
    secondCopy: { dismissed: secondCopyDismissed, dismiss: () => setSecondCopyDismissed(true) },
  };
}
