import { describe, expect, it } from 'vitest';
import { platformKeys, SHORTCUTS, shortcutKeys } from '../../../src/utils/shortcuts';

describe('shortcuts', () => {
  it('has one entry per name, each with keys and a description', () => {
    expect(new Set(SHORTCUTS.map((s) => s.name)).size).toBe(SHORTCUTS.length);
    expect(SHORTCUTS.every((s) => s.keys && s.description)).toBe(true);
    expect(new Set(SHORTCUTS.map((s) => s.keys)).size).toBe(SHORTCUTS.length);
  });

  it.each([
    ['NextRoom', false, 'alt+down'],
    ['Reload', false, 'ctrl+r'],
    ['Reload', true, 'command+r'],
    ['EmojiMenu', false, 'ctrl+shift+\\'],
    ['ToggleVideo', true, 'command+alt+v'],
  ])('%s (mac %s) binds %s', (name, mac, keys) => {
    expect(shortcutKeys(name, mac)).toBe(keys);
  });

  it('refuses an unknown name', () => {
    expect(() => shortcutKeys('Nope')).toThrow();
    expect(platformKeys('CommandOrControl+shift+P', false)).toBe('ctrl+shift+p');
  });
});
