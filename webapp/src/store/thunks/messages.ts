import throttle from 'lodash/throttle';
import type { Message, MessagePage } from '../../lib/models';
import { logger } from '../../utils/logger';
import { recordMetric } from '../../utils/metrics';
import { convosActions, MessageMeta } from '../slices/convos';
import { uiChatActions } from '../slices/uiChat';
import type { AppDispatch, RootState } from '../store';
import type { ThunkContext } from './context';

export const FETCH_OLDER_MESSAGES_INITIAL = 25;
export const FETCH_NEWER_MESSAGES_INITIAL = 25;
export const FETCH_OLDER_MESSAGES_INCREMENTAL = 25;
export const FETCH_NEWER_MESSAGES_INCREMENTAL = 25;
export const PREFETCH_OLDER_MESSAGES_OFFSET = 5;
export const PREFETCH_NEWER_MESSAGES_OFFSET = 5;
export const BOUNDARY_THROTTLE_MS = 200;

type Thunk<R = void> = (dispatch: AppDispatch, getState: () => RootState, ctx: ThunkContext) => R;
export type SpecialAnchor = 'unread' | 'newest' | 'oldest';

export interface MessageSignal {
  vgroupId: string;
  tempMessageId: string;
  messageId: string;
}

interface BoundaryIds {
  oldestUnreadId: string;
  newestId: string;
  oldestId: string;
  oldestUnreadMentionId: string;
  newestUnackErrorId: string;
}

function toMeta(ids: Partial<BoundaryIds> | undefined): MessageMeta {
  return {
    oldestId: ids?.oldestId ?? '', newestId: ids?.newestId ?? '', oldestUnreadId: ids?.oldestUnreadId ?? '',
    oldestUnreadMentionId: ids?.oldestUnreadMentionId ?? '', newestUnackErrorId: ids?.newestUnackErrorId ?? '',
  };
}

async function readBoundaryIds(ctx: ThunkContext, vgroupId: string): Promise<MessageMeta> {
  return toMeta(await ctx.channel.bridge.call<BoundaryIds>('getBoundaryIds', { vgroupId }));
}

const boundaryThrottles = new Map<string, () => void>();

/** Reads a conversation's boundary identifiers again, at most once per 200 ms per conversation. */
export function refetchBoundaryIds(vgroupId: string): Thunk {
  return (dispatch, _getState, ctx) => {
    let run = boundaryThrottles.get(vgroupId);
    if (!run) {
      run = throttle(() => {
        readBoundaryIds(ctx, vgroupId).then(
          (meta) => {
            ctx.caches.getOrCreate(vgroupId).setBoundaries(meta.oldestId, meta.newestId);
            dispatch(convosActions.metaSet({ vgroupId, meta }));
          },
          (e) => logger.error('getBoundaryIds failed', e));
      }, BOUNDARY_THROTTLE_MS, { leading: true, trailing: true });
      boundaryThrottles.set(vgroupId, run);
    }
    run();
  };
}

/** Loads the messages around an anchor into the cache and the store. */
export function fetchActiveConvoMessages(vgroupId: string, anchor: string | SpecialAnchor,
  before = FETCH_OLDER_MESSAGES_INITIAL, after = FETCH_NEWER_MESSAGES_INITIAL): Thunk<Promise<void>> {
  return async (dispatch, getState, ctx) => {
    let meta = getState().convos.meta[vgroupId] ?? {};
    const special = anchor === 'unread' || anchor === 'newest' || anchor === 'oldest';
    if (special || meta.newestId === undefined || meta.oldestId === undefined) {
      meta = await readBoundaryIds(ctx, vgroupId);
    }
    let anchorId = anchor;
    if (anchor === 'unread') anchorId = meta.oldestUnreadId || meta.newestId || '';
    else if (anchor === 'newest') anchorId = meta.newestId ?? '';
    else if (anchor === 'oldest') anchorId = meta.oldestId ?? '';
    dispatch(convosActions.metaSet({ vgroupId, meta }));
    if (!anchorId) {
      dispatch(convosActions.messagesSet({ vgroupId, messages: [] }));
      return;
    }
    const cache = ctx.caches.getOrCreate(vgroupId);
    cache.setBoundaries(meta.oldestId, meta.newestId);
    let messages = cache.getRange(anchorId, before, after);
    const cacheHit = messages !== false;
    if (messages === false) {
      const page = await ctx.fetch.call('getPaginatedMessages', vgroupId, anchorId, before, after);
      cache.upsertMany(page.messages);
      messages = page.messages;
    }
    recordMetric('ConvoSwitchFetchMessages', { cacheHit });
    if (getState().uiChat.activeConvoId !== vgroupId) return;
    dispatch(convosActions.messagesSet({ vgroupId, messages }));
  };
}

/** Opens a conversation, optionally at a message. */
export function switchActiveConvoAndMessage(vgroupId: string, msgId?: string): Thunk<Promise<void>> {
  return async (dispatch, getState, ctx) => {
    const { activeConvoId, scrollTarget } = getState().uiChat;
    if (activeConvoId === vgroupId && scrollTarget.msgId === msgId && getState().convos.messages[vgroupId]) return;
    if (activeConvoId && activeConvoId !== vgroupId) dispatch(convosActions.messagesDropped(activeConvoId));
    dispatch(uiChatActions.activeConvoSet(vgroupId));
    dispatch(uiChatActions.scrollTargetSet(msgId));
    if (!vgroupId) return;
    ctx.fetch.call('getConvoAndUsers', vgroupId).then(({ convo }) => {
      if (convo) dispatch(convosActions.convoUpserted(convo));
    }, (e) => logger.error(e));
    if (msgId) dispatch(convosActions.messagesDropped(vgroupId));
    await dispatch(fetchActiveConvoMessages(vgroupId, msgId ?? 'unread'));
  };
}

/** The next page before the oldest or after the newest loaded message. */
export function fetchMoreMessages(vgroupId: string, direction: 'older' | 'newer'): Thunk<Promise<void>> {
  return async (dispatch, getState, ctx) => {
    const loaded = getState().convos.messages[vgroupId]?.messages ?? [];
    if (loaded.length === 0) return;
    const anchor = direction === 'older' ? loaded[0] : loaded[loaded.length - 1];
    const before = direction === 'older' ? FETCH_OLDER_MESSAGES_INCREMENTAL : 0;
    const after = direction === 'newer' ? FETCH_NEWER_MESSAGES_INCREMENTAL : 0;
    const cache = ctx.caches.getOrCreate(vgroupId);
    let messages = cache.getRange(anchor.msgId, before, after);
    if (messages === false) {
      const page = await ctx.fetch.call('getPaginatedMessages', vgroupId, anchor.msgId, before, after);
      cache.upsertMany(page.messages);
      messages = page.messages;
    }
    dispatch(convosActions.messagesPaged({
      vgroupId, messages, reason: direction === 'older' ? 'fetchOlderMessages' : 'fetchNewerMessages',
    }));
  };
}

interface FetchedSignal {
  signal: MessageSignal;
  page: MessagePage;
}

/** Fetches each signalled message with one neighbour on each side and inserts the batch in one pass. */
export function handleMessageUpsert(signals: MessageSignal[]): Thunk<Promise<void>> {
  return async (dispatch, getState, ctx) => {
    const results = await Promise.all(signals.map(async (signal): Promise<FetchedSignal | undefined> => {
      const id = signal.messageId || signal.tempMessageId;
      try {
        return { signal, page: await ctx.fetch.call('getPaginatedMessages', signal.vgroupId, id, 1, 1) };
      } catch (e) {
        logger.warn('handleMessageUpsert: Failed to fetch message', e instanceof Error ? e.message : e);
        return undefined;
      }
    }));
    const byConvo = new Map<string, FetchedSignal[]>();
    for (const r of results) {
      if (!r) continue;
      const list = byConvo.get(r.signal.vgroupId) ?? [];
      list.push(r);
      byConvo.set(r.signal.vgroupId, list);
    }
    // One pass without yielding: the page renders once per batch.
    for (const [vgroupId, fetched] of byConvo) insertFetched(dispatch, getState, ctx, vgroupId, fetched);
  };
}

function insertFetched(dispatch: AppDispatch, getState: () => RootState, ctx: ThunkContext, vgroupId: string,
  fetched: FetchedSignal[]): void {
  const cache = ctx.caches.getOrCreate(vgroupId);
  const arrived: Message[] = [];
  const meta: MessageMeta = { ...getState().convos.meta[vgroupId] };
  for (const { signal, page } of fetched) {
    const id = signal.messageId || signal.tempMessageId;
    const message = page.messages.find((m) => m.msgId === id);
    if (!message) {
      logger.warn('no message found matching', '<redacted>');
      continue;
    }
    if (signal.tempMessageId && signal.messageId && signal.tempMessageId !== signal.messageId) {
      ctx.channel.bridge.call('clearMessageTempId', { vgroupId, tempMessageId: signal.tempMessageId })
        .catch((e) => logger.error('clearMessageTempId failed', e));
      cache.delete(signal.tempMessageId);
      dispatch(convosActions.messageRemoved({ vgroupId, msgId: signal.tempMessageId }));
      if (message.unacknowledgedSendError) dispatch(refetchBoundaryIds(vgroupId));
    }
    cache.upsertMany(page.messages);
    if (!page.hasMoreBefore && page.messages.length > 0) {
      meta.oldestId = laterOf(cache, meta.oldestId, page.messages[0]);
    }
    if (!page.hasMoreAfter && page.messages.length > 0) {
      meta.newestId = laterOf(cache, meta.newestId, page.messages[page.messages.length - 1]);
    }
    arrived.push(...page.messages.filter((m) => m.msgId === id || getState().convos.messages[vgroupId]
      ?.messages.some((loaded) => loaded.msgId === m.msgId)));
  }
  cache.setBoundaries(meta.oldestId, meta.newestId);
  dispatch(convosActions.metaSet({ vgroupId, meta }));
  if (arrived.length > 0) dispatch(convosActions.messagesArrived({ vgroupId, messages: arrived }));
}

/** Between a stored boundary and a new one, the message with the later time stamp wins. */
function laterOf(cache: { get(id: string): Message | undefined }, storedId: string | undefined,
  candidate: Message): string {
  const stored = storedId ? cache.get(storedId) : undefined;
  if (!stored) return candidate.msgId;
  return candidate.timeStamp >= stored.timeStamp ? candidate.msgId : stored.msgId;
}

/** A message removed on the native side. */
export function removeMessage(signal: MessageSignal): Thunk {
  return (dispatch, _getState, ctx) => {
    const id = signal.messageId || signal.tempMessageId;
    ctx.caches.getOrCreate(signal.vgroupId).delete(id);
    dispatch(refetchBoundaryIds(signal.vgroupId));
    dispatch(convosActions.messageRemoved({ vgroupId: signal.vgroupId, msgId: id }));
  };
}
