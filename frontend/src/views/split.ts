// The share of the request panel beside (or above) the response panel, as the divider leaves
// it, kept in the browser's local storage so the workbench opens as the user left it.

export const SPLIT_KEY = 'corvane-split';
export const DEFAULT_SPLIT = 0.55;
/** Neither panel gets narrower than this share, so the address bar and tabs keep their room. */
export const MIN_SPLIT = 0.3;
export const MAX_SPLIT = 0.7;

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;

export function clampSplit(share: number): number {
  if (!Number.isFinite(share)) return DEFAULT_SPLIT;
  return Math.min(MAX_SPLIT, Math.max(MIN_SPLIT, share));
}

/** The stored share, or the default when nothing (or something unreadable) is stored. */
export function readSplit(storage: Storage): number {
  const stored = storage.getItem(SPLIT_KEY);
  return stored === null || stored.trim() === '' ? DEFAULT_SPLIT : clampSplit(Number(stored));
}

export function writeSplit(storage: Storage, share: number): number {
  const kept = clampSplit(share);
  storage.setItem(SPLIT_KEY, kept.toFixed(3));
  return kept;
}

/** The share a pointer at `position` along a panel area of `length` (from `start`) asks for. */
export function splitAt(position: number, start: number, length: number): number {
  return length > 0 ? clampSplit((position - start) / length) : DEFAULT_SPLIT;
}
