import { describe, expect, it } from 'vitest';
import { shortcutFor } from './shortcuts';

describe('keyboard shortcuts', () => {
  it.each([
    ['Ctrl+S', { key: 's', code: 'KeyS', ctrlKey: true }, 'save'],
    ['Command+Shift+S', { key: 'S', code: 'KeyS', metaKey: true }, 'save'],
    ['Command+S with a Korean input source', { key: 'ㄴ', code: 'KeyS', metaKey: true }, 'save'],
    ['Ctrl+S on Dvorak, where the S position types o', { key: 'o', code: 'KeyS', ctrlKey: true }, null],
    ['Ctrl+S on Dvorak, typed at another position', { key: 's', code: 'Semicolon', ctrlKey: true }, 'save'],
    ['S alone', { key: 's', code: 'KeyS' }, null],
    ['Ctrl+Enter', { key: 'Enter', code: 'Enter', ctrlKey: true }, 'send'],
    ['Command+Enter on the keypad', { key: 'Enter', code: 'NumpadEnter', metaKey: true }, 'send'],
    ['Enter alone', { key: 'Enter', code: 'Enter' }, null],
  ])('%s', (_name, press, expected) => {
    expect(shortcutFor({ ctrlKey: false, metaKey: false, ...press })).toBe(expected);
  });
});
