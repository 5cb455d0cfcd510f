import type { Reaction } from '../../lib/models';

export const MAX_TOOLTIP_NAMES = 15;

type T = (key: string, values?: Record<string, unknown>) => string;

export interface PillModel {
  emoji: string;
  count: string;
  userReacted: boolean;
  tooltip: string;
}

/** Reacting users other than oneself whose names are known, plus one when the user reacted. */
export function reactionCount(r: Reaction, selfHash: string, names: Record<string, string>): number {
  const others = r.userIds.filter((id) => id !== selfHash && names[id]).length;
  return others + (r.userIds.includes(selfHash) ? 1 : 0);
}

export function countText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

export function reactionTooltip(r: Reaction, selfHash: string, names: Record<string, string>, t: T,
  locale = 'en'): string {
  const others = r.userIds.filter((id) => id !== selfHash && names[id]).map((id) => names[id])
    .sort((a, b) => a.localeCompare(b));
  const shown = others.slice(0, MAX_TOOLTIP_NAMES);
  const parts = [...(r.userIds.includes(selfHash) ? [t('reactions.you')] : []), ...shown];
  const rest = others.length - shown.length;
  if (rest > 0) parts.push(t('reactions.others', { count: rest }));
  const list = new Intl.ListFormat(locale, { style: 'long', type: 'conjunction' }).format(parts);
  return `${list} ${t('reactions.reacted')}`;
}

export function pillModels(reactions: Reaction[], selfHash: string, names: Record<string, string>, t: T,
  isDM: boolean): PillModel[] {
  return reactions.filter((r) => r.userIds.length > 0).map((r) => {
    const count = reactionCount(r, selfHash, names);
    return {
      emoji: r.emoji,
      count: isDM ? '' : countText(count),
      userReacted: r.userIds.includes(selfHash),
      tooltip: reactionTooltip(r, selfHash, names, t),
    };
  });
}

export const PILL_WIDTH_DM = 30;
export const PILL_WIDTH = 56;
export const MORE_BUTTON_WIDTH = 64;

/** How many pills fit a row; the rest give way to the "more" button. */
export function visiblePillCount(pills: number, rowWidth: number, isDM: boolean): number {
  const width = isDM ? PILL_WIDTH_DM : PILL_WIDTH;
  if (rowWidth <= 0 || pills * width <= rowWidth) return pills;
  return Math.max(0, Math.floor((rowWidth - MORE_BUTTON_WIDTH) / width));
}
