import type { Convo, User } from '../../../lib/models';

export const MAX_MEMBERS_TO_SHOW = 10;

export interface DetailsMember {
  idHash: string;
  name: string;
  isGuest: boolean;
}

export interface ConvoDetailsModel {
  /** The first members other than bots, in contact order. */
  shown: DetailsMember[];
  /** Members other than bots in all; more than shown opens the full list. */
  memberCount: number;
  bots: DetailsMember[];
}

function byName(a: DetailsMember, b: DetailsMember): number {
  return a.name.localeCompare(b.name);
}

/** What the details panel lists: members without bots, cut to ten, and the bots apart. */
export function convoDetailsModel(convo: Convo, users: Record<string, User>): ConvoDetailsModel {
  const all = convo.members.filter((m) => m.idHash).map((m) => ({
    idHash: m.idHash, name: users[m.idHash]?.name || m.name, isGuest: m.isGuest, isBot: Boolean(users[m.idHash]?.isBot),
  }));
  const strip = ({ idHash, name, isGuest }: DetailsMember): DetailsMember => ({ idHash, name, isGuest });
  const people = all.filter((m) => !m.isBot).map(strip).sort(byName);
  const bots = all.filter((m) => m.isBot).map(strip).sort(byName);
  return { shown: people.slice(0, MAX_MEMBERS_TO_SHOW), memberCount: people.length, bots };
}
