import * as pb from './generated/korvo.js';
import {
  Convo, ConvoListItem, Message, MessagePage, MessageType, OutboxStatus, User,
} from '../models';

const CONVO_TYPES = ['room', 'group', 'dm'] as const;

function num(v: unknown): number {
  return typeof v === 'number' ? v : v ? Number(v) : 0;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function toMessage(item: pb.MessageCollection.IMessageItem): Message {
  const meta = item.msgMeta ?? {};
  const body = item.msgBody ?? {};
  const micros = num(meta.timeStamp);
  const state = body.control?.update;
  return {
    msgId: str(meta.msgId),
    vGroupID: str(meta.vGroupID),
    type: num(meta.type) as MessageType,
    senderHash: str(meta.senderHash),
    senderName: str(body.senderUserName),
    timeStamp: Math.floor(micros / 1000),
    timeStampMicros: micros,
    isRead: Boolean(meta.isRead),
    isHidden: Boolean(body.isHidden),
    unacknowledgedSendError: Boolean(meta.unacknowledgedSendError),
    outbox: Boolean(meta.outbox),
    outboxStatus: num(meta.outboxStatus) as OutboxStatus,
    burnOnRead: num(meta.bor) * 1000,
    text: str(body.text?.text ?? (body.file?.fileMetadata?.comment ?? '')),
    hasTable: Boolean(body.text?.tableMeta),
    linkPreviews: body.text?.linkImageMeta ? 1 : 0,
    inReplyTo: str(body.inReplyTo),
    forwarded: Boolean(body.forwardMessage),
    isFileCaption: Boolean(body.isFileCaption),
    fileName: str(body.file?.fileMetadata?.name),
    fileMime: str(body.file?.fileMetadata?.mimetype),
    fileComment: str(body.file?.fileMetadata?.comment),
    reactions: (body.reactions ?? []).map((r) => ({ emoji: str(r.identifier), userIds: (r.userIDs ?? []).map(str) })),
    settingsChanges: (state?.changes ?? []).map(num),
    membersChanged: Boolean(state && ((state.addedMembers?.length ?? 0) > 0 || (state.deletedMembers?.length ?? 0) > 0)),
  };
}

export function decodeMessages(bytes: Uint8Array): MessagePage {
  const c = pb.MessageCollection.decode(bytes);
  return {
    messages: c.msgItem.map(toMessage),
    hasMoreBefore: Boolean(c.hasMoreBefore),
    hasMoreAfter: Boolean(c.hasMoreAfter),
  };
}

export function toUser(item: pb.UserCollection.IUserItem): User {
  const d = item.userData ?? {};
  const m = item.userAdditionalMeta ?? {};
  return {
    idHash: str(d.idHash), id: str(d.id), name: str(d.customName) || str(d.name),
    isSelf: Boolean(m.selfUser), isGuest: Boolean(m.isGuest), isBot: Boolean(m.isBot),
  };
}

export function decodeUsers(bytes: Uint8Array): User[] {
  return pb.UserCollection.decode(bytes).userItem.map(toUser);
}

export function decodeConvo(bytes: Uint8Array): { convo: Convo | undefined; users: User[] } {
  const item = pb.ConvoCollection.decode(bytes).convoItem[0];
  if (!item) return { convo: undefined, users: [] };
  const meta = item.convoMeta ?? {};
  const members = (meta.members ?? []).map((m) => ({
    user: toUser(m.user ?? {}), moderator: Boolean(m.moderator), isUnauthorized: Boolean(m.isUnauthorized),
  }));
  const settings = item.rooms?.state?.settings ?? item.convos?.settings ?? {};
  return {
    convo: {
      vGroupID: str(meta.vGroupID),
      type: CONVO_TYPES[num(meta.type)] ?? 'room',
      title: str(settings.title),
      unreadCount: num(meta.unreadCount),
      mentionCount: num(meta.mentionCount),
      unackErrorCount: num(meta.unacknowledgedSendErrorCount),
      burnOnRead: num(settings.bor) * 1000,
      expiry: num(settings.ttl) * 1000,
      members: members.map((m) => ({
        idHash: m.user.idHash, id: m.user.id, name: m.user.name, moderator: m.moderator,
        isGuest: m.user.isGuest, isUnauthorized: m.isUnauthorized,
      })),
    },
    users: members.map((m) => m.user),
  };
}

export function decodeConvoList(bytes: Uint8Array): ConvoListItem[] {
  return pb.ConvoListCollection.decode(bytes).convoListItem.map((c) => ({
    vgroupId: str(c.vgroupId),
    convoType: CONVO_TYPES[num(c.convoType)] ?? 'room',
    convoTitle: str(c.convoTitle),
    sortTimestamp: Math.floor(num(c.sortTimestamp) / 1000),
    unreadCount: num(c.unreadCount),
    mentionCount: num(c.mentionCount),
    pinned: Boolean(c.pinned),
    markedAsUnread: Boolean(c.markedAsUnread),
    isBot: Boolean(c.isBot),
    isMLS: Boolean(c.isMLS),
    isMuted: Boolean(c.isMuted),
    activeCall: Boolean(c.activeCall),
    typing: Boolean(c.typing),
    resendInProgress: Boolean(c.resendInProgress),
    unackErrorCount: num(c.unacknowledgedSendErrorCount),
    moderatorCount: num(c.moderatorCount),
    isModerator: Boolean(c.isModerator),
    memberCount: num(c.groupMemberCount),
  }));
}
