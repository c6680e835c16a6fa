import { describe, expect, it } from 'vitest';
import { DEFAULT_SPLIT, MAX_SPLIT, MIN_SPLIT, readSplit, SPLIT_KEY, splitAt, writeSplit } from './split';

function storage(initial?: string) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(SPLIT_KEY, initial);
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

describe('the divider between the request and response panels', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT_SPLIT],
    ['an empty value', '', DEFAULT_SPLIT],
    ['a stored share', '0.62', 0.62],
    ['text that is no number', 'wide', DEFAULT_SPLIT],
    ['a share too small for the address bar', '0.05', MIN_SPLIT],
    ['a share that hides the response', '0.99', MAX_SPLIT],
    ['a negative share', '-1', MIN_SPLIT],
    ['Infinity', 'Infinity', DEFAULT_SPLIT],
  ])('reads %s as %d', (_, stored, expected) => {
    expect(readSplit(storage(stored))).toBe(expected);
  });

  it('keeps what it stores within bounds and reads back the same share', () => {
    const store = storage();
    expect(writeSplit(store, 0.4567)).toBe(0.4567);
    expect(store.data.get(SPLIT_KEY)).toBe('0.457');
    expect(readSplit(store)).toBe(0.457);
    expect(writeSplit(store, 2)).toBe(MAX_SPLIT);
    expect(readSplit(store)).toBe(MAX_SPLIT);
  });

  it('turns a pointer position into a share of the panel area', () => {
    expect(splitAt(600, 100, 1000)).toBe(0.5);
    expect(splitAt(150, 100, 1000)).toBe(MIN_SPLIT);
    expect(splitAt(1090, 100, 1000)).toBe(MAX_SPLIT);
    expect(splitAt(500, 0, 0)).toBe(DEFAULT_SPLIT);
  });
});
