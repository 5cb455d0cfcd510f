import { describe, expect, it, vi } from 'vitest';
import { MessageCaches } from '../../../src/lib/cache/MessageCaches';
import type { Message, MessagePage } from '../../../src/lib/models';
import { createStore } from '../../../src/store/store';
import { fetchActiveConvoMessages, handleMessageUpsert } from '../../../src/store/thunks/messages';
import { uiChatActions } from '../../../src/store/slices/uiChat';

function message(id: string, t: number, p: Partial<Message> = {}): Message {
  return { msgId: id, vGroupID: 'c1', timeStamp: t, timeStampMicros: t * 1000, isRead: true, isHidden: false,
    unacknowledgedSendError: false, type: 1000, text: id, reactions: [] } as unknown as Message & typeof p;
}

function setup(pages: Record<string, MessagePage>, boundary = { newestId: 'm3', oldestId: 'm1' }) {
  const bridgeCalls: [string, unknown][] = [];
  const bridge = {
    call: vi.fn(async (method: string, arg?: unknown) => {
      bridgeCalls.push([method, arg]);
      if (method === 'getBoundaryIds') return { oldestUnreadId: '', oldestUnreadMentionId: '', newestUnackErrorId: '', ...boundary };
      if (method === 'clearMessageTempId') return { serverMessageId: 'srv' };
      return true;
    }),
  };
  const fetchCalls: unknown[][] = [];
  const fetch = {
    call: vi.fn(async (name: string, ...args: unknown[]) => {
      fetchCalls.push([name, ...args]);
      const page = pages[String(args[1])];
      if (!page) throw new Error('not found');
      return page;
    }),
  };
  const caches = new MessageCaches<Message>();
  const store = createStore({ channel: { bridge } as never, fetch: fetch as never, caches });
  return { store, caches, bridgeCalls, fetchCalls };
}

describe('temporary ids', () => {
  it('temporary id then server id clears the temporary entry on both sides', async () => {
    const sent = message('tmp-1', 3000);
    const confirmed = message('srv-1', 3000);
    const { store, caches, bridgeCalls } = setup({
      'tmp-1': { messages: [message('m2', 2000), sent], hasMoreBefore: true, hasMoreAfter: false },
      'srv-1': { messages: [message('m2', 2000), confirmed], hasMoreBefore: true, hasMoreAfter: false },
    });
    store.dispatch(uiChatActions.activeConvoSet('c1'));
    await store.dispatch(handleMessageUpsert([{ vgroupId: 'c1', tempMessageId: 'tmp-1', messageId: '' }]));
    expect(caches.getOrCreate('c1').has('tmp-1')).toBe(true);
    expect(bridgeCalls.some(([m]) => m === 'clearMessageTempId')).toBe(false);

    await store.dispatch(handleMessageUpsert([{ vgroupId: 'c1', tempMessageId: 'tmp-1', messageId: 'srv-1' }]));
    expect(bridgeCalls).toContainEqual(['clearMessageTempId', { vgroupId: 'c1', tempMessageId: 'tmp-1' }]);
    expect(caches.getOrCreate('c1').has('tmp-1')).toBe(false);
    expect(caches.getOrCreate('c1').has('srv-1')).toBe(true);
    expect(store.getState().convos.meta.c1.newestId).toBe('srv-1');
  });

  it('a failed fetch in a batch is skipped and the rest goes on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { caches } = setup({});
    const ok = setup({ good: { messages: [message('good', 5)], hasMoreBefore: true, hasMoreAfter: true } });
    await ok.store.dispatch(handleMessageUpsert([
      { vgroupId: 'c1', tempMessageId: '', messageId: 'missing' },
      { vgroupId: 'c1', tempMessageId: '', messageId: 'good' },
    ]));
    expect(ok.caches.getOrCreate('c1').has('good')).toBe(true);
    expect(warn).toHaveBeenCalledWith('handleMessageUpsert: Failed to fetch message', expect.any(String));
    expect(caches.count).toBe(0);
    warn.mockRestore();
  });
});

describe('loading around an anchor', () => {
  it('a cached range answers without a fetch; a miss fetches 25/25', async () => {
    const all = Array.from({ length: 3 }, (_, i) => message(`m${i + 1}`, (i + 1) * 1000));
    const { store, caches, fetchCalls } = setup({ m3: { messages: all, hasMoreBefore: false, hasMoreAfter: false } });
    store.dispatch(uiChatActions.activeConvoSet('c1'));
    await store.dispatch(fetchActiveConvoMessages('c1', 'unread'));
    expect(fetchCalls).toEqual([['getPaginatedMessages', 'c1', 'm3', 25, 25]]);
    expect(store.getState().convos.messages.c1.messages.map((m) => m.msgId)).toEqual(['m1', 'm2', 'm3']);
    expect(caches.getOrCreate('c1').size).toBe(3);
    await store.dispatch(fetchActiveConvoMessages('c1', 'newest'));
    expect(fetchCalls).toHaveLength(1);
  });
});
