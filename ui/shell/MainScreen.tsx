import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import {
  browseList,
  browseSubtitle,
  installAllLabel,
  installAllTooltip,
  myPluginsList,
  myPluginsSubtitle,
  pendingSet,
} from '../library/library';
import { LibrarySection } from '../library/LibrarySection';
import { fallbackPlatform } from '../library/loadLibrary';
import { useInstallAll } from '../library/useInstallAll';
import { useLibrary } from '../library/useLibrary';
import type { Session } from '../service/types';
import { userEmail } from '../session/userEmail';
import { useTokenHolder } from '../session/useTokenHolder';
import { SettingsScreen } from '../settings/SettingsScreen';
import { useVst3FolderProblem } from '../settings/useVst3FolderProblem';
import { useSettingsFields } from '../settings/useSettingsFields';
import { SupportScreen } from '../support/SupportScreen';
import { UpdateNotices } from '../update/UpdateNotices';
import { UpdateOverlay } from '../update/UpdateOverlay';
import { useManagerFacts } from '../update/useManagerFacts';
import { useUpdateNotices } from '../update/useUpdateNotices';
import { ActionButton } from './ActionButton';
import { HeaderBar } from './HeaderBar';
import { NavColumn } from './NavColumn';
import { sections, type Section } from './sections';
import { SkipLink } from './SkipLink';
import './mainScreen.css';

interface MainScreenProps {
  session: Session;
  onSessionChange: (session: Session) => void;
  onSignOut: () => void;
}

export function MainScreen({ session, onSessionChange, onSignOut }: MainScreenProps) {
  const tokens = useTokenHolder(session, onSessionChange);
  const [platform, setPlatform] = useState(fallbackPlatform);
  const updates = useUpdateNotices(platform);
  const manager = useManagerFacts();
  const settingsFields = useSettingsFields();
  const library = useLibrary({
    authorizedFetch: tokens.authorizedFetch,
    onPlatform: setPlatform,
    onSessionExpired: onSignOut,
    onLoaded: (loaded, isRefresh) => {
      settingsFields.showLocations(loaded.locations);
      manager.read();
      if (!isRefresh) void updates.checkAndMaybeAutoUpdate(loaded.platform);
    },
  });
  const { entries, loading, refreshing, onInstalled, onUninstalled } = library;
  const installAll = useInstallAll({ session, platform, onInstalled });
  const [section, setSection] = useState<Section>('my-plugins');
  const vst3FolderProblem = useVst3FolderProblem(library.installLocations.vst3[0]);

  // The sign-in form and its focused button are gone; the focus starts at the screen's title.
  const titleHeading = useRef<HTMLHeadingElement>(null);
  useEffect(() => titleHeading.current?.focus(), []);
  const focusTitle = () => titleHeading.current?.focus();

  // "Browse available plugins →" goes with the empty library it stood in; the
  // focus goes on to the first row of Browse, or its title when it has none.
  const contentArea = useRef<HTMLElement>(null);
  const focusBrowseStart = useRef(false);
  useLayoutEffect(() => {
    if (section !== 'browse' || !focusBrowseStart.current) return;
    focusBrowseStart.current = false;
    const firstRowButton = contentArea.current?.querySelector<HTMLElement>('.library-list button');
    (firstRowButton ?? titleHeading.current)?.focus();
  }, [section]);
  const openBrowseFromEmptyLibrary = () => {
    focusBrowseStart.current = true;
    setSection('browse');
  };

  const myPlugins = myPluginsList(entries);
  const pending = pendingSet(entries, platform);
  const sectionTitle = sections.find((candidate) => candidate.id === section)?.title ?? '';
  const listedEntries = section === 'my-plugins' ? myPlugins : section === 'browse' ? browseList(entries) : [];
  const pluginListId = useId();
  const rowProps = {
    session,
    platform,
    installLocations: library.installLocations,
    onInstalled,
    onUninstalled,
    onKeptChanged: library.refreshKept,
    runFailures: installAll.failures,
    onOwnAction: installAll.forget,
    onChooseFolder: () => setSection('settings'),
    listId: pluginListId,
  };

  const refreshButton = (
    <ActionButton className="button button--outline" unavailable={refreshing || loading} onClick={library.refresh}>
      {refreshing ? 'Refreshing…' : '↺ Refresh'}
    </ActionButton>
  );

  function header() {
    switch (section) {
      case 'my-plugins':
        return (
          <HeaderBar
            title={sectionTitle}
            titleRef={titleHeading}
            subtitle={myPluginsSubtitle(myPlugins.length, installAll.status)}
          >
            <ActionButton
              className="button button--primary"
              title={installAllTooltip(pending.length)}
              unavailable={installAll.running || refreshing || loading || pending.length === 0}
              onClick={() => installAll.start(pending)}
            >
              {installAllLabel(pending.length, installAll.running, installAll.status)}
            </ActionButton>
            {refreshButton}
          </HeaderBar>
        );
      case 'browse':
        return (
          <HeaderBar title={sectionTitle} titleRef={titleHeading} subtitle={browseSubtitle(entries.length)}>
            {refreshButton}
          </HeaderBar>
        );
      default:
        return <HeaderBar title={sectionTitle} titleRef={titleHeading} />;
    }
  }

  function content() {
    switch (section) {
      case 'my-plugins':
        return (
          <LibrarySection
            entries={listedEntries}
            {...rowProps}
            emptyState={
              <div className="empty-library">
                <p>No plugins in your library yet.</p>
                <button type="button" className="button button--primary" onClick={openBrowseFromEmptyLibrary}>
                  Browse available plugins →
                </button>
              </div>
            }
          />
        );
      case 'browse':
        return <LibrarySection entries={listedEntries} {...rowProps} />;
      case 'settings':
        return (
          <SettingsScreen
            platform={platform}
            vst3Field={settingsFields.vst3Field}
            auField={settingsFields.auField}
            onVst3FieldChange={settingsFields.setVst3Field}
            onAuFieldChange={settingsFields.setAuField}
            saved={settingsFields.saved}
            onSaved={() => settingsFields.setSaved(true)}
            onSavedCleared={() => settingsFields.setSaved(false)}
            onInstallLocations={library.setInstallLocations}
            onError={library.setError}
            vst3FolderProblem={vst3FolderProblem}
            kept={library.kept}
            onKeptChanged={library.refreshKept}
            onChecked={library.onChecked}
          />
        );
      case 'support':
        return <SupportScreen session={session} platform={platform} managerVersion={manager.version} />;
    }
  }

  return (
    <>
      <div className="main-screen" inert={updates.overlay !== undefined}>
        <NavColumn
          skipLink={!loading && listedEntries.length > 0 && <SkipLink targetId={pluginListId} />}
          current={section}
          onSelect={setSection}
          myPluginsCount={myPlugins.length}
          email={userEmail(session)}
          onSignOut={onSignOut}
        />
        <div className="main-screen__body">
          {header()}
          <main className="main-screen__content" aria-busy={loading} ref={contentArea}>
            <UpdateNotices notices={updates} installInfo={manager.installInfo} onDismissed={focusTitle} />
            {library.error && (
              <p className="main-screen__error" role="alert">
                {library.error}
              </p>
            )}
            {!loading && content()}
          </main>
        </div>
      </div>
      {updates.overlay && <UpdateOverlay {...updates.overlay} />}
    </>
  );
}
