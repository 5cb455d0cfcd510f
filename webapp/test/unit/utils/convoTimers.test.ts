import { describe, expect, it } from 'vitest';
import {
  durationParts, isTimerAllowed, largestBurnOnRead, largestExpiry, muteExpiration, MUTE_CHOICES, ONE_YEAR_MS,
  shownBurnOnRead, shownExpiry, smallestBurnOnRead, timerMenu, TimerInputs, menuWithCurrent, customTimerMs,
} from '../../../src/utils/convoTimers';

const S = 1000;
const none: TimerInputs = { convoExpiry: 0, convoBurnOnRead: 0, networkMaxExpiry: 0, networkMaxBurnOnRead: 0 };

describe('shown timers', () => {
  it.each([
    ['network 10 s caps the conversation\'s 30 s', { convoBurnOnRead: 30 * S, networkMaxBurnOnRead: 10 * S }, 10 * S],
    ['conversation below the network maximum', { convoBurnOnRead: 5 * S, networkMaxBurnOnRead: 10 * S }, 5 * S],
    ['network maximum alone', { networkMaxBurnOnRead: 10 * S }, 10 * S],
    ['conversation alone', { convoBurnOnRead: 30 * S }, 30 * S],
    ['neither', {}, 0],
  ])('burn-on-read: %s', (_n, over, expected) => {
    expect(shownBurnOnRead({ ...none, ...over })).toBe(expected);
  });

  it.each([
    [{ convoExpiry: 3600 * S, networkMaxExpiry: 60 * S }, 60 * S],
    [{ convoExpiry: 60 * S, networkMaxExpiry: 3600 * S }, 60 * S],
    [{ convoExpiry: 0, networkMaxExpiry: 3600 * S }, 3600 * S],
    [{ convoExpiry: 120 * S }, 120 * S],
  ])('expiry %o shows %d', (over, expected) => {
    expect(shownExpiry({ ...none, ...over })).toBe(expected);
  });
});

describe('timer limits', () => {
  it('a network maximum of 10 s hides "Off" and offers nothing above 10 s', () => {
    const t = { ...none, convoBurnOnRead: 30 * S, networkMaxBurnOnRead: 10 * S };
    expect(smallestBurnOnRead(t)).toBe(3 * S);
    const menu = timerMenu('burnOnRead', [5 * S, 10 * S, 30 * S, 60 * S], t);
    expect(menu).toEqual([{ kind: 'value', ms: 5 * S }, { kind: 'value', ms: 10 * S }, { kind: 'custom' }]);
    expect(isTimerAllowed('burnOnRead', 0, t)).toBe(false);
  });

  it('without a network maximum "Off" comes first and one year is the ceiling', () => {
    expect(timerMenu('burnOnRead', [5 * S], none)[0]).toEqual({ kind: 'off' });
    expect(largestBurnOnRead(none)).toBe(ONE_YEAR_MS);
    expect(largestExpiry(none)).toBe(ONE_YEAR_MS);
  });

  it('burn-on-read never exceeds the conversation\'s expiry', () => {
    const t = { ...none, convoExpiry: 60 * S };
    expect(largestBurnOnRead(t)).toBe(60 * S);
    expect(timerMenu('burnOnRead', [30 * S, 60 * S, 3600 * S], t, false))
      .toEqual([{ kind: 'off' }, { kind: 'value', ms: 30 * S }, { kind: 'value', ms: 60 * S }]);
  });

  it.each([
    ['expiry', 59 * S, none, false],
    ['expiry', 60 * S, none, true],
    ['expiry', ONE_YEAR_MS, none, true],
    ['expiry', ONE_YEAR_MS + S, none, false],
    ['expiry', 2 * 3600 * S, { ...none, networkMaxExpiry: 3600 * S }, false],
    ['expiry', 0, { ...none, networkMaxExpiry: 3600 * S }, false],
    ['burnOnRead', 2 * S, none, false],
    ['burnOnRead', 3 * S, none, true],
    ['burnOnRead', 0, none, true],
    ['burnOnRead', ONE_YEAR_MS + S, none, false],
    ['burnOnRead', -5, none, false],
  ] as const)('%s of %d ms allowed: %s', (kind, value, t, expected) => {
    expect(isTimerAllowed(kind, value, t)).toBe(expected);
  });
});

describe('mute choices', () => {
  it('"8 hours" at server time T sends T + 28800 and "Always" sends -1', () => {
    const serverNowMs = 1_700_000_000_500;
    const eight = MUTE_CHOICES.find((c) => c.key === 'mute.hours8')!;
    expect(muteExpiration(eight.seconds, serverNowMs)).toBe(1_700_000_000 + 28800);
    expect(muteExpiration(-1, serverNowMs)).toBe(-1);
    expect(MUTE_CHOICES.map((c) => c.seconds)).toEqual([3600, 28800, 604800, -1]);
  });

  it.each([[3600 * S, 'hours', 1], [30 * S, 'seconds', 30], [7 * 86400 * S, 'weeks', 1], [90 * S, 'seconds', 90]])(
    'duration %d is %s x%d', (ms, unit, count) => {
      expect(durationParts(ms)).toEqual({ unit, count });
    });
});

describe('menu with the current value', () => {
  const menu = timerMenu('burnOnRead', [5 * S, 60 * S], none);
  it.each([
    ['an offered value is not repeated', 5 * S, ['off', 5 * S, 60 * S, 'custom']],
    ['a value set elsewhere stands in order before "Custom"', 30 * S, ['off', 5 * S, 30 * S, 60 * S, 'custom']],
    ['a value above every offered one goes last before "Custom"', 120 * S, ['off', 5 * S, 60 * S, 120 * S, 'custom']],
    ['no value adds nothing', 0, ['off', 5 * S, 60 * S, 'custom']],
  ])('%s', (_n, current, expected) => {
    expect(menuWithCurrent(menu, current).map((e) => (e.kind === 'value' ? e.ms : e.kind))).toEqual(expected);
  });
});

describe('custom timer', () => {
  it.each([
    [90, 'seconds', 90 * S],
    [2, 'weeks', 14 * 24 * 3600 * S],
    [0, 'hours', NaN],
    [1.5, 'hours', NaN],
    [-3, 'minutes', NaN],
  ] as const)('%s %s is %s ms', (count, unit, ms) => {
    expect(customTimerMs(count, unit)).toBe(ms);
  });
});
