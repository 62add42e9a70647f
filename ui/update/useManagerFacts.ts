// What the host says about the running manager: its version (Support shows it)
// and where it runs from (the second-copy banner reads it).
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';
import type { AppInstallInfo } from '../bridge/types';

export function useManagerFacts() {
  const [version, setVersion] = useState('');
  const [installInfo, setInstallInfo] = useState<AppInstallInfo>();
  // Answers that arrive after the screen has closed are dropped.
  const open = useRef(false);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  /** Asks the host again; a question it cannot answer leaves the fact as it was. */
  const read = useCallback(() => {
    invoke('get_manager_version').then(
      (answer) => open.current && setVersion(answer),
      () => undefined,
    );
    invoke('get_app_install_info').then(
      (answer) => open.current && setInstallInfo(answer),
      () => undefined,
    );
  }, []);

  return { version, installInfo, read };
}
