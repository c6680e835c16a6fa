// The workbench's keyboard shortcuts: Ctrl or Command with S saves, with Enter sends the open
// request. A letter is matched by the character its key types, and by the key's position only
// when the active layout types no Latin letter there: a Korean input source reports "ㄴ" for
// the S key even with Command held, while on a Dvorak layout the S position types "o".
// Pure function; safe anywhere.

export type Shortcut = 'save' | 'send';

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export function shortcutFor(press: KeyPress): Shortcut | null {
  if (!(press.ctrlKey || press.metaKey)) return null;
  if (press.key === 'Enter') return 'send';
  const latin = /^[a-z]$/i.test(press.key);
  if (latin ? press.key.toLowerCase() === 's' : press.code === 'KeyS') return 'save';
  return null;
}
