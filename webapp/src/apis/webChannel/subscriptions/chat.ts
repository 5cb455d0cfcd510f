import type { AppStore } from '../../../store/store';
import { convosActions } from '../../../store/slices/convos';
import { uiChatActions, TypingActivity } from '../../../store/slices/uiChat';
import { account, roomHistory } from '../../../store/slices/simpleSlices';
import {
  handleMessageUpsert, MessageSignal, removeMessage, switchActiveConvoAndMessage,
} from '../../../store/thunks/messages';
import { LeadingBatcher } from '../../../utils/batching';
import { logger } from '../../../utils/logger';
import type { FetchClient } from '../../webFetch/fetchClient';
import type { KorvoWebChannel } from '../KorvoWebChannel';

export const MESSAGE_BATCH_MS = 300;

/** Signals of the chat application, connected while it is shown. */
export function subscribeChat(channel: KorvoWebChannel, store: AppStore, fetch: FetchClient): () => void {
  const { bridge, fileManager, uiBridge } = channel;
  const dispatch = store.dispatch;
  const off: (() => void)[] = [];

  const batcher = new LeadingBatcher<MessageSignal>(MESSAGE_BATCH_MS, (signals) => {
    dispatch(handleMessageUpsert(signals)).catch((e: unknown) => logger.error('handleMessageUpsert', e));
  });
  off.push(() => batcher.dispose());
  const onMessage = (vgroupId: string, tempMessageId: string, messageId: string) =>
    batcher.push({ vgroupId, tempMessageId: tempMessageId ?? '', messageId: messageId ?? '' });
  off.push(bridge.connect('messageAdded', onMessage));
  off.push(bridge.connect('messageChanged', onMessage));
  off.push(bridge.connect('messageRemoved', (vgroupId: string, tempMessageId: string, messageId: string) => {
    dispatch(removeMessage({ vgroupId, tempMessageId: tempMessageId ?? '', messageId: messageId ?? '' }));
  }));

  const openConvo = (vgroupId: string, msgId?: string) => {
    dispatch(switchActiveConvoAndMessage(vgroupId ?? '', msgId)).catch((e: unknown) => logger.error('switchActiveConvo', e));
  };
  off.push(bridge.connect('activeConvoChanged', (vgroupId: string) => openConvo(vgroupId)));
  bridge.call<{ vgroupId?: string; convoId?: string } | string>('getActiveConvoInfo').then((info) => {
    const id = typeof info === 'string' ? info : info?.vgroupId ?? info?.convoId ?? '';
    if (id) openConvo(id);
  }, (e) => logger.devError('getActiveConvoInfo failed', e));

  const refreshListItem = (vgroupId: string) => fetch.call('getConvoListItems', vgroupId).then((items) => {
    items.forEach((item) => dispatch(convosActions.listItemUpserted(item)));
  }, (e) => logger.warn(e instanceof Error ? e.message : e));
  const refreshConvo = (vgroupId: string) => {
    fetch.call('getConvoAndUsers', vgroupId).then(({ convo }) => {
      if (convo) dispatch(convosActions.convoUpserted(convo));
    }, (e) => logger.warn(e instanceof Error ? e.message : e));
    refreshListItem(vgroupId);
  };
  off.push(bridge.connect('convoAdded', refreshConvo));
  off.push(bridge.connect('convoChanged', refreshConvo));
  off.push(bridge.connect('convoDeleted', (vgroupId: string) => dispatch(convosActions.convoRemoved(vgroupId))));
  fetch.call('getConvoListItems', '').then((items) => dispatch(convosActions.listItemsSet(items)),
    (e) => logger.warn(e instanceof Error ? e.message : e));

  off.push(bridge.connect('typingActivityChanged', (activities: TypingActivity[], vgroupId: string) => {
    dispatch(uiChatActions.typingSet({ vgroupId, activities: Array.isArray(activities) ? activities : [] }));
  }));
  const unread = (counts: Record<string, number>) => dispatch(uiChatActions.unreadCountsSet(counts ?? {}));
  off.push(bridge.connect('messageUnreadCountChanged', unread));
  bridge.call<Record<string, number>>('messageUnreadCount').then(unread, (e) => logger.devError(e));
  off.push(bridge.connectProperty('quickResponsesChanged', () => {
    bridge.call<{ quickResponses?: string[] }>('getQuickResponses').then((r) => {
      dispatch(account.actions.patch({ quickResponses: r?.quickResponses ?? [] }));
    }, () => {});
  }));
  off.push(bridge.connect('roomHistoryChanged', (convoId: string) => {
    fetch.call('getRoomHistoryListItems', convoId).then((r) => dispatch(roomHistory.actions.patch({ items: r.roomHistory ?? [] })),
      () => {});
  }));
  off.push(fileManager.connect('fileManagerContentsChanged', (vgroupId: string) => {
    fetch.call('getRootFolder', vgroupId).catch(() => {});
  }));
  off.push(fileManager.connect('linkImageAdded', () => {
    const active = store.getState().uiChat.activeConvoId;
    if (active) fetch.call('getSavedLinks', active).catch(() => {});
  }));
  off.push(uiBridge.connect('searchResultClicked', (vgroupId: string, msgId: string) => openConvo(vgroupId, msgId)));
  return () => off.forEach((f) => f());
}
