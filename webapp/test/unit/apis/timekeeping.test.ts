import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  handleSessionExpiry, measureClockSkew, ServerConnectivityTracker,
} from '../../../src/apis/webChannel/subscriptions/timekeeping';
import { LeadingBatcher, TrailingBatcher } from '../../../src/utils/batching';
import { toBridgeSeconds } from '../../../src/apis/webChannel/BridgeAdapter';

describe('clock skew', () => {
  it.each([
    // local before, local after, native clock (µs), skew
    ['no latency, clocks agree', 1_000_000, 1_000_000, 1_000_000_000, 0],
    ['local clock 5 s ahead', 1_005_000, 1_005_000, 1_000_000_000, 5_000],
    ['latency 40 ms counts half', 1_000_000, 1_000_040, 1_000_000_000, 20],
    ['local clock behind', 990_000, 990_010, 1_000_000_000, -10_000 + 5],
  ])('%s', async (_name, before, after, serverMicros, skew) => {
    const times = [before, after];
    const result = await measureClockSkew(async () => serverMicros, () => times.shift()!);
    expect(result).toBe(skew);
  });
});

describe('connectivity', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['reconnect within 30 s never shows noConnection', [false, true], 29_000, ['connecting', 'connected']],
    ['still lost after 30 s shows noConnection', [false, false], 30_000, ['connecting', 'noConnection']],
    ['lost, then the timer finds it back', [false, true], 30_000, ['connecting', 'connected']],
  ])('%s', async (name, answers, advance, statuses) => {
    const seen: string[] = [];
    let connected = answers[0];
    const tracker = new ServerConnectivityTracker(async () => connected, (s) => seen.push(s));
    await tracker.onChanged();
    if (name.startsWith('reconnect')) {
      await vi.advanceTimersByTimeAsync(advance);
      connected = answers[1];
      await tracker.onChanged();
      await vi.advanceTimersByTimeAsync(60_000);
    } else {
      connected = answers[1];
      await vi.advanceTimersByTimeAsync(advance);
    }
    expect(seen).toEqual(statuses);
  });
});

describe('session expiry', () => {
  const effects = () => ({ hideTimeoutItem: vi.fn(), closeExpiringDialog: vi.fn() });

  it.each([
    ['-1 turns the timeout off', -1, 0, true, -1000],
    ['0 turns the timeout off', 0, 5, true, 0],
    ['far away hides the item', 10_000, 0, true, 10_000_000],
    ['within the first warning keeps the item', 1_100, 0, false, 1_100_000],
  ])('%s', (_name, seconds, stored, hidden, storedAfter) => {
    const e = effects();
    const now = 1_000_000; // 1000 s
    expect(handleSessionExpiry(seconds, stored, now, 300, e)).toBe(storedAfter);
    expect(e.hideTimeoutItem).toHaveBeenCalledTimes(hidden ? 1 : 0);
    expect(e.closeExpiringDialog).toHaveBeenCalledTimes(hidden ? 1 : 0);
  });

  it('an unchanged value does nothing', () => {
    const e = effects();
    expect(handleSessionExpiry(-1, -1000, 0, 300, e)).toBe(-1000);
    expect(e.hideTimeoutItem).not.toHaveBeenCalled();
  });
});

describe('batching', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('300 ms batching: the first signal at once, 50 signals in 100 ms give at most 2 batches', () => {
    const batches: number[][] = [];
    const b = new LeadingBatcher<number>(300, (items) => batches.push(items));
    b.push(0);
    expect(batches).toEqual([[0]]);
    for (let i = 1; i < 50; i++) {
      vi.advanceTimersByTime(2);
      b.push(i);
    }
    vi.advanceTimersByTime(300);
    expect(batches.length).toBeLessThanOrEqual(2);
    expect(batches.flat()).toHaveLength(50);
    vi.advanceTimersByTime(1000);
    b.push(99);
    expect(batches[batches.length - 1]).toEqual([99]);
  });

  it('100 ms user batching: a user changed twice within 100 ms is handled in one batch', () => {
    const batches: string[][] = [];
    const b = new TrailingBatcher<string>(100, (items) => batches.push(items));
    b.push('u1');
    vi.advanceTimersByTime(60);
    b.push('u1');
    expect(batches).toEqual([]);
    vi.advanceTimersByTime(40);
    expect(batches).toEqual([['u1', 'u1']]);
  });
});

describe('bridge adapter units', () => {
  it('converts milliseconds to whole seconds only for the keys present', () => {
    expect(toBridgeSeconds({ destructionTime: 90_999, burnOnRead: 1_500, title: 'x' }))
      .toEqual({ destructionTime: 90, burnOnRead: 1, title: 'x' });
    expect(toBridgeSeconds({ title: 'y' })).toEqual({ title: 'y' });
  });
});
