import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector } from 'react-redux';
import { useServices } from '../../app/AppContext';
import { useVirtualList } from '../../componentlibrary/VirtualList/useVirtualList';
import { AnchorKind } from '../../componentlibrary/VirtualList/ScrollTarget';
import type { Message } from '../../lib/models';
import type { AppDispatch, RootState } from '../../store/store';
import {
  fetchMoreMessages, FETCH_OLDER_MESSAGES_INCREMENTAL, PREFETCH_NEWER_MESSAGES_OFFSET,
  PREFETCH_OLDER_MESSAGES_OFFSET, refetchBoundaryIds, switchActiveConvoAndMessage,
} from '../../store/thunks/messages';
import { logger } from '../../utils/logger';
import { recordMetric } from '../../utils/metrics';
import { testState } from '../../testing/testState';
import { messageMenuItems } from './messageMenu';
import { MessageRow } from './MessageRow';
import { ReadReceipts } from './ReadReceipts';
import { badgeText, DisplayRow, displayRows, estimateRowHeight, UNREAD_NEWEST_EXTRA } from './rows';
import { TypingLine } from './TypingLine';
import { composerActions } from '../../store/slices/composer';
import { showMoreUnread } from './moreUnread';
import { bindShortcut } from '../../utils/shortcuts';

export const HIGHLIGHT_MS = 1500;
const OPENED_PRELOAD_OFFSET = 500;
const EMPTY: Message[] = [];

function isUnreadRow(m: Message): boolean {
  return !m.isRead && !m.outbox;
}

/** The open conversation's messages in a virtual list. */
export function MessageList({ vgroupId }: { vgroupId: string }) {
  const { t } = useTranslation();
  const dispatch = useDispatch<AppDispatch>();
  const { channel, modals } = useServices();
  const loaded = useSelector((s: RootState) => s.convos.messages[vgroupId]);
  const meta = useSelector((s: RootState) => s.convos.meta[vgroupId]);
  const convo = useSelector((s: RootState) => s.convos.convos[vgroupId]);
  const hasFocus = useSelector((s: RootState) => s.windows.hasFocus);
  const overlayOpen = useSelector((s: RootState) => Boolean(s.overlay.open));
  const isSleep = useSelector((s: RootState) => s.os.isSleep);
  const scrollTarget = useSelector((s: RootState) => s.uiChat.scrollTarget);
  const typing = useSelector((s: RootState) => s.uiChat.typing[vgroupId]);
  const typingEnabled = useSelector((s: RootState) => s.settings.values.isTypingIndicatorEnabled !== false);
  const autoUnlock = useSelector((s: RootState) => s.settings.values.isAutoUnlockMessages !== false);
  const usersById = useSelector((s: RootState) => s.users.byId);
  const selfHash = useSelector((s: RootState) => s.identity.self?.idHash ?? '');
  const clientSynchronized = useSelector((s: RootState) => s.uiChat.clientSynchronized);
  const messages = loaded?.messages ?? EMPTY;
  const rows = useMemo(() => displayRows(messages), [messages]);
  const names = useMemo(() => Object.fromEntries(Object.values(usersById).map((u) => [u.idHash, u.name])), [usersById]);

  const [atBottom, setAtBottom] = useState(false);
  const [fetching, setFetching] = useState<'older' | 'newer' | undefined>();
  const [unlocked, setUnlocked] = useState<Set<string>>(() => new Set());
  const [highlight, setHighlight] = useState<string | undefined>();
  const [menu, setMenu] = useState<{ msgId: string; x: number; y: number } | undefined>();
  const [unreadPin, setUnreadPin] = useState<string | undefined>();
  const openedRef = useRef<string | undefined>();
  const fetchingRef = useRef(false);

  const { elementRef, container, list, rowObserver } = useVirtualList((edges) => setAtBottom(edges.atBottom));

  // Rows into the list manager, with estimates.
  const firstRendering = loaded?.updateReason === 'initialRendering' && openedRef.current !== vgroupId;
  const hasUnread = Boolean(meta?.oldestUnreadId);
  useLayoutEffect(() => {
    const newestId = meta?.newestId;
    container.beforeRowsChange();
    list.setListItems(rows, (r) => (r as DisplayRow).message.msgId, (r) => {
      const row = r as DisplayRow;
      const extra = firstRendering && hasUnread && row.message.msgId === newestId ? UNREAD_NEWEST_EXTRA : 0;
      return estimateRowHeight(row.message) + extra;
    });
    container.rowsChanged();
    if (rows.length > 0) testState().messageListRenderPasses += 1;
  }, [rows, list, container, firstRendering, hasUnread, meta?.newestId]);

  // Opening: scroll to the target, the oldest unread, or the bottom.
  useLayoutEffect(() => {
    if (!loaded || openedRef.current === vgroupId) {
      return;
    }
    if (loaded.updateReason !== 'initialRendering') return;
    openedRef.current = vgroupId;
    container.setPreloadOffset(0);
    const firstUnread = rows.find((r) => isUnreadRow(r.message));
    const target = scrollTarget.msgId;
    if (target && target !== meta?.newestId && rows.some((r) => r.message.msgId === target)) {
      container.scrollTo({ kind: 'row', listId: list.id, key: target });
      setHighlight(target);
    } else if (!target && firstUnread) {
      container.scrollTo({ kind: 'row', listId: list.id, key: firstUnread.message.msgId });
    } else {
      container.lists.setAnchor(AnchorKind.Secondary, { kind: 'bottom' });
      container.scrollTo({ kind: 'bottom' });
    }
    setUnreadPin(firstUnread?.message.msgId);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      container.setPreloadOffset(OPENED_PRELOAD_OFFSET);
      testState().convoSwitchEnds += 1;
      testState().lastConvoSwitchEndAt = performance.now();
      recordMetric('ConvoSwitchEnd', { vgroupId: '<redacted>', rows: container.lists.renderableRows.length });
    }));
  }, [loaded, rows, vgroupId, container, list, scrollTarget, meta?.newestId]);

  // While the window lacks focus the separator follows the first unread row.
  const lackedFocus = useRef(false);
  useEffect(() => {
    if (!hasFocus && openedRef.current === vgroupId) lackedFocus.current = true;
  }, [hasFocus, vgroupId]);
  useEffect(() => {
    if (hasFocus || openedRef.current !== vgroupId) return;
    setUnreadPin(rows.find((r) => isUnreadRow(r.message))?.message.msgId);
  }, [hasFocus, rows, vgroupId]);

  // Staying at the bottom.
  const burnOnRead = (convo?.burnOnRead ?? 0) > 0;
  useEffect(() => {
    const stick = atBottom && (hasFocus || !burnOnRead);
    container.lists.setAnchor(AnchorKind.Secondary, stick ? { kind: 'bottom' } : undefined);
  }, [atBottom, hasFocus, burnOnRead, container]);
  useEffect(() => {
    if (loaded?.updateReason === 'newMessage' && atBottom) container.lists.setAnchor(AnchorKind.Primary, undefined);
  }, [loaded, atBottom, container]);
  useEffect(() => {
    if (isSleep) container.lists.setAnchor(AnchorKind.Secondary, undefined);
  }, [isSleep, container]);

  useEffect(() => {
    if (!highlight) return undefined;
    const timer = setTimeout(() => setHighlight(undefined), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlight]);

  // Paging.
  const oldestLoaded = rows.length > 0 && messages[0]?.msgId === meta?.oldestId;
  const newestLoaded = rows.length > 0 && (loaded?.willLoadFutureMessages ?? false);
  const page = useCallback((direction: 'older' | 'newer') => {
    if (fetchingRef.current || rows.length === 0) return;
    if (direction === 'older' && oldestLoaded) return;
    if (direction === 'newer' && newestLoaded) return;
    fetchingRef.current = true;
    setFetching(direction);
    dispatch(fetchMoreMessages(vgroupId, direction)).catch((e: unknown) => logger.error('paging', e))
      .finally(() => {
        fetchingRef.current = false;
        setFetching(undefined);
      });
  }, [dispatch, vgroupId, rows.length, oldestLoaded, newestLoaded]);

  const visible = container.lists.visibleRows;
  const [moreUnread, setMoreUnread] = useState(false);
  useEffect(() => {
    const separatorIndex = unreadPin ? rows.findIndex((r) => r.message.msgId === unreadPin) : -1;
    setMoreUnread((shown) => showMoreUnread({
      lackedFocus: lackedFocus.current, alreadyShown: shown, separatorIndex,
      firstVisibleIndex: visible.length > 0 ? Math.min(...visible.map((r) => r.index)) : -1,
    }));
  }, [visible, rows, unreadPin]);

  // Freshly fetched rows are being drawn: key presses would scroll from a stale position.
  const drawingRef = useRef(false);
  useEffect(() => {
    if (loaded?.updateReason !== 'fetchOlderMessages' && loaded?.updateReason !== 'fetchNewerMessages') return undefined;
    drawingRef.current = true;
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => { drawingRef.current = false; }));
    return () => cancelAnimationFrame(frame);
  }, [loaded]);
  const ignoreKeysWhilePaging = (e: React.KeyboardEvent) => {
    if (drawingRef.current) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  useEffect(() => {
    if (openedRef.current !== vgroupId || visible.length === 0 || rows.length === 0) return;
    let olderRow = PREFETCH_OLDER_MESSAGES_OFFSET - 1;
    let newerRow = rows.length - PREFETCH_NEWER_MESSAGES_OFFSET;
    if (olderRow >= newerRow) olderRow = newerRow = Math.floor((rows.length - 1) / 2);
    if (visible.some((r) => r.index <= olderRow)) page('older');
    else if (visible.some((r) => r.index >= newerRow)) page('newer');
  }, [visible, rows.length, page, vgroupId]);

  // Read marking.
  const receipts = useMemo(() => new ReadReceipts(vgroupId, (arg) => {
    channel.bridge.call('markMessageRead', arg).catch((e) => logger.error('markMessageRead', e));
  }), [vgroupId, channel]);
  useEffect(() => () => receipts.dispose(), [receipts]);
  const inView = useRef(new Set<string>());
  const byId = useMemo(() => new Map(messages.map((m) => [m.msgId, m])), [messages]);
  const lockedOf = useCallback((m: Message) => !autoUnlock && isUnreadRow(m) && !unlocked.has(m.msgId),
    [autoUnlock, unlocked]);
  const acked = useRef(new Set<string>());
  const offerRead = useCallback((msgId: string) => {
    const m = byId.get(msgId);
    if (!m || !hasFocus || overlayOpen) return;
    if (m.unacknowledgedSendError && !acked.current.has(msgId)) {
      acked.current.add(msgId);
      channel.bridge.call('ackMessageSendFailure', { msgId, vgroupId }).catch(() => {});
    }
    if (isUnreadRow(m) && !lockedOf(m)) receipts.offer(m.timeStampMicros, m.msgId);
  }, [byId, hasFocus, overlayOpen, channel, vgroupId, receipts, lockedOf]);
  const offerRef = useRef(offerRead);
  offerRef.current = offerRead;
  // Markers count as seen only inside the scrolling area, not in the preload margin.
  const readObserverRef = useRef<IntersectionObserver>();
  const readObserver = useCallback((marker: Element) => {
    if (!readObserverRef.current) {
      readObserverRef.current = new IntersectionObserver((entries) => {
        for (const e of entries) {
          const id = (e.target as HTMLElement).dataset.readId!;
          if (e.isIntersecting) {
            inView.current.add(id);
            offerRef.current(id);
          } else {
            inView.current.delete(id);
          }
        }
      }, { root: elementRef.current });
    }
    readObserverRef.current.observe(marker);
  }, [elementRef]);
  useEffect(() => () => readObserverRef.current?.disconnect(), []);
  useEffect(() => {
    if (hasFocus) inView.current.forEach((id) => offerRead(id));
  }, [hasFocus, offerRead]);

  // Jumps.
  useEffect(() => {
    if (meta?.oldestUnreadMentionId || meta?.newestUnackErrorId) dispatch(refetchBoundaryIds(vgroupId));
  }, [meta?.oldestUnreadMentionId, meta?.newestUnackErrorId, dispatch, vgroupId]);
  const jump = (msgId: string | undefined, kind: string) => {
    if (!msgId) return;
    recordMetric('ScrollEventStart', { kind });
    openedRef.current = undefined;
    dispatch(switchActiveConvoAndMessage(vgroupId, msgId)).then(() => recordMetric('ScrollEventEnd', { kind }),
      (e: unknown) => logger.error('jump', e));
  };
  const unreadCount = convo?.unreadCount ?? 0;
  const jumpRef = useRef(jump);
  jumpRef.current = jump;
  useEffect(() => bindShortcut('ScrollToBottom', (e) => {
    e.preventDefault();
    jumpRef.current(meta?.newestId, 'ScrollToBottom');
  }), [meta?.newestId]);

  testState().renderedRows = container.lists.renderableRows.length;
  const total = list.totalHeight();
  const loading = !loaded;
  return (
    <div className="message-list">
      <div className="message-scroller" ref={elementRef} tabIndex={-1} onKeyDownCapture={ignoreKeysWhilePaging}>
        {loading ? <div className="loading-marker">{t('loading')}</div> : null}
        <div className="message-canvas" style={{ height: total, position: 'relative' }}>
          {fetching === 'older' ? <div className="paging-spinner top" /> : null}
          {container.lists.renderableRows.map((vr) => {
            const row = vr.item as DisplayRow;
            const m = row.message;
            const previous = vr.index > 0 ? (list.rowAt(vr.index - 1)?.item as DisplayRow | undefined)?.message : undefined;
            return (
              <div key={m.msgId} data-scroll-id={`${vr.listId}-${vr.key}`} data-row-key={vr.key}
                style={{ position: 'absolute', top: list.topOf(vr.index), left: 0, right: 0 }}
                ref={(el) => {
                  if (el) {
                    rowObserver.observe(el);
                    el.querySelectorAll('[data-read-id]').forEach(readObserver);
                  }
                }}>
                <MessageRow message={m} previous={previous} runIds={row.runIds} unreadAbove={unreadPin === m.msgId}
                  locked={lockedOf(m)} highlighted={highlight === m.msgId} selfHash={selfHash} names={names}
                  isDM={convo?.type === 'dm'} watchRead={isUnreadRow(m) || m.unacknowledgedSendError}
                  onUnlock={(id) => setUnlocked((s) => new Set(s).add(id))}
                  onOpenLink={(url) => channel.sendUiAction('openLink', { url })}
                  onMenu={(msgId, x, y) => setMenu({ msgId, x, y })}
                  onMoreReactions={(msgId) => modals.push('ReactionsModal', { vgroupId, msgId })}
                  onReact={async (msgId, emoji, remove) => {
                    try {
                      return Boolean((await channel.bridge.call<boolean>('emojiReact',
                        { vgroupId, messageId: msgId, emoji, remove })));
                    } catch {
                      return false;
                    }
                  }} />
              </div>
            );
          })}
          {fetching === 'newer' ? <div className="paging-spinner bottom" /> : null}
        </div>
      </div>
      {moreUnread && unreadPin ? (
        <button type="button" className="jump-more-unread" onClick={() => {
          container.scrollTo({ kind: 'row', listId: list.id, key: unreadPin });
          setMoreUnread(false);
          lackedFocus.current = false;
        }}>{t('moreUnread')}</button>) : null}
      <div className="jump-buttons">
        {(convo?.unackErrorCount ?? 0) > 0 ? (
          <button type="button" onClick={() => jump(meta?.newestUnackErrorId, 'ScrollToError')}>
            {t('newError')} <span className="badge">{badgeText(convo!.unackErrorCount)}</span>
          </button>) : null}
        {(convo?.mentionCount ?? 0) > 0 ? (
          <button type="button" onClick={() => jump(meta?.oldestUnreadMentionId, 'ScrollToMention')}>
            {t('scrollToMention')} <span className="badge">{badgeText(convo!.mentionCount)}</span>
          </button>) : null}
        {!atBottom && rows.length > 0 ? (
          <button type="button" className="jump-newest" onClick={() => jump(meta?.newestId, 'ScrollToBottom')}>
            {t('scrollToNewest')}{unreadCount > 0 ? <span className="badge">{badgeText(unreadCount)}</span> : null}
          </button>) : null}
      </div>
      {typingEnabled ? <TypingLine activities={typing ?? []} /> : null}
      {menu ? (
        <ul className="message-menu" style={{ left: menu.x, top: menu.y }} onMouseLeave={() => setMenu(undefined)}>
          {byId.get(menu.msgId) ? messageMenuItems(byId.get(menu.msgId)!, {
            selfHash, clientSynchronized, isRoom: convo?.type === 'room', canChangeSavedLinks: true,
            fileManagement: true, forwardingEnabled: true, isGuest: false, translationAvailable: false,
            translationEnabled: false, messageInfoApplies: true, hasUnauthorizedMembers:
              Boolean(convo?.members.some((mm) => mm.isUnauthorized)), openableFile: true,
          }).map((item) => (
            <li key={item}><button type="button" onClick={() => {
              if (item === 'showMessageInfo') channel.sendUiAction('showMessageInfo', { vgroupId, msgId: menu.msgId });
              if (item === 'replyToMessage') dispatch(composerActions.replyOrEditSet({ type: 'reply', msgId: menu.msgId }));
              if (item === 'editMessage') dispatch(composerActions.replyOrEditSet({ type: 'edit', msgId: menu.msgId }));
              if (item === 'editCaption') dispatch(composerActions.replyOrEditSet({ type: 'editCaption', msgId: menu.msgId }));
              setMenu(undefined);
            }}>{t(`menu.${item}`)}</button></li>
          )) : null}
        </ul>
      ) : null}
    </div>
  );
}

export { FETCH_OLDER_MESSAGES_INCREMENTAL };
