import { useEffect, useState } from 'react';
import { invoke } from '../bridge/bridge';

export function App() {
  const [version, setVersion] = useState('');
  useEffect(() => {
    invoke('get_manager_version').then(
      (answer) => {
        setVersion(answer);
        invoke('frontend_log', { level: 'info', message: `page ready version=${answer}` }).catch(() => {});
      },
      () => setVersion(''),
    );
  }, []);
  return (
    <main>
      <h1>Brinmoor Audio Download Manager</h1>
      <p data-testid="version-line">{version ? `Version ${version}` : 'Version unknown'}</p>
    </main>
  );
}
