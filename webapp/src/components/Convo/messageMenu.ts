import { isCallMessage, Message, MessageType, OutboxStatus } from '../../lib/models';

export interface MenuContext {
  selfHash: string;
  clientSynchronized: boolean;
  isRoom: boolean;
  canChangeSavedLinks: boolean;
  fileManagement: boolean;
  forwardingEnabled: boolean;
  isGuest: boolean;
  translationAvailable: boolean;
  translationEnabled: boolean;
  messageInfoApplies: boolean;
  hasUnauthorizedMembers: boolean;
  openableFile: boolean;
}

const UNAUTHORIZED_KEEP = new Set(['showMessageInfo', 'copyLink', 'selectAll', 'copyMessage', 'report']);

function isOwn(m: Message, ctx: MenuContext): boolean {
  return m.outbox || m.senderHash === ctx.selfHash;
}

function failed(m: Message): boolean {
  return m.outboxStatus === OutboxStatus.Failed;
}

/** Editing is offered only for one's own, unfailed, unforwarded text, from either menu. */
function canEdit(m: Message, ctx: MenuContext): boolean {
  return m.type === MessageType.Text && isOwn(m, ctx) && !failed(m) && !m.forwarded;
}

/** The message menu's items, in order. `onLink` is true when opened on a link (not an e-mail address). */
export function messageMenuItems(m: Message, ctx: MenuContext, onLink = false): string[] {
  if (m.outbox && (m.outboxStatus === OutboxStatus.Sending || m.outboxStatus === OutboxStatus.Unsent)) {
    return m.type === MessageType.Text
      ? ['showMessageInfo', ...(ctx.clientSynchronized ? [] : ['delete'])]
      : (ctx.clientSynchronized ? [] : ['delete']);
  }
  const isText = m.type === MessageType.Text;
  const isFile = m.type === MessageType.FileShare;
  const isCall = isCallMessage(m);
  let items: string[];
  if (onLink) {
    items = ['starMessage', 'copyLink', ...(ctx.isRoom && ctx.canChangeSavedLinks ? ['saveLinkToRoom'] : []),
      'selectAll', ...(canEdit(m, ctx) ? ['editMessage'] : []), 'replyToMessage', 'forwardMessage',
      'showMessageInfo', 'delete'];
  } else {
    const when: [string, boolean][] = [
      ['reactions', m.reactions.length > 0],
      ['open', isFile && ctx.openableFile],
      ['saveToRoom', isFile && !ctx.fileManagement && ctx.canChangeSavedLinks],
      ['saveToFiles', isFile && ctx.fileManagement && ctx.canChangeSavedLinks],
      ['saveAs', isFile],
      ['copyImage', isFile && m.fileMime.startsWith('image/')],
      ['starMessage', !isCall && !failed(m)],
      ['selectAll', isText],
      ['copyMessage', isText],
      ['editMessage', canEdit(m, ctx)],
      ['editCaption', isFile && isOwn(m, ctx) && Boolean(m.fileComment) && !failed(m) && !m.forwarded],
      ['forwardMessage', !isCall && ctx.forwardingEnabled && !ctx.isGuest],
      ['replyToMessage', !isCall && !failed(m)],
      [ctx.translationEnabled ? 'translateMessage' : 'enableMessageTranslation',
        isText && !isOwn(m, ctx) && ctx.translationAvailable && !m.forwarded],
      ['showMessageInfo', ctx.messageInfoApplies],
      ['report', !isOwn(m, ctx)],
      ['delete', !isCall],
      ['resendMessage', failed(m) && !isCall],
      ['openFilePreview', isFile],
    ];
    items = when.filter(([, ok]) => ok).map(([name]) => name);
  }
  if (ctx.hasUnauthorizedMembers) items = items.filter((i) => UNAUTHORIZED_KEEP.has(i));
  return items;
}
