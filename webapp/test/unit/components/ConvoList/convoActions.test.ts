// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConvoListItem } from '../../../../src/lib/models';
import {
  entryMenuItems, EntryMenuContext, muteConvo, readSilenced, unmuteConvo,
} from '../../../../src/components/ConvoList/convoActions';

const item = (over: Partial<ConvoListItem> = {}): ConvoListItem => ({
  vgroupId: 'g1', convoType: 'room', convoTitle: 'R', sortTimestamp: 0, unreadCount: 0, mentionCount: 0, ...over,
});
const ctx: EntryMenuContext = {
  notificationsEnabled: true, oneToOneNotificationsOnly: false, silencing: true, markUnread: true, canLeave: true, canDelete: true,
};

describe('entry menu', () => {
  it.each([
    ['a plain room', item(), ctx, ['pin', 'mute', 'silence', 'markUnread', 'leave', 'delete']],
    ['pinned, muted, unread', item({ pinned: true, isMuted: true, unreadCount: 2 }), ctx, ['unpin', 'unmute', 'markRead', 'leave', 'delete']],
    ['only moderator of a room cannot leave', item({ isModerator: true, moderatorCount: 1 }), ctx, ['pin', 'mute', 'silence', 'markUnread', 'delete']],
    ['one-to-one notifications only hide muting for rooms', item(), { ...ctx, oneToOneNotificationsOnly: true }, ['pin', 'markUnread', 'leave', 'delete']],
    ['a direct message keeps muting then', item({ convoType: 'dm' }), { ...ctx, oneToOneNotificationsOnly: true, silencing: false },
      ['pin', 'mute', 'markUnread', 'delete']],
    ['marked as unread offers mark as read', item({ markedAsUnread: true }), { ...ctx, notificationsEnabled: false }, ['pin', 'markRead', 'leave', 'delete']],
  ] as const)('%s', (_n, entry, context, expected) => {
    expect(entryMenuItems(entry, context)).toEqual(expected);
  });
});

describe('muting', () => {
  beforeEach(() => window.localStorage.clear());
  const channel = () => {
    const call = vi.fn(async () => true);
    return { call, channel: { bridge: { call } } as never };
  };

  it('"8 hours" at server time T sends T + 28800 with the room flags and keeps silencing in page storage', async () => {
    const { call, channel: c } = channel();
    await muteConvo(c, item(), 28800, 1_700_000_000_999, true);
    expect(call).toHaveBeenCalledWith('manageNotifications', {
      vgroupId: 'g1', muteExpiration: 1_700_028_800, isMuted: true, sync: false, muteSelfMentions: false, muteAllMentions: false,
    });
    expect(readSilenced().has('g1')).toBe(true);
    await unmuteConvo(c, item());
    expect(readSilenced().has('g1')).toBe(false);
  });

  it('a direct message muted "Always" sends -1 without the mention flags', async () => {
    const { call, channel: c } = channel();
    await muteConvo(c, item({ convoType: 'dm' }), -1, 5000, false);
    expect(call).toHaveBeenCalledWith('manageNotifications', { vgroupId: 'g1', muteExpiration: -1, isMuted: true, sync: false });
    expect(readSilenced().size).toBe(0);
  });
});
