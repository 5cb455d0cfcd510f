import { describe, expect, it } from 'vitest';
import { platformKeys, SHORTCUTS, shortcutApplies, shortcutKeys } from '../../../src/utils/shortcuts';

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

describe('shortcuts in text fields', () => {
  const input = { tagName: 'INPUT', isContentEditable: false };
  const editor = { tagName: 'DIV', isContentEditable: true };
  const page = { tagName: 'DIV', isContentEditable: false };
  const key = (target: object, k: string, mods: { ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean } = {}) =>
    ({ target: target as never, key: k, ctrlKey: false, altKey: false, metaKey: false, ...mods });
  it.each([
    ['shift+down in the composer edits', key(editor, 'ArrowDown'), false],
    ['shift+down on the page scrolls to the bottom', key(page, 'ArrowDown'), true],
    ['alt+down in the composer changes room', key(editor, 'ArrowDown', { altKey: true }), true],
    ['ctrl+j in the search field', key(input, 'j', { ctrlKey: true }), true],
    ['Escape in a field', key(input, 'Escape'), true],
    ['a letter in a field', key(input, 'r'), false],
  ])('%s', (_n, e, applies) => {
    expect(shortcutApplies(e)).toBe(applies);
  });
});
