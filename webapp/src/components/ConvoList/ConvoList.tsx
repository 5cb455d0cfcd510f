import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector } from 'react-redux';
import debounce from 'lodash/debounce';
import type { ConvoListItem } from '../../lib/models';
import type { AppDispatch, RootState } from '../../store/store';
import { isFeatureEnabled } from '../../store/slices/features';
import { switchActiveConvoAndMessage } from '../../store/thunks/messages';
import { testState } from '../../testing/testState';
import { useServices } from '../../app/AppContext';
import { MUTE_CHOICES } from '../../utils/convoTimers';
import { bindShortcut } from '../../utils/shortcuts';
import { logger } from '../../utils/logger';
import {
  buildSections, clampListWidth, collapsedRooms, LIST_WIDTH_MAX, searchConvos, SEARCH_MAX_WAIT_MS, SEARCH_WAIT_MS,
  Section, SortMode, unreadBadge,
} from './convoSections';
import { clearAllUnreadConvos, entryMenuItems, EntryMenuItem, muteConvo, readSilenced, unmuteConvo } from './convoActions';

export const SORT_MODE_KEY = 'ConvoListSortMode';
export const WIDTH_KEY = 'ConvoListWidth';

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Page storage may be unavailable; the value then lasts for the page.
  }
}

function Badges({ item, silenced }: { item: ConvoListItem; silenced: boolean }) {
  return (
    <span className="badges">
      {!silenced && item.mentionCount > 0 ? <span className="badge mention">@</span> : null}
      {item.activeCall ? <span className="badge call" aria-label="call">&#9742;</span> : null}
      {!silenced && item.unreadCount > 0 ? <span className="badge unread">{unreadBadge(item.unreadCount)}</span> : null}
      {!silenced && item.unreadCount === 0 && item.markedAsUnread ? <span className="badge dot" /> : null}
      {(item.unackErrorCount ?? 0) > 0 ? <span className="badge caution">!</span> : null}
      {item.isMuted ? <span className="muted-bell" aria-label="muted">&#128277;</span> : null}
      {item.resendInProgress ? <span className="spinner" /> : null}
    </span>
  );
}

interface MenuState {
  item: ConvoListItem;
  x: number;
  y: number;
  sub?: 'mute' | 'silence';
}

/** The account's conversations in sections, with search, badges and the entry menu. */
export function ConvoList() {
  const { t, i18n } = useTranslation();
  const items = useSelector((s: RootState) => s.convos.listItems);
  const active = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const drafts = useSelector((s: RootState) => s.composer.drafts);
  const features = useSelector((s: RootState) => s.features);
  const settings = useSelector((s: RootState) => s.settings.values);
  const isGuest = useSelector((s: RootState) => Boolean(s.identity.self?.isGuest));
  const skew = useSelector((s: RootState) => s.uiChat.clockSkewMs);
  const dispatch = useDispatch<AppDispatch>();
  const { channel, modals } = useServices();
  const [sortMode, setSortMode] = useState<SortMode>(() => (stored(SORT_MODE_KEY) === 'name' ? 'name' : 'recent'));
  const [width, setWidth] = useState(() => clampListWidth(Number(stored(WIDTH_KEY) ?? LIST_WIDTH_MAX) || LIST_WIDTH_MAX));
  const [query, setQuery] = useState('');
  const [searched, setSearched] = useState('');
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [roomsExpanded, setRoomsExpanded] = useState(false);
  const [menu, setMenu] = useState<MenuState | undefined>();
  const [silenced, setSilenced] = useState(readSilenced);
  const listRef = useRef<HTMLDivElement>(null);

  const silencing = isFeatureEnabled(features, 'SilenceConversations');
  const sections = useMemo(() => buildSections(items, {
    sortMode, combined: settings.convosCombined === true, silencing, mlsEnabled: settings.mlsEnabled !== false,
    isGuest, drafts: new Set(Object.keys(drafts)), silenced, locale: i18n.language,
  }), [items, sortMode, settings.convosCombined, settings.mlsEnabled, silencing, isGuest, drafts, silenced, i18n.language]);
  const results = useMemo(() => searchConvos(items, searched, settings.mlsEnabled !== false),
    [items, searched, settings.mlsEnabled]);
  testState().convoListItems = items.length;

  const runSearch = useMemo(() => debounce((text: string) => setSearched(text), SEARCH_WAIT_MS,
    { maxWait: SEARCH_MAX_WAIT_MS }), []);
  useEffect(() => () => runSearch.cancel(), [runSearch]);

  const open = useCallback((item: ConvoListItem) => {
    if (item.markedAsUnread) {
      channel.bridge.call('markConvoAsUnread', { vgroupId: item.vgroupId, markAsUnread: false, action: 'enterConvo' })
        .catch((e) => logger.error('markConvoAsUnread', e));
    }
    runSearch.cancel();
    setQuery('');
    setSearched('');
    channel.bridge.call('setActiveConvo', { vgroupId: item.vgroupId }).catch(() => {});
    dispatch(switchActiveConvoAndMessage(item.vgroupId));
  }, [channel, dispatch, runSearch]);

  // Next and previous room or direct message, in the order shown.
  const ordered = useCallback((dms: boolean) => sections
    .filter((s) => (settings.convosCombined === true ? true : dms ? s.name === 'dms' : s.name !== 'dms' && s.name !== 'bots' && s.name !== 'drafts'))
    .flatMap((s) => s.items)
    .filter((c, i, all) => all.findIndex((x) => x.vgroupId === c.vgroupId) === i)
    .filter((c) => settings.convosCombined === true || (dms ? c.convoType === 'dm' : c.convoType !== 'dm')),
  [sections, settings.convosCombined]);
  const step = useCallback((dms: boolean, delta: number) => {
    const list = ordered(dms);
    if (list.length === 0) return;
    const at = list.findIndex((c) => c.vgroupId === active);
    const next = list[(at + delta + list.length) % list.length];
    open(next);
    listRef.current?.querySelector(`[data-convo-id="${CSS.escape(next.vgroupId)}"]`)?.scrollIntoView({ block: 'center' });
  }, [ordered, active, open]);
  useEffect(() => {
    const offs = [
      bindShortcut('NextRoom', (e) => { e.preventDefault(); step(false, 1); }),
      bindShortcut('PreviousRoom', (e) => { e.preventDefault(); step(false, -1); }),
    ];
    if (settings.convosCombined !== true) {
      offs.push(bindShortcut('NextConversation', (e) => { e.preventDefault(); step(true, 1); }));
      offs.push(bindShortcut('PreviousConversation', (e) => { e.preventDefault(); step(true, -1); }));
    }
    return () => offs.forEach((f) => f());
  }, [step, settings.convosCombined]);

  const act = async (item: ConvoListItem, action: EntryMenuItem, choice?: number) => {
    setMenu(undefined);
    const vgroupId = item.vgroupId;
    const call = (method: string, arg: Record<string, unknown>) => channel.bridge.call(method, arg)
      .catch((e) => logger.error(method, e));
    switch (action) {
    case 'pin': return call('pinConvo', { vgroupId });
    case 'unpin': return call('unpinConvo', { vgroupId });
    case 'mute':
    case 'silence':
      await muteConvo(channel, item, choice ?? -1, Date.now() - skew, action === 'silence');
      return setSilenced(readSilenced());
    case 'unmute':
      await unmuteConvo(channel, item);
      return setSilenced(readSilenced());
    case 'markUnread':
    case 'markRead':
      return call('markConvoAsUnread', { vgroupId, markAsUnread: action === 'markUnread', action: 'convoList' });
    case 'leave':
      if (await modals.open('LeaveConvoModal', { vgroupId })) return call('leaveConvo', { vgroupId });
      return undefined;
    case 'delete':
      if (await modals.open('DeleteConvoModal', { vgroupId })) return call('deleteConvo', { vgroupId });
      return undefined;
    default:
      return undefined;
    }
  };

  const startDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    const left = listRef.current?.getBoundingClientRect().left ?? 0;
    const zoom = Number(settings.zoomFactor ?? 1) || 1;
    let last = width;
    const move = (ev: PointerEvent) => {
      last = clampListWidth((ev.clientX - left) / zoom);
      setWidth(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      store(WIDTH_KEY, String(last));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const entry = (item: ConvoListItem, section: string) => {
    const isSilenced = silencing && silenced.has(item.vgroupId);
    return (
      <li key={`${section}-${item.vgroupId}`} className={item.vgroupId === active ? 'active' : ''} data-convo-id={item.vgroupId}>
        <button type="button" className="convo-entry" onClick={() => open(item)}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ item, x: e.clientX, y: e.clientY });
          }}>
          <span className={`avatar${item.typing && !isSilenced && settings.isTypingIndicatorEnabled !== false ? ' typing' : ''}`}>
            {item.convoTitle.slice(0, 1).toUpperCase()}
          </span>
          <span className="title">{item.convoTitle}</span>
          <Badges item={item} silenced={isSilenced} />
        </button>
      </li>
    );
  };

  const sectionView = (s: Section) => {
    const isCollapsed = s.collapsible && collapsed[s.name];
    let shown = s.items;
    if (s.name === 'rooms' && !roomsExpanded) shown = collapsedRooms(s.items, active);
    return (
      <section key={s.name} className={`convo-section section-${s.name}`}>
        <header>
          {s.collapsible ? (
            <button type="button" className="section-toggle" aria-expanded={!isCollapsed}
              onClick={() => setCollapsed((c) => ({ ...c, [s.name]: !c[s.name] }))}>{t(`convoList.${s.name}`)}</button>
          ) : <span>{t(`convoList.${s.name}`)}</span>}
          {s.name === 'unread' ? (
            <button type="button" className="clear-all" onClick={() => clearAllUnreadConvos(channel)}>{t('convoList.clearAll')}</button>
          ) : null}
        </header>
        {isCollapsed ? null : <ul className="convo-list">{shown.map((c) => entry(c, s.name))}</ul>}
        {s.name === 'rooms' && s.items.length > shown.length ? (
          <button type="button" className="show-more" onClick={() => setRoomsExpanded(true)}>{t('convoList.showMore')}</button>
        ) : null}
        {s.name === 'rooms' && roomsExpanded && s.items.length > 5 ? (
          <button type="button" className="show-more" onClick={() => setRoomsExpanded(false)}>{t('convoList.showLess')}</button>
        ) : null}
      </section>
    );
  };

  const menuItems = menu ? entryMenuItems(menu.item, {
    notificationsEnabled: settings.notificationsEnabled !== false,
    oneToOneNotificationsOnly: settings.oneToOneNotificationsOnly === true,
    silencing, markUnread: isFeatureEnabled(features, 'MarkConvoAsUnread'),
    canLeave: menu.item.convoType !== 'dm', canDelete: true,
  }) : [];

  return (
    <div className="convo-list-column" ref={listRef} style={{ width }}>
      <div className="convo-search">
        <input type="search" value={query} placeholder={t('convoList.search')} aria-label={t('convoList.search')}
          onChange={(e) => {
            setQuery(e.target.value);
            if (!e.target.value.trim()) {
              runSearch.cancel();
              setSearched('');
            } else {
              runSearch(e.target.value);
            }
          }} />
        <button type="button" className="sort-mode" onClick={() => {
          const next = sortMode === 'recent' ? 'name' : 'recent';
          setSortMode(next);
          store(SORT_MODE_KEY, next);
        }}>{t(sortMode === 'recent' ? 'convoList.sortRecent' : 'convoList.sortName')}</button>
      </div>
      <div className="convo-sections">
        {searched.trim() ? (
          <ul className="convo-list search-results">
            {results.length === 0 ? <li className="empty">{t('convoList.noResults')}</li> : results.map((c) => entry(c, 'search'))}
          </ul>
        ) : sections.map(sectionView)}
      </div>
      <div className="convo-list-divider" role="separator" aria-label={t('convoList.resize')} onPointerDown={startDrag} />
      {menu ? (
        <ul className="convo-menu" style={{ left: menu.x, top: menu.y }} onMouseLeave={() => setMenu(undefined)}>
          {menu.sub ? MUTE_CHOICES.map((c) => (
            <li key={c.key}><button type="button" onClick={() => act(menu.item, menu.sub!, c.seconds)}>{t(c.key)}</button></li>
          )) : menuItems.map((action) => (
            <li key={action}><button type="button" onClick={() => {
              if (action === 'mute' || action === 'silence') setMenu({ ...menu, sub: action });
              else act(menu.item, action);
            }}>{t(`convoMenu.${action}`)}</button></li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
