import { describe, expect, it } from 'vitest';
import { compareVersions } from './compareVersions';

describe('compareVersions', () => {
  it.each([
    ['1.10.0', '1.9.3', 1, 'pieces compare as numbers, not text'],
    ['1.9.3', '1.10.0', -1, 'the same pair reversed'],
    ['1.2', '1.2.0', 0, 'a missing piece reads as 0'],
    ['2.0.0.1', '2.0.0.9', 0, 'pieces after the third are ignored'],
    ['1.0.0', 'unknown', 1, 'a word reads as 0'],
    ['v2.0.0', '1.0.0', -1, 'a leading letter makes the piece 0'],
    ['1.0.1', '1.0.0', 1, 'the third piece decides'],
    ['2.0.0', '1.99.99', 1, 'the first differing position decides'],
    [' 1 . 2 . 3 ', '1.2.3', 0, 'white space around a piece is allowed'],
    ['+1.0.0', '1.0.0', 0, 'a plus sign is allowed'],
    ['-1.0.0', '0.0.0', -1, 'a minus sign makes the piece negative'],
    ['1..5', '1.0.5', 0, 'an empty piece reads as 0'],
    ['1.2beta.0', '1.0.0', 0, 'a piece with trailing letters is not a number'],
    ['', '0.0.0', 0, 'an empty string equals zero'],
  ])('%j against %j gives %i (%s)', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});
