import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installBridge, invoke } from './bridge/bridge';
import { App } from './session/App';
import { uiLog } from './shell/uiLog';
import './shell/app.css';

installBridge();
const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
// Tells the host log that the page is up and the bridge answers.
invoke('get_manager_version').then(
  (version) => uiLog(`interface loaded version=${version}`),
  () => undefined,
);
