// The page's own shapes of what the korvoweb collections carry.

export enum MessageType {
  DecryptError = -1000,
  Unsupported = 0,
  Text = 1000,
  KeyVerification = 3000,
  CreateRoom = 4001,
  ModifyRoomMembers = 4002,
  LeaveRoom = 4003,
  ModifyRoomParams = 4004,
  DeleteRoom = 4005,
  DataRetentionPolicy = 4999,
  IdentityWarning = 5000,
  FileShare = 6000,
  Call = 7000,
  CallStart = 7001,
  CallEnd = 7002,
  CallMissed = 7004,
  CallDeclined = 7005,
  Location = 8000,
}

export enum OutboxStatus {
  Unknown = 0,
  Unsent = 1,
  Sending = 2,
  Sent = 3,
  Failed = 4,
}

export interface Reaction {
  emoji: string;
  userIds: string[];
}

export interface Message {
  msgId: string;
  vGroupID: string;
  type: MessageType;
  senderHash: string;
  senderName: string;
  /** Milliseconds since the epoch. */
  timeStamp: number;
  /** As the bridge counts: microseconds since the epoch. */
  timeStampMicros: number;
  isRead: boolean;
  isHidden: boolean;
  unacknowledgedSendError: boolean;
  outbox: boolean;
  outboxStatus: OutboxStatus;
  /** Burn-on-read in milliseconds, 0 when none. */
  burnOnRead: number;
  text: string;
  hasTable: boolean;
  linkPreviews: number;
  inReplyTo: string;
  forwarded: boolean;
  isFileCaption: boolean;
  fileName: string;
  fileMime: string;
  fileComment: string;
  reactions: Reaction[];
  /** Control messages: which room settings changed. */
  settingsChanges: number[];
  membersChanged: boolean;
}

export interface User {
  idHash: string;
  id: string;
  name: string;
  isSelf: boolean;
  isGuest: boolean;
  isBot: boolean;
}

export interface Convo {
  vGroupID: string;
  type: 'room' | 'group' | 'dm';
  title: string;
  unreadCount: number;
  mentionCount: number;
  unackErrorCount: number;
  burnOnRead: number;
  /** The conversation's message expiry in milliseconds; 0 or absent when none. */
  expiry?: number;
  members: { idHash: string; id?: string; name: string; moderator: boolean; isGuest: boolean; isUnauthorized: boolean }[];
}

export interface ConvoListItem {
  vgroupId: string;
  convoType: 'room' | 'group' | 'dm';
  convoTitle: string;
  sortTimestamp: number;
  unreadCount: number;
  mentionCount: number;
  pinned?: boolean;
  markedAsUnread?: boolean;
  isBot?: boolean;
  isMLS?: boolean;
  isMuted?: boolean;
  activeCall?: boolean;
  typing?: boolean;
  resendInProgress?: boolean;
  unackErrorCount?: number;
  moderatorCount?: number;
  isModerator?: boolean;
  memberCount?: number;
}

export interface MessagePage {
  messages: Message[];
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
}

export const CONTROL_SETTINGS_FILEVAULT = 6;
export const CONTROL_SETTINGS_MASTERS = 5;

export function isControlMessage(m: Pick<Message, 'type'>): boolean {
  return (m.type >= 4000 && m.type < 6000) || m.type === MessageType.DataRetentionPolicy;
}

export function isCallMessage(m: Pick<Message, 'type'>): boolean {
  return m.type >= 7000 && m.type < 8000;
}
