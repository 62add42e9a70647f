import { describe, expect, it } from 'vitest';
import { product, record } from './testing/entries';
import {
  browseList,
  browseSubtitle,
  installAllLabel,
  installAllTooltip,
  mergeLibrary,
  myPluginsList,
  myPluginsSubtitle,
  orphanProduct,
  pendingSet,
} from './library';
import type { LibraryEntry } from './types';

describe('orphan products', () => {
  it.each([
    {
      slug: 'tape-echo-beta',
      betaOnly: false,
      name: 'Tape Echo (Beta)',
      reason: 'a -beta slug is beta and loses the suffix',
    },
    { slug: 'chorus', betaOnly: true, name: 'Chorus (Beta)', reason: 'beta_only marks it beta' },
    { slug: 'chorus-beta', betaOnly: false, name: 'Chorus (Beta)', reason: 'the same name from the slug alone' },
    { slug: 'aurora-reverb', betaOnly: false, name: 'Aurora Reverb', reason: 'each piece capitalised' },
    { slug: 'x--eQ-', betaOnly: false, name: 'X EQ', reason: 'empty pieces dropped, the rest kept as it is' },
    { slug: 'beta-tools', betaOnly: false, name: 'Beta Tools', reason: 'only a final -beta counts' },
    { slug: 'delay-beta-beta', betaOnly: false, name: 'Delay Beta (Beta)', reason: 'only one final -beta is removed' },
  ])('$slug gives "$name" ($reason)', ({ slug, betaOnly, name }) => {
    const made = orphanProduct({ ...record(slug, '1.0.0'), beta_only: betaOnly });
    expect(made).toEqual({
      slug,
      name,
      productId: `installed:${slug}`,
      betaOnly: name.endsWith('(Beta)'),
      platforms: {},
    });
  });
});

describe('mergeLibrary', () => {
  const reverb = product('aurora-reverb', 'Aurora Reverb', '1.4.2');
  const eq = product('lumen-eq', 'Lumen EQ', '3.1.0');

  it('joins records to products by slug and appends orphans after the catalogue, in manifest order', () => {
    const manifest = [record('zed-delay', '0.1.0'), record('lumen-eq', '3.0.0'), record('old-chorus', '2.0.0')];
    const entries = mergeLibrary([reverb, eq], manifest);
    expect(entries.map((entry) => [entry.product.slug, entry.installed?.version, entry.orphan])).toEqual([
      ['aurora-reverb', undefined, false],
      ['lumen-eq', '3.0.0', false],
      ['zed-delay', '0.1.0', true],
      ['old-chorus', '2.0.0', true],
    ]);
    expect(entries[0]).not.toHaveProperty('installed');
  });

  it.each([
    { catalogue: [reverb], reason: 'for a catalogue product' },
    { catalogue: [], reason: 'for an orphan, which also appears only once' },
  ])('lets the later of two records with one slug count $reason', ({ catalogue }) => {
    const entries = mergeLibrary(catalogue, [record('aurora-reverb', '1.0.0'), record('aurora-reverb', '1.4.0')]);
    expect(entries.map((entry) => entry.installed?.version)).toEqual(['1.4.0']);
  });
});

describe('section lists', () => {
  const catalogued: LibraryEntry = { product: product('a', 'A', '1.0.0'), orphan: false };
  const orphan: LibraryEntry = {
    product: orphanProduct(record('gone', '1.0.0')),
    installed: record('gone', '1.0.0'),
    orphan: true,
  };
  const entries = [catalogued, orphan];
  const orphanUninstalled: LibraryEntry = { product: orphan.product, orphan: true };

  it.each([
    {
      list: myPluginsList,
      withInstalled: ['a', 'gone'],
      withoutInstalled: ['a'],
      reason: 'My Plugins keeps orphans only while installed',
    },
    { list: browseList, withInstalled: ['a'], withoutInstalled: ['a'], reason: 'Browse never shows orphans' },
  ])('$reason', ({ list, withInstalled, withoutInstalled }) => {
    expect(list(entries).map((entry) => entry.product.slug)).toEqual(withInstalled);
    expect(list([catalogued, orphanUninstalled]).map((entry) => entry.product.slug)).toEqual(withoutInstalled);
  });
});

describe('pendingSet', () => {
  const release = (version: string) => product('p', 'P', version);
  it.each([
    { entry: { product: release('1.0.0'), orphan: false }, pending: true, reason: 'a release not installed' },
    {
      entry: { product: release('1.0.0'), installed: record('p', '1.0.0'), orphan: false },
      pending: false,
      reason: 'installed at the release version',
    },
    {
      entry: { product: release('1.0.1'), installed: record('p', '1.0.0'), orphan: false },
      pending: true,
      reason: 'installed older than the release',
    },
    {
      entry: { product: release('1.0.0'), installed: record('p', '1.0.1'), orphan: false },
      pending: false,
      reason: 'installed newer than the release',
    },
    {
      entry: { product: release('1.10.0'), installed: record('p', '1.9.3'), orphan: false },
      pending: true,
      reason: 'versions compare by number',
    },
    { entry: { product: release(''), orphan: false }, pending: false, reason: 'an empty release version' },
    { entry: { product: product('p', 'P'), orphan: false }, pending: false, reason: 'no release for this platform' },
    {
      entry: { product: { ...product('p', 'P'), platforms: { macos_arm64: { version: '1.0.0' } } }, orphan: false },
      pending: false,
      reason: 'a release for another platform only',
    },
    {
      entry: { product: orphanProduct(record('gone', '1.0.0')), installed: record('gone', '1.0.0'), orphan: true },
      pending: false,
      reason: 'an orphan has no release',
    },
  ])('$reason: pending is $pending', ({ entry, pending }) => {
    expect(pendingSet([entry], 'windows-x64')).toHaveLength(pending ? 1 : 0);
  });

  it('reads the release under the platform key with "-" replaced by "_"', () => {
    const both = { ...product('p', 'P'), platforms: { macos_arm64: { version: '2.0.0' } } };
    expect(pendingSet([{ product: both, orphan: false }], 'macos-arm64')).toHaveLength(1);
  });
});

describe('header texts', () => {
  it.each([
    { count: 0, status: '', text: '0 plugins in your library', reason: 'none is plural' },
    { count: 1, status: '', text: '1 plugin in your library', reason: 'exactly one is singular' },
    { count: 7, status: '', text: '7 plugins in your library', reason: 'several are plural' },
    {
      count: 7,
      status: 'Installing 2 of 3…',
      text: 'Installing 2 of 3…',
      reason: 'the install-all status replaces the count',
    },
  ])('My Plugins subtitle for $count: $reason', ({ count, status, text }) => {
    expect(myPluginsSubtitle(count, status)).toBe(text);
  });

  it('Browse subtitle counts every entry without a singular form', () => {
    expect(browseSubtitle(1)).toBe('1 plugins available');
  });

  it.each([
    { pending: 0, tooltip: 'No new plugins or updates to install', reason: 'nothing pending' },
    { pending: 1, tooltip: 'Install 1 plugin/update', reason: 'singular on both words' },
    { pending: 3, tooltip: 'Install 3 plugins/updates', reason: 'plural on both words' },
  ])('Install All tooltip with $pending pending: $reason', ({ pending, tooltip }) => {
    expect(installAllTooltip(pending)).toBe(tooltip);
  });

  it.each([
    { pending: 0, running: false, status: '', label: 'Install All', reason: 'idle with nothing pending' },
    { pending: 3, running: false, status: '', label: 'Install All (3)', reason: 'idle shows the pending count' },
    { pending: 3, running: true, status: '', label: 'Installing…', reason: 'running before the first status' },
    {
      pending: 3,
      running: true,
      status: 'Installing 1 of 3…',
      label: 'Installing 1 of 3…',
      reason: 'running shows the status',
    },
    {
      pending: 0,
      running: false,
      status: 'All 3 installed ✓',
      label: 'Install All',
      reason: 'a lingering status does not replace the idle label',
    },
  ])('Install All label: $reason', ({ pending, running, status, label }) => {
    expect(installAllLabel(pending, running, status)).toBe(label);
  });
});
