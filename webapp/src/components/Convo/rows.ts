import {
  CONTROL_SETTINGS_FILEVAULT, CONTROL_SETTINGS_MASTERS, isControlMessage, Message, MessageType,
} from '../../lib/models';

export interface DisplayRow {
  message: Message;
  /** Every message the row stands for (a folded run), oldest first. */
  runIds: string[];
}

type FoldKind = 'members' | 'settings' | 'moderators' | undefined;

function foldKind(m: Message): FoldKind {
  if (m.type === MessageType.ModifyRoomMembers || (m.type === MessageType.ModifyRoomParams && m.membersChanged)) {
    return 'members';
  }
  if (m.type !== MessageType.ModifyRoomParams) return undefined;
  if (m.settingsChanges.includes(CONTROL_SETTINGS_FILEVAULT)) return undefined;
  if (m.settingsChanges.includes(CONTROL_SETTINGS_MASTERS)) return 'moderators';
  return 'settings';
}

/** Visible messages with runs of alike control messages by one sender folded into their last. */
export function displayRows(messages: Message[]): DisplayRow[] {
  const rows: DisplayRow[] = [];
  let runKind: FoldKind;
  for (const m of messages) {
    if (m.isHidden) continue;
    const kind = foldKind(m);
    const last = rows[rows.length - 1];
    if (kind && last && runKind === kind && last.message.senderHash === m.senderHash) {
      rows[rows.length - 1] = { message: m, runIds: [...last.runIds, m.msgId] };
      continue;
    }
    rows.push({ message: m, runIds: [m.msgId] });
    runKind = kind;
  }
  return rows;
}

export const CONTROL_ROW_HEIGHT = 18;
export const TEXT_LINE_HEIGHT = 21;
export const LINK_PREVIEW_HEIGHT = 52;
export const REPLY_HEIGHT = 80;
export const TEXT_BASE_HEIGHT = 50;
export const OTHER_ROW_HEIGHT = 100;
export const UNREAD_NEWEST_EXTRA = 250;
const CHARS_PER_LINE = 1024 / 6.75;

/** The height a row is drawn with until it is measured. */
export function estimateRowHeight(m: Message): number {
  if (isControlMessage(m)) return CONTROL_ROW_HEIGHT;
  if (m.type !== MessageType.Text) return OTHER_ROW_HEIGHT;
  const lines = m.text.split('\n').reduce((n, line) => n + Math.max(1, Math.ceil(line.length / CHARS_PER_LINE)), 0);
  return lines * TEXT_LINE_HEIGHT + m.linkPreviews * LINK_PREVIEW_HEIGHT + (m.inReplyTo ? REPLY_HEIGHT : 0)
    + TEXT_BASE_HEIGHT;
}

export function badgeText(count: number): string {
  return count >= 100 ? '99+' : String(count);
}
