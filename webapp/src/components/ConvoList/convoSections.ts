import Fuse from 'fuse.js';
import type { ConvoListItem } from '../../lib/models';

export type SortMode = 'recent' | 'name';
export type SectionName = 'drafts' | 'unread' | 'pinned' | 'combined' | 'rooms' | 'dms' | 'bots';

export interface Section {
  name: SectionName;
  items: ConvoListItem[];
  collapsible: boolean;
}

export interface SectionOptions {
  sortMode: SortMode;
  combined: boolean;
  silencing: boolean;
  mlsEnabled: boolean;
  isGuest: boolean;
  drafts: ReadonlySet<string>;
  silenced: ReadonlySet<string>;
  locale?: string;
}

export const ROOMS_COLLAPSED_COUNT = 5;
export const SEARCH_WAIT_MS = 150;
export const SEARCH_MAX_WAIT_MS = 300;
export const LIST_WIDTH_MIN = 215;
export const LIST_WIDTH_MAX = 320;

export function sortItems(items: ConvoListItem[], mode: SortMode, locale?: string): ConvoListItem[] {
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  return [...items].sort(mode === 'name'
    ? (a, b) => collator.compare(a.convoTitle, b.convoTitle) || a.vgroupId.localeCompare(b.vgroupId)
    : (a, b) => b.sortTimestamp - a.sortTimestamp || a.vgroupId.localeCompare(b.vgroupId));
}

function isUnread(c: ConvoListItem, o: SectionOptions): boolean {
  if (o.silencing && o.silenced.has(c.vgroupId)) return false;
  return c.unreadCount > 0 || Boolean(c.markedAsUnread);
}

/** The list's sections, top to bottom; empty ones are left out unless always shown. */
export function buildSections(all: ConvoListItem[], o: SectionOptions): Section[] {
  const items = all.filter((c) => o.mlsEnabled || !c.isMLS);
  const sorted = (list: ConvoListItem[]) => sortItems(list, o.sortMode, o.locale);
  const unread = items.filter((c) => !c.pinned && isUnread(c, o));
  const pinned = items.filter((c) => c.pinned);
  const rest = items.filter((c) => !c.pinned && !isUnread(c, o));
  const sections: Section[] = [
    { name: 'drafts', items: sorted(items.filter((c) => o.drafts.has(c.vgroupId))), collapsible: true },
    { name: 'unread', items: sorted(unread), collapsible: false },
    { name: 'pinned', items: sorted(pinned), collapsible: true },
  ];
  if (o.combined) {
    sections.push({ name: 'combined', items: sorted(rest), collapsible: false });
  } else {
    const rooms = rest.filter((c) => c.convoType !== 'dm');
    const dms = rest.filter((c) => c.convoType === 'dm' && !c.isBot);
    const bots = rest.filter((c) => c.convoType === 'dm' && c.isBot);
    if (rooms.length > 0 || !o.isGuest) sections.push({ name: 'rooms', items: sorted(rooms), collapsible: false });
    sections.push({ name: 'dms', items: sorted(dms), collapsible: true });
    if (bots.length > 0) sections.push({ name: 'bots', items: sorted(bots), collapsible: true });
  }
  return sections.filter((s) => s.items.length > 0 || s.name === 'rooms' || s.name === 'dms' || s.name === 'combined');
}

/** The rooms shown while the section is collapsed: the first five and the open one. */
export function collapsedRooms(rooms: ConvoListItem[], activeId: string): ConvoListItem[] {
  return rooms.filter((c, i) => i < ROOMS_COLLAPSED_COUNT || c.vgroupId === activeId);
}

/** Fuzzy search over titles; direct messages weigh more. Results in match order. */
export function searchConvos(items: ConvoListItem[], text: string, mlsEnabled = true): ConvoListItem[] {
  const query = text.trim();
  if (!query) return [];
  const records = items.filter((c) => mlsEnabled || !c.isMLS).map((c) => ({
    item: c,
    roomTitle: c.convoType === 'dm' ? '' : c.convoTitle,
    dmTitle: c.convoType === 'dm' ? c.convoTitle : '',
  }));
  const fuse = new Fuse(records, {
    keys: [{ name: 'roomTitle', weight: 1 }, { name: 'dmTitle', weight: 8 }],
    threshold: 0.3,
    ignoreLocation: true,
    isCaseSensitive: false,
  });
  return fuse.search(query).map((r) => r.item.item);
}

export function clampListWidth(px: number): number {
  return Math.min(LIST_WIDTH_MAX, Math.max(LIST_WIDTH_MIN, Math.round(px)));
}

export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}
