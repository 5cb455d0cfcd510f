import type { KorvoWebChannel } from '../../apis/webChannel/KorvoWebChannel';
import type { ConvoListItem } from '../../lib/models';
import { muteExpiration } from '../../utils/convoTimers';
import { recordMetric } from '../../utils/metrics';
import { logger } from '../../utils/logger';

export const SILENCED_KEY = 'SilencedConvos';

function storage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function readSilenced(): Set<string> {
  try {
    const parsed = JSON.parse(storage()?.getItem(SILENCED_KEY) ?? '[]');
    return new Set(Array.isArray(parsed) ? parsed.map(String) : []);
  } catch {
    return new Set();
  }
}

function writeSilenced(ids: Set<string>): void {
  storage()?.setItem(SILENCED_KEY, JSON.stringify([...ids]));
}

export interface NotificationChange {
  vgroupId: string;
  isMuted: boolean;
  muteExpiration: number;
  silenced: boolean;
  convoType: ConvoListItem['convoType'];
}

/** Keeps the silenced flag in the page (true only while muted) and passes the rest to the native side. */
export function updateConvoNotificationPreferences(channel: KorvoWebChannel, change: NotificationChange): Promise<unknown> {
  const silenced = readSilenced();
  if (change.isMuted && change.silenced) silenced.add(change.vgroupId);
  else silenced.delete(change.vgroupId);
  writeSilenced(silenced);
  const arg: Record<string, unknown> = {
    vgroupId: change.vgroupId, muteExpiration: change.muteExpiration, isMuted: change.isMuted, sync: false,
  };
  if (change.convoType !== 'dm') {
    arg.muteSelfMentions = false;
    arg.muteAllMentions = false;
  }
  return channel.bridge.call('manageNotifications', arg);
}

export function muteConvo(channel: KorvoWebChannel, item: ConvoListItem, choiceSeconds: number, serverNowMs: number,
  silence: boolean): Promise<unknown> {
  recordMetric('MuteNotificationsStarted', { duration: choiceSeconds, eventUiLocation: 'convo-list' });
  return updateConvoNotificationPreferences(channel, {
    vgroupId: item.vgroupId, isMuted: true, muteExpiration: muteExpiration(choiceSeconds, serverNowMs),
    silenced: silence, convoType: item.convoType,
  });
}

export function unmuteConvo(channel: KorvoWebChannel, item: ConvoListItem): Promise<unknown> {
  recordMetric('MuteNotificationsStopped', { eventUiLocation: 'convo-list' });
  return updateConvoNotificationPreferences(channel, {
    vgroupId: item.vgroupId, isMuted: false, muteExpiration: -1, silenced: false, convoType: item.convoType,
  });
}

export function clearAllUnreadConvos(channel: KorvoWebChannel): void {
  channel.bridge.call('clearAll').catch((e) => logger.error('clearAll', e));
}

export type EntryMenuItem = 'pin' | 'unpin' | 'mute' | 'unmute' | 'silence' | 'markUnread' | 'markRead' | 'leave' | 'delete';

export interface EntryMenuContext {
  notificationsEnabled: boolean;
  oneToOneNotificationsOnly: boolean;
  silencing: boolean;
  markUnread: boolean;
  canLeave: boolean;
  canDelete: boolean;
}

/** The entry menu, in its order. */
export function entryMenuItems(item: ConvoListItem, ctx: EntryMenuContext): EntryMenuItem[] {
  const items: EntryMenuItem[] = [item.pinned ? 'unpin' : 'pin'];
  const notificationsApply = ctx.notificationsEnabled && (item.convoType === 'dm' || !ctx.oneToOneNotificationsOnly);
  if (notificationsApply) {
    items.push(item.isMuted ? 'unmute' : 'mute');
    if (ctx.silencing && !item.isMuted) items.push('silence');
  }
  if (ctx.markUnread) items.push(item.unreadCount === 0 && !item.markedAsUnread ? 'markUnread' : 'markRead');
  const onlyModerator = item.convoType === 'room' && Boolean(item.isModerator) && (item.moderatorCount ?? 0) < 2;
  if (ctx.canLeave && item.convoType !== 'dm' && !onlyModerator) items.push('leave');
  if (ctx.canDelete) items.push('delete');
  return items;
}
