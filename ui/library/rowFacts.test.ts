import { describe, expect, it } from 'vitest';
import { folderOf, homeShortened } from './pathText';
import { initialsOf } from './rowFacts';

describe('initialsOf', () => {
  it.each([
    ['Aurora Reverb', 'AR', 'first letters of two words'],
    ['Granite Chorus Beta', 'GC', 'cut to the first two'],
    ['Tape Echo (Beta)', 'TE', 'punctuated words after the second do not matter'],
    ['(Beta) Tape', 'BT', 'punctuation is removed before the first character is taken'],
    ['lumen eq', 'LE', 'put in upper case'],
    ['Über Synth', 'BS', 'a non-ASCII letter is removed, not taken'],
    ['808 Drums', '8D', 'digits count'],
    ['— Solo', 'S', 'a word left empty is dropped'],
    ['  Mono  ', 'M', 'surrounding white space gives no initial'],
    ['X-Ray Vision', 'XV', 'a hyphenated word is one word'],
  ])('%j gives %j (%s)', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe('path texts', () => {
  it.each([
    [
      '/Users/anna/Library/Audio/Plug-Ins/VST3/Lumen EQ.vst3',
      '~/Library/Audio/Plug-Ins/VST3/Lumen EQ.vst3',
      'a macOS home folder becomes ~',
    ],
    ['/Users/anna', '~', 'the home folder itself'],
    ['C:\\Users\\anna\\VST3\\Lumen EQ.vst3', 'C:\\Users\\anna\\VST3\\Lumen EQ.vst3', 'Windows paths are kept'],
    ['/Volumes/Users/anna/x.vst3', '/Volumes/Users/anna/x.vst3', 'only a leading /Users/ is replaced'],
    ['/Users//x.vst3', '/Users//x.vst3', 'an empty name is not a home folder'],
  ])('homeShortened(%j) is %j (%s)', (path, shown) => {
    expect(homeShortened(path)).toBe(shown);
  });

  it.each([
    [
      '/Users/anna/Library/Audio/Plug-Ins/VST3/Lumen EQ.vst3',
      '/Users/anna/Library/Audio/Plug-Ins/VST3',
      'the text before the last slash, not shortened',
    ],
    [
      'C:\\Program Files\\Common Files\\VST3\\Lumen EQ.vst3',
      'C:\\Program Files\\Common Files\\VST3\\Lumen EQ.vst3',
      'backslashes only: the whole path',
    ],
    ['C:/VST3/Lumen EQ.vst3', 'C:/VST3', 'a Windows path written with slashes'],
    ['/Lumen EQ.vst3', '/Lumen EQ.vst3', 'nothing before the only slash: the whole path'],
  ])('folderOf(%j) is %j (%s)', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});
