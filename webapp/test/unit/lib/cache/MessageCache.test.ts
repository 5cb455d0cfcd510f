import { describe, expect, it, vi } from 'vitest';
import { MessageCache } from '../../../../src/lib/cache/MessageCache';
import { MessageCaches } from '../../../../src/lib/cache/MessageCaches';
import { msg, msgs } from '../../fixtures';

const ids = (r: { msgId: string }[] | false) => (r === false ? false : r.map((m) => m.msgId));

describe('MessageCache eviction', () => {
  it.each([
    [300, 300],
    [301, 225],
    [400, 225],
  ])('%i messages into an empty cache leave %i', (count, left) => {
    const cache = new MessageCache('c');
    cache.upsertMany(msgs(1, count));
    expect(cache.size).toBe(left);
  });

  it('evicts the least recently accessed messages first', () => {
    const cache = new MessageCache('c', 8);
    cache.upsertMany(msgs(1, 8));
    expect(cache.getRange('m2', 1, 1)).not.toBe(false); // m1..m3 now most recent
    cache.upsertMany([msg(9)]);
    // excess 1 + floor(8 / 4) = 3 evicted: m4, m5, m6
    expect(ids(cache.messages())).toEqual(['m1', 'm2', 'm3', 'm7', 'm8', 'm9']);
  });
});

describe('MessageCache groups and ranges', () => {
  it('a message bridging two groups merges them so a range across the gap hits', () => {
    const cache = new MessageCache('c');
    cache.upsertMany(msgs(1, 5));
    cache.upsertMany(msgs(7, 10));
    expect(cache.getRange('m5', 0, 3)).toBe(false);
    cache.upsertMany([msg(5), msg(6), msg(7)]);
    expect(cache.groupOf('m1')).toBe(cache.groupOf('m10'));
    expect(ids(cache.getRange('m5', 2, 3))).toEqual(['m3', 'm4', 'm5', 'm6', 'm7', 'm8']);
  });

  it('evicting inside a group splits it so a range across the hole misses', () => {
    const cache = new MessageCache('c');
    cache.upsertMany(msgs(1, 10));
    expect(cache.getRange('m3', 2, 4)).not.toBe(false);
    cache.evict('m5');
    expect(cache.groupOf('m4')).not.toBe(cache.groupOf('m6'));
    expect(cache.getRange('m3', 2, 4)).toBe(false);
    expect(ids(cache.getRange('m3', 2, 1))).toEqual(['m1', 'm2', 'm3', 'm4']);
  });

  it.each([
    ['anchor at the oldest: fewer before is a hit', 'm1', 25, 3, ['m1', 'm2', 'm3', 'm4']],
    ['anchor at the newest: fewer after is a hit', 'm10', 2, 25, ['m8', 'm9', 'm10']],
    ['infinite before takes the whole group', 'm4', 'infinite', 1, ['m1', 'm2', 'm3', 'm4', 'm5']],
    ['too few after an anchor that is not the newest misses', 'm8', 0, 5, false],
    ['an uncached anchor misses', 'm42', 1, 1, false],
    ['a single message asked for is a hit', 'm5', 0, 0, ['m5']],
  ] as const)('%s', (_name, anchor, before, after, expected) => {
    const cache = new MessageCache('c');
    cache.upsertMany(msgs(1, 10));
    cache.setBoundaries('m1', anchor === 'm8' ? 'm20' : 'm10');
    expect(ids(cache.getRange(anchor, before, after))).toEqual(expected);
  });

  it('a range that would return one message when more were asked misses', () => {
    const cache = new MessageCache('c');
    cache.upsertMany([msg(1)]);
    cache.setBoundaries('m1', 'm1');
    expect(cache.getRange('m1', 5, 5)).toBe(false);
  });

  it('getFirstUnread skips read and hidden messages', () => {
    const cache = new MessageCache('c');
    cache.upsertMany([msg(1), msg(2, { isRead: false, isHidden: true }), msg(3, { isRead: false })]);
    expect(cache.getFirstUnread()?.msgId).toBe('m3');
  });

  it('subscribers hear insertions and nothing on deletion', () => {
    const cache = new MessageCache('c');
    const cb = vi.fn();
    const unsubscribe = cache.subscribe('m1', cb);
    cache.upsertMany([msg(1)]);
    cache.upsertMany([msg(1, { isRead: false })]);
    cache.delete('m1');
    expect(cb).toHaveBeenCalledTimes(2);
    unsubscribe();
  });
});

describe('MessageCaches', () => {
  it('the 21st conversation drops the least recently used cache', () => {
    const caches = new MessageCaches();
    for (let i = 1; i <= 20; i++) caches.getOrCreate(`c${i}`).upsertMany([msg(i)]);
    caches.getOrCreate('c1').getRange('m1', 0, 0); // c1 is now recent; c2 is the oldest
    caches.getOrCreate('c21');
    expect(caches.count).toBe(20);
    expect(caches.has('c2')).toBe(false);
    expect(caches.has('c1')).toBe(true);
  });

  it('an empty conversation id is logged and still answered', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const caches = new MessageCaches();
    expect(caches.getOrCreate('')).toBeDefined();
    expect(warn).toHaveBeenCalledWith('getMessageCache:: invalid vGroupID');
    warn.mockRestore();
  });
});
