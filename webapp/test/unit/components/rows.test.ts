// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { displayRows, estimateRowHeight, badgeText } from '../../../src/components/Convo/rows';
import { typingText } from '../../../src/components/Convo/typingText';
import { countText, pillModels, reactionTooltip } from '../../../src/components/Convo/reactionText';
import { messageMenuItems, MenuContext } from '../../../src/components/Convo/messageMenu';
import { renderMessageMarkdown } from '../../../src/utils/tiptap/markdown';
import { plainT } from '../../../src/i18n/i18n';
import { Message, MessageType, OutboxStatus } from '../../../src/lib/models';

let n = 0;
function m(p: Partial<Message>): Message {
  n += 1;
  return {
    msgId: `m${n}`, vGroupID: 'c', type: MessageType.Text, senderHash: 'a', senderName: 'A', timeStamp: n * 1000,
    timeStampMicros: n * 1_000_000, isRead: true, isHidden: false, unacknowledgedSendError: false, outbox: false,
    outboxStatus: OutboxStatus.Unknown, burnOnRead: 0, text: '', hasTable: false, linkPreviews: 0, inReplyTo: '',
    forwarded: false, isFileCaption: false, fileName: '', fileMime: '', fileComment: '', reactions: [],
    settingsChanges: [], membersChanged: false, ...p,
  };
}
const members = (sender = 'a') => m({ type: MessageType.ModifyRoomMembers, senderHash: sender });
const settings = (changes: number[], sender = 'a') => m({ type: MessageType.ModifyRoomParams, senderHash: sender, settingsChanges: changes });

describe('control-run folding', () => {
  it.each([
    ['five member changes by one sender fold into one row', () => [members(), members(), members(), members(), members()], [5]],
    ['a change of sender breaks the run', () => [members('a'), members('a'), members('b')], [2, 1]],
    ['a vault change never folds', () => [settings([6]), settings([6]), settings([2])], [1, 1, 1]],
    ['settings runs fold apart from moderator runs', () => [settings([2]), settings([3]), settings([5]), settings([5])], [2, 2]],
    ['a text message breaks the run', () => [members(), m({}), members()], [1, 1, 1]],
    ['hidden messages are not rows', () => [m({ isHidden: true }), m({})], [1]],
  ])('%s', (_name, make, runs) => {
    const list = make();
    const rows = displayRows(list);
    expect(rows.map((r) => r.runIds.length)).toEqual(runs);
    if (runs.length === 1 && runs[0] === 5) {
      expect(rows[0].message.msgId).toBe(list[4].msgId);
      expect(rows[0].runIds).toEqual(list.map((x) => x.msgId));
    }
  });
});

describe('height estimates', () => {
  it.each([
    ['control message', { type: MessageType.ModifyRoomMembers }, 18],
    ['one short line', { text: 'hi' }, 71],
    ['two lines', { text: 'a\nb' }, 92],
    ['a line wrapping once (152 chars)', { text: 'x'.repeat(152) }, 92],
    ['a reply with a link preview', { text: 'x', inReplyTo: 'm0', linkPreviews: 1 }, 21 + 52 + 80 + 50],
    ['a file', { type: MessageType.FileShare }, 100],
  ] as [string, Partial<Message>, number][])('%s', (_name, p, h) => {
    expect(estimateRowHeight(m(p))).toBe(h);
  });
});

describe('typing line', () => {
  const t = plainT;
  it.each([
    ['one typing', [['Ann', 'typing']], 'Ann is typing'],
    ['two typing, sorted', [['Bob', 'typing'], ['Ann', 'typing']], 'Ann and Bob are typing'],
    ['two typing and one recording', [['Ann', 'typing'], ['Bob', 'typing'], ['Cy', 'voice']], 'Several people are composing messages'],
    ['three recording', [['A', 'voice'], ['B', 'voice'], ['C', 'voice']], 'Several people are recording audio'],
    ['three typing', [['A', 'typing'], ['B', 'typing'], ['C', 'typing']], 'Several people are typing'],
    ['one of each', [['Ann', 'typing'], ['Bob', 'voice']], 'Ann is typing and Bob is recording audio'],
    ['nobody', [], ''],
  ])('%s', (_name, acts, text) => {
    const activities = (acts as [string, 'typing' | 'voice'][]).map(([name, activity]) => ({ name, activity }));
    expect(typingText(activities, t)).toBe(text);
  });
});

describe('reactions', () => {
  const names: Record<string, string> = {};
  const ids = Array.from({ length: 120 }, (_, i) => {
    names[`u${i}`] = `User ${String(i).padStart(3, '0')}`;
    return `u${i}`;
  });

  it.each([[99, '99'], [100, '99+'], [120, '99+'], [0, '0']])('count %i shows %s', (count, text) => {
    expect(countText(count)).toBe(text);
  });

  it('120 reacting users give "99+"; direct messages show no count', () => {
    const r = [{ emoji: '👍', userIds: ids }];
    expect(pillModels(r, 'me', names, plainT, false)[0].count).toBe('99+');
    expect(pillModels(r, 'me', names, plainT, true)[0].count).toBe('');
  });

  it('the tooltip lists You first, 15 sorted names and the rest as a count', () => {
    const tip = reactionTooltip({ emoji: '👍', userIds: ['me', ...ids.slice(0, 20)] }, 'me', names, plainT);
    expect(tip.startsWith('You, User 000, User 001')).toBe(true);
    expect(tip).toContain('User 014');
    expect(tip).not.toContain('User 015');
    expect(tip.endsWith('and 5 others reacted')).toBe(true);
    expect(reactionTooltip({ emoji: 'x', userIds: ['u1', 'u2'] }, 'me', names, plainT)).toBe('User 001 and User 002 reacted');
  });

  it('reacting users without a known name are not counted', () => {
    expect(pillModels([{ emoji: 'x', userIds: ['ghost', 'u1', 'me'] }], 'me', names, plainT, false)[0].count).toBe('2');
  });

  it('badges show 99+ from 100 on', () => {
    expect([badgeText(99), badgeText(100)]).toEqual(['99', '99+']);
  });
});

describe('message menu', () => {
  const ctx: MenuContext = {
    selfHash: 'me', clientSynchronized: true, isRoom: true, canChangeSavedLinks: true, fileManagement: true,
    forwardingEnabled: true, isGuest: false, translationAvailable: true, translationEnabled: true,
    messageInfoApplies: true, hasUnauthorizedMembers: false, openableFile: true,
  };
  it.each([
    ['own text offers edit', { senderHash: 'me' }, false, true],
    ['someone else\'s text does not', { senderHash: 'x' }, false, false],
    ['a link on someone else\'s text does not either', { senderHash: 'x' }, true, false],
    ['a link on own text does', { senderHash: 'me' }, true, true],
    ['forwarded own text does not', { senderHash: 'me', forwarded: true }, true, false],
    ['failed own text does not', { senderHash: 'me', outbox: true, outboxStatus: OutboxStatus.Failed }, false, false],
  ] as [string, Partial<Message>, boolean, boolean][])('%s', (_name, p, onLink, edit) => {
    expect(messageMenuItems(m(p), ctx, onLink).includes('editMessage')).toBe(edit);
  });

  it('lists an incoming text\'s items in order, reply included; a failed own text offers resend, not reply', () => {
    expect(messageMenuItems(m({ senderHash: 'x' }), { ...ctx, translationAvailable: false })).toEqual([
      'starMessage', 'selectAll', 'copyMessage', 'forwardMessage', 'replyToMessage', 'showMessageInfo', 'report', 'delete']);
    const failedOwn = messageMenuItems(m({ senderHash: 'me', outbox: true, outboxStatus: OutboxStatus.Failed }), ctx);
    expect(failedOwn).not.toContain('replyToMessage');
    expect(failedOwn).toContain('resendMessage');
  });

  it('unauthorized members leave only the safe items; sending offers only info', () => {
    expect(messageMenuItems(m({ senderHash: 'x' }), { ...ctx, hasUnauthorizedMembers: true }))
      .toEqual(['selectAll', 'copyMessage', 'showMessageInfo', 'report']);
    expect(messageMenuItems(m({ outbox: true, outboxStatus: OutboxStatus.Sending }), ctx)).toEqual(['showMessageInfo']);
  });
});

describe('message text', () => {
  it.each([
    ['raw HTML shows as text', '<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['script links lose their address', '[x](javascript:alert(1))', '[x](javascript:alert(1))'],
    ['bold and strike', '**b** ~~s~~', '<strong>b</strong> <s>s</s>'],
    ['automatic links', 'see https://example.org', 'href="https://example.org"'],
  ])('%s', (_name, text, contains) => {
    const html = renderMessageMarkdown(text);
    expect(html).toContain(contains);
    expect(html).not.toMatch(/<img|href="javascript/);
  });
});
