import { useId } from 'react';
import type { CheckReport, InstallLocations, KeptVersion } from '../bridge/types';
import { InstalledPluginsPanel } from './InstalledPluginsPanel';
import './SettingsScreen.css';
import { useSavePaths } from './useSavePaths';
import { defaultFolderTexts, workstationRows } from './workstations';

export interface SettingsScreenProps {
  platform: string;
  vst3Field: string;
  auField: string;
  onVst3FieldChange: (text: string) => void;
  onAuFieldChange: (text: string) => void;
  saved: boolean;
  onSaved: () => void;
  onSavedCleared: () => void;
  onInstallLocations: (locations: InstallLocations) => void;
  onError: (text: string) => void;
  /** Why this account cannot write in the VST3 folder in use, if it cannot. */
  vst3FolderProblem?: string;
  kept?: KeptVersion[];
  onKeptChanged?: () => void;
  onChecked?: (report: CheckReport) => void;
}

function FolderField(props: { label: string; defaultText: string; value: string; onChange: (text: string) => void }) {
  const inputId = useId();
  const hintId = useId();
  return (
    <div className="settings__field">
      <label className="settings__label" htmlFor={inputId}>
        {props.label}
      </label>
      <p className="settings__hint" id={hintId}>
        Default: {props.defaultText}
      </p>
      <input
        id={inputId}
        className="settings__input"
        type="text"
        spellCheck={false}
        autoComplete="off"
        aria-describedby={hintId}
        placeholder={props.defaultText}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}

export function SettingsScreen(props: SettingsScreenProps) {
  const { platform, vst3Field, auField, saved } = props;
  const mac = platform.startsWith('macos');
  const defaults = defaultFolderTexts(mac);
  const savePaths = useSavePaths(props);
  const ids = useId();

  return (
    <div className="settings">
      <section className="settings__section" aria-labelledby={`${ids}-locations`}>
        <h2 className="settings__heading" id={`${ids}-locations`}>
          Install Locations
        </h2>
        <p className="settings__intro">
          Plugins are installed here. Most DAWs scan the default system paths automatically. Leave blank to use the
          default.
        </p>
        <FolderField
          label="VST3 Location"
          defaultText={defaults.vst3}
          value={vst3Field}
          onChange={props.onVst3FieldChange}
        />
        {props.vst3FolderProblem !== undefined && (
          <p className="settings__problem" role="alert">
            This account cannot write to the VST3 folder in use ({props.vst3FolderProblem}), so installs there fail.
            Choose a folder you can write to, such as one in your user folder, and save it.
          </p>
        )}
        {mac && (
          <FolderField
            label="Audio Unit (AU) Location"
            defaultText={defaults.au}
            value={auField}
            onChange={props.onAuFieldChange}
          />
        )}
        <div className="settings__save-row">
          <button type="button" className="settings__save" onClick={() => void savePaths(vst3Field, auField)}>
            Save Paths
          </button>
          <span className="settings__saved" role="status">
            {saved ? 'Saved ✓' : ''}
          </span>
        </div>
      </section>
      <InstalledPluginsPanel
        kept={props.kept ?? []}
        onKeptChanged={props.onKeptChanged ?? (() => undefined)}
        onChecked={props.onChecked ?? (() => undefined)}
      />
      <section className="settings__card" aria-labelledby={`${ids}-daws`}>
        <h2 className="settings__heading settings__heading--card" id={`${ids}-daws`}>
          Compatible DAWs
        </h2>
        <dl className="settings__daws">
          {workstationRows(mac).map(({ name, formats }) => (
            <div className="settings__daw" key={name}>
              <dt>{name}</dt>
              <dd>{formats}</dd>
            </div>
          ))}
        </dl>
      </section>
    </div>
  );
}
