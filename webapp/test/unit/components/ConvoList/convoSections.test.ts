import { describe, expect, it } from 'vitest';
import type { ConvoListItem } from '../../../../src/lib/models';
import {
  buildSections, clampListWidth, collapsedRooms, searchConvos, SectionOptions, sortItems, unreadBadge,
} from '../../../../src/components/ConvoList/convoSections';

function item(vgroupId: string, title: string, ts: number, over: Partial<ConvoListItem> = {}): ConvoListItem {
  return { vgroupId, convoType: 'room', convoTitle: title, sortTimestamp: ts, unreadCount: 0, mentionCount: 0, ...over };
}

const base: SectionOptions = {
  sortMode: 'recent', combined: false, silencing: false, mlsEnabled: true, isGuest: false,
  drafts: new Set(), silenced: new Set(), locale: 'en',
};

const names = (items: ConvoListItem[]) => items.map((c) => c.vgroupId);
const section = (list: ReturnType<typeof buildSections>, n: string) => list.find((s) => s.name === n);

describe('sections', () => {
  const fixture = [
    item('r1', 'Alpha', 10),
    item('r2', 'Bravo', 30, { unreadCount: 2 }),
    item('p1', 'Pinned unread', 20, { pinned: true, unreadCount: 5 }),
    item('d1', 'Dora', 40, { convoType: 'dm' }),
    item('b1', 'Helper bot', 5, { convoType: 'dm', isBot: true }),
    item('m1', 'Marked', 1, { convoType: 'group', markedAsUnread: true }),
    item('mls', 'MLS room', 50, { isMLS: true }),
  ];

  it('puts an unread pinned conversation only under "Pinned"', () => {
    const s = buildSections(fixture, base);
    expect(names(section(s, 'pinned')!.items)).toEqual(['p1']);
    expect(names(section(s, 'unread')!.items)).toEqual(['r2', 'm1']);
    expect(s.map((x) => x.name)).toEqual(['unread', 'pinned', 'rooms', 'dms', 'bots']);
    expect(names(section(s, 'rooms')!.items)).toEqual(['mls', 'r1']);
    expect(names(section(s, 'dms')!.items)).toEqual(['d1']);
    expect(names(section(s, 'bots')!.items)).toEqual(['b1']);
  });

  it('leaves MLS conversations out while MLS is disabled, and puts drafts in two sections', () => {
    const s = buildSections(fixture, { ...base, mlsEnabled: false, drafts: new Set(['r1']) });
    expect(s.flatMap((x) => names(x.items))).not.toContain('mls');
    expect(names(section(s, 'drafts')!.items)).toEqual(['r1']);
    expect(names(section(s, 'rooms')!.items)).toEqual(['r1']);
  });

  it('combines rooms and direct messages into one section and does not count silenced ones as unread', () => {
    const s = buildSections(fixture, { ...base, combined: true, silencing: true, silenced: new Set(['r2']) });
    expect(s.map((x) => x.name)).toEqual(['unread', 'pinned', 'combined']);
    expect(names(section(s, 'combined')!.items)).toEqual(['mls', 'd1', 'r2', 'r1', 'b1']);
  });

  it('hides an empty rooms section from guests only', () => {
    const dmsOnly = [item('d1', 'Dora', 1, { convoType: 'dm' })];
    expect(section(buildSections(dmsOnly, { ...base, isGuest: true }), 'rooms')).toBeUndefined();
    expect(section(buildSections(dmsOnly, base), 'rooms')).toBeDefined();
  });
});

describe('sorting', () => {
  const list = [item('a', 'charlie', 10), item('b', 'Alpha', 20), item('c', 'bravo', 30)];
  it('"name" sorting keeps a conversation in place on a new message; "recent" moves it to the top', () => {
    const bumped = list.map((c) => (c.vgroupId === 'a' ? { ...c, sortTimestamp: 99 } : c));
    expect(names(sortItems(list, 'name', 'en'))).toEqual(['b', 'c', 'a']);
    expect(names(sortItems(bumped, 'name', 'en'))).toEqual(['b', 'c', 'a']);
    expect(names(sortItems(list, 'recent'))).toEqual(['c', 'b', 'a']);
    expect(names(sortItems(bumped, 'recent'))).toEqual(['a', 'c', 'b']);
  });

  it('shows five rooms while collapsed, plus the open one', () => {
    const rooms = Array.from({ length: 8 }, (_, i) => item(`r${i}`, `Room ${i}`, 100 - i));
    expect(names(collapsedRooms(rooms, 'r7'))).toEqual(['r0', 'r1', 'r2', 'r3', 'r4', 'r7']);
    expect(collapsedRooms(rooms, 'r1')).toHaveLength(5);
  });
});

describe('search', () => {
  const list = [
    item('r1', 'Engineering standup', 1), item('r2', 'Marketing', 2),
    item('d1', 'Engel Smith', 3, { convoType: 'dm' }), item('x', 'Unrelated', 4),
  ];
  it.each([
    ['engineer', ['r1']],
    ['  MARKET ', ['r2']],
    ['standup', ['r1']],
    ['enginering', ['r1']],
    ['zzzz', []],
    ['   ', []],
  ])('%j finds %j', (text, expected) => {
    expect(names(searchConvos(list, text))).toEqual(expected);
  });
});

describe('limits', () => {
  it.each([[100, 215], [215, 215], [300, 300], [900, 320]])('width %d becomes %d', (px, w) => {
    expect(clampListWidth(px)).toBe(w);
  });
  it.each([[0, '0'], [99, '99'], [100, '99+']])('badge of %d is %s', (n, text) => {
    expect(unreadBadge(n)).toBe(text);
  });
});
