import { memo, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { format, isToday, isYesterday } from 'date-fns';
import { isControlMessage, Message, MessageType } from '../../lib/models';
import { SafeMessageText } from './SafeMessageText';
import { countText, pillModels, visiblePillCount } from './reactionText';

export interface RowProps {
  message: Message;
  previous?: Message;
  runIds: string[];
  unreadAbove: boolean;
  locked: boolean;
  highlighted: boolean;
  selfHash: string;
  names: Record<string, string>;
  isDM: boolean;
  watchRead: boolean;
  onUnlock: (msgId: string) => void;
  onOpenLink: (url: string) => void;
  onMenu: (msgId: string, x: number, y: number) => void;
  onReact: (msgId: string, emoji: string, remove: boolean) => Promise<boolean>;
  onMoreReactions?: (msgId: string) => void;
}

function dayLine(ts: number, t: (k: string) => string): string {
  const d = new Date(ts);
  if (isToday(d)) return t('today');
  if (isYesterday(d)) return t('yesterday');
  return format(d, 'PPP');
}

function ReactionPills({ message, selfHash, names, isDM, onReact, onMoreReactions }: Pick<RowProps,
  'message' | 'selfHash' | 'names' | 'isDM' | 'onReact' | 'onMoreReactions'>) {
  const { t } = useTranslation();
  const [pending, setPending] = useState<Record<string, boolean>>({});
  const [width, setWidth] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  const hasReactions = message.reactions.length > 0;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasReactions]);
  const pills = pillModels(message.reactions, selfHash, names, (k, v) => String(t(k, v as never)), isDM);
  if (pills.length === 0) return null;
  const shown = visiblePillCount(pills.length, width, isDM);
  const hidden = pills.length - shown;
  const toggle = (emoji: string, reacted: boolean) => {
    if (pending[emoji] !== undefined) return;
    setPending((p) => ({ ...p, [emoji]: !reacted }));
    onReact(message.msgId, emoji, reacted).finally(() => setPending((p) => {
      const next = { ...p };
      delete next[emoji];
      return next;
    }));
  };
  return (
    <div className="reactions" ref={ref}>
      {pills.slice(0, shown).map((p) => (
        <button key={p.emoji} type="button" title={p.tooltip}
          className={`reaction-pill${p.userReacted ? ' own' : ''}${pending[p.emoji] !== undefined ? ' pending' : ''}`}
          onClick={() => toggle(p.emoji, p.userReacted)}>
          <span>{p.emoji}</span>
          {p.count ? <span className="count">{p.count}</span> : null}
        </button>
      ))}
      {hidden > 0 ? (
        <button type="button" className="reactions-more" title={t('reactions.moreReactions')}
          onClick={() => onMoreReactions?.(message.msgId)}>
          {countText(hidden)} {t('reactions.more')}
        </button>
      ) : null}
    </div>
  );
}

export const MessageRow = memo(function MessageRow(props: RowProps) {
  const { t } = useTranslation();
  const { message: m, previous } = props;
  const control = isControlMessage(m);
  const newDay = !previous || new Date(previous.timeStamp).toDateString() !== new Date(m.timeStamp).toDateString();
  const dateLine = newDay && !(control && !m.text);
  const grouped = !dateLine && previous && previous.senderHash === m.senderHash && !isControlMessage(previous);
  return (
    <div className={`message-row${props.highlighted ? ' highlighted' : ''}`} data-msg-id={m.msgId}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(m.msgId, e.clientX, e.clientY);
      }}>
      {dateLine ? <div className="date-line">{dayLine(m.timeStamp, (k) => String(t(k)))}</div> : null}
      {props.unreadAbove ? <div className="unread-separator">{t('unreadMessages')}</div> : null}
      {control ? (
        <div className="control-message">{m.senderName}{props.runIds.length > 1 ? ` (${props.runIds.length})` : ''}</div>
      ) : (
        <div className="message-body">
          {grouped ? null : <div className="sender">{m.senderName || props.names[m.senderHash] || ''}</div>}
          {props.locked ? (
            <button type="button" className="locked" onClick={() => props.onUnlock(m.msgId)}>{t('locked')}</button>
          ) : m.type === MessageType.Text ? (
            <SafeMessageText text={m.text} onOpenLink={props.onOpenLink} />
          ) : m.type === MessageType.FileShare ? (
            <div className="file">{m.fileName}</div>
          ) : (
            <div className="other" />
          )}
          <ReactionPills message={m} selfHash={props.selfHash} names={props.names} isDM={props.isDM}
            onReact={props.onReact} onMoreReactions={props.onMoreReactions} />
        </div>
      )}
      {props.watchRead ? <div className="read-marker" data-read-id={m.msgId} /> : null}
    </div>
  );
});
