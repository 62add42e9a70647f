// The manager's screens as a driver sees them: one snapshot of what the page
// shows, and the few ways to reach and press things on it.

import { xpathString } from './webdriver.mjs';

// Runs in the page: what a user can read off the main screen, as plain data.
const snapshotScript = `
  const text = (node) => (node ? node.innerText.trim() : null);
  // A busy button keeps its focus, so it says it cannot act with aria-disabled.
  const enabled = (b) => !b.disabled && b.getAttribute('aria-disabled') !== 'true';
  const buttons = (root) => [...root.querySelectorAll('button')].map((b) => ({ text: b.innerText.trim(), enabled: enabled(b) }));
  const rows = {};
  for (const article of document.querySelectorAll('article.plugin-row')) {
    const progress = article.querySelector('[role=progressbar]');
    const note = article.querySelector('.plugin-row__note');
    rows[text(article.querySelector('h2'))] = {
      badge: text(article.querySelector('.plugin-row__badge')),
      version: text(article.querySelector('.plugin-row__version')),
      path: text(article.querySelector('.plugin-row__path')),
      note: text(note),
      noteIsError: note ? note.classList.contains('plugin-row__note--error') : false,
      progress: progress ? Number(progress.getAttribute('aria-valuenow')) : null,
      buttons: buttons(article.querySelector('.plugin-row__actions')),
    };
  }
  const header = document.querySelector('.header-bar');
  const overlay = document.querySelector('.update-overlay');
  const banner = document.querySelector('.notice--update');
  return {
    signIn: document.querySelector('.sign-in') !== null,
    signInError: text(document.querySelector('.sign-in__error')),
    title: text(header && header.querySelector('.header-bar__title')),
    subtitle: text(header && header.querySelector('.header-bar__subtitle')),
    headerButtons: header ? buttons(header) : [],
    error: text(document.querySelector('.main-screen__error')),
    rows,
    overlay: overlay ? { text: text(overlay), percent: text(overlay.querySelector('.update-overlay__percent')) } : null,
    banner: banner ? { text: text(banner), buttons: buttons(banner) } : null,
  };
`;

/** What the page shows now (see snapshotScript for the fields). */
export function snapshot(session) {
  return session.execute(snapshotScript);
}

/** Waits until `accept(snapshot)` holds and returns that snapshot. */
export function waitForScreen(session, accept, what, timeoutMs) {
  return session.waitFor(
    async () => {
      const shown = await snapshot(session);
      return accept(shown) ? shown : null;
    },
    what,
    timeoutMs,
  );
}

/** The main screen after the first load: rows are shown. */
export function waitForLibrary(session, timeoutMs = 30000) {
  return waitForScreen(session, (shown) => Object.keys(shown.rows).length > 0, 'the library rows', timeoutMs);
}

function rowXPath(name) {
  return `//article[.//h2[normalize-space(.)=${xpathString(name)}]]`;
}

/** A button of the named plug-in's row, by its exact text. */
export function rowButton(session, name, text) {
  return session.elementByXPath(`${rowXPath(name)}//button[normalize-space(.)=${xpathString(text)}]`);
}

/** A section of the navigation column, by its label ("My Plugins" carries a count beside it). */
export async function goTo(session, label) {
  const xpath = `//nav//button[normalize-space(span[1])=${xpathString(label)}]`;
  await session.click(await session.elementByXPath(xpath));
  await waitForScreen(session, (shown) => shown.title !== null, `the ${label} section`);
}

/** A header button whose text starts with `prefix` ("Install All", "↺ Refresh"). */
export async function headerButton(session, prefix) {
  const xpath = `//header[contains(@class,'header-bar')]//button[starts-with(normalize-space(.), ${xpathString(prefix)})]`;
  return session.elementByXPath(xpath);
}

/**
 * Starts recording every text the My Plugins subtitle shows, from now on;
 * read them with recordedSubtitles. Catches texts that stay up for less than
 * any polling interval.
 */
export function recordSubtitles(session) {
  return session.execute(`
    window.__subtitles = [];
    const read = () => {
      const node = document.querySelector('.header-bar__subtitle');
      const value = node ? node.innerText.trim() : null;
      if (value !== null && window.__subtitles[window.__subtitles.length - 1] !== value) window.__subtitles.push(value);
    };
    read();
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  `);
}

export function recordedSubtitles(session) {
  return session.execute('return window.__subtitles;');
}
