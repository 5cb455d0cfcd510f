import Fuse from 'fuse.js';
import data from '@emoji-mart/data/sets/15/native.json';

export interface MentionSuggestion {
  alias: string;
  id: string;
  label: string;
  name: string;
  email: string;
}

export interface MemberLike {
  idHash: string;
  name: string;
  email?: string;
  isBot?: boolean;
  isSelf?: boolean;
}

export const ALL_MENTION_ID = 'all';
export const EMOJI_MIN_QUERY = 2;
export const EMOJI_MAX_RESULTS = 50;

export function toSuggestion(m: MemberLike): MentionSuggestion {
  const email = m.email ?? '';
  return { alias: email.split('@')[0] ?? '', id: m.idHash, label: m.name, name: m.name, email };
}

/** "All" first, then the members who are neither bots nor oneself, by label; a query filters fuzzily. */
export function memberSuggestions(members: MemberLike[], query: string, allLabel: string): MentionSuggestion[] {
  const everybody: MentionSuggestion = { alias: '', id: ALL_MENTION_ID, label: allLabel, name: allLabel, email: '' };
  const list = [everybody, ...members.filter((m) => !m.isBot && !m.isSelf).map(toSuggestion)
    .sort((a, b) => a.label.localeCompare(b.label))];
  if (!query) return list;
  const fuse = new Fuse(list, { keys: ['name', 'alias', 'email', 'label'], threshold: 0.2, isCaseSensitive: false });
  return fuse.search(query).map((r) => r.item);
}

/** Which list "@" opens, from the line's text before it: bots after a bot command, members after a blank or at a line start. */
export type MentionMode = 'members' | 'bots';

export function mentionMode(lineBeforeAt: string): MentionMode | undefined {
  if (/^\/[A-Za-z0-9]+$/.test(lineBeforeAt)) return 'bots';
  if (lineBeforeAt === '' || /\s$/.test(lineBeforeAt)) return 'members';
  return undefined;
}

/** The conversation's bots, by label; a query filters them as it filters members. */
export function botSuggestions(members: MemberLike[], query: string): MentionSuggestion[] {
  const list = members.filter((m) => m.isBot).map(toSuggestion).sort((a, b) => a.label.localeCompare(b.label));
  if (!query) return list;
  const fuse = new Fuse(list, { keys: ['name', 'alias', 'email', 'label'], threshold: 0.2, isCaseSensitive: false });
  return fuse.search(query).map((r) => r.item);
}

/** Whether mention suggestions apply: groups and rooms of at least two members. */
export function mentionsApply(convoType: string, memberCount: number): boolean {
  return convoType !== 'dm' && memberCount >= 2;
}

export interface EmojiSuggestion {
  code: string;
  native: string;
}

interface EmojiData {
  emojis: Record<string, { id: string; skins: { native: string }[] }>;
  aliases: Record<string, string>;
}

let emojiFuse: Fuse<EmojiSuggestion> | undefined;

function emojiIndex(): Fuse<EmojiSuggestion> {
  if (!emojiFuse) {
    const d = data as unknown as EmojiData;
    const entries: EmojiSuggestion[] = Object.values(d.emojis).map((e) => ({ code: e.id, native: e.skins[0]?.native ?? '' }));
    for (const [alias, id] of Object.entries(d.aliases)) {
      const native = d.emojis[id]?.skins[0]?.native;
      if (native) entries.push({ code: alias, native });
    }
    emojiFuse = new Fuse(entries, { keys: ['code'], threshold: 0.2, includeScore: true, isCaseSensitive: false });
  }
  return emojiFuse;
}

/** Up to 50 emoji whose short codes match a query of at least 2 characters; on equal scores the shorter code first. */
export function emojiSuggestions(query: string): EmojiSuggestion[] {
  if (query.length < EMOJI_MIN_QUERY) return [];
  return emojiIndex().search(query)
    .sort((a, b) => (a.score ?? 0) - (b.score ?? 0) || a.item.code.length - b.item.code.length)
    .slice(0, EMOJI_MAX_RESULTS)
    .map((r) => r.item);
}
