// How the page shows and limits a conversation's expiry and burn-on-read
// timers. Every value is in milliseconds; 0 means "not set".

export const SECOND_MS = 1000;
export const ONE_YEAR_MS = 365 * 24 * 3600 * SECOND_MS;
export const MIN_EXPIRY_MS = 60 * SECOND_MS;
export const MIN_BURN_ON_READ_MS = 3 * SECOND_MS;

export interface TimerInputs {
  convoExpiry: number;
  convoBurnOnRead: number;
  /** The administrator's maxima. */
  networkMaxExpiry: number;
  networkMaxBurnOnRead: number;
}

function smallerOfSet(a: number, b: number): number {
  if (a > 0 && b > 0) return Math.min(a, b);
  return a > 0 ? a : b;
}

export function shownBurnOnRead(t: TimerInputs): number {
  return smallerOfSet(t.convoBurnOnRead, t.networkMaxBurnOnRead);
}

export function shownExpiry(t: TimerInputs): number {
  return smallerOfSet(t.convoExpiry, t.networkMaxExpiry);
}

export function largestBurnOnRead(t: TimerInputs): number {
  if (t.convoExpiry <= 0 && t.networkMaxBurnOnRead <= 0) return ONE_YEAR_MS;
  return Math.min(smallerOfSet(t.convoExpiry, t.networkMaxBurnOnRead), ONE_YEAR_MS);
}

/** 0 means that burn-on-read may be switched off. */
export function smallestBurnOnRead(t: TimerInputs): number {
  return t.networkMaxBurnOnRead > 0 ? Math.min(MIN_BURN_ON_READ_MS, t.networkMaxBurnOnRead) : 0;
}

export function largestExpiry(t: TimerInputs): number {
  return t.networkMaxExpiry > 0 ? Math.min(t.networkMaxExpiry, ONE_YEAR_MS) : ONE_YEAR_MS;
}

export type TimerKind = 'expiry' | 'burnOnRead';

/** Whether a value the user entered may be set; 0 asks to switch the timer off. */
export function isTimerAllowed(kind: TimerKind, valueMs: number, t: TimerInputs): boolean {
  if (!Number.isFinite(valueMs) || valueMs < 0) return false;
  if (kind === 'expiry') {
    if (valueMs === 0) return t.networkMaxExpiry <= 0;
    return valueMs >= MIN_EXPIRY_MS && valueMs <= largestExpiry(t);
  }
  const smallest = smallestBurnOnRead(t);
  if (valueMs === 0) return smallest === 0;
  return valueMs >= (smallest || MIN_BURN_ON_READ_MS) && valueMs <= largestBurnOnRead(t);
}

export type TimerMenuEntry = { kind: 'off' } | { kind: 'value'; ms: number } | { kind: 'custom' };

/** The entries of a timer menu from the values the environment offers. */
export function timerMenu(kind: TimerKind, offered: number[], t: TimerInputs, allowCustom = true): TimerMenuEntry[] {
  const largest = kind === 'expiry' ? largestExpiry(t) : largestBurnOnRead(t);
  const entries: TimerMenuEntry[] = [];
  if (kind === 'burnOnRead' && smallestBurnOnRead(t) === 0) entries.push({ kind: 'off' });
  for (const ms of offered) {
    if (ms <= 0 || ms > largest) continue;
    if (kind === 'burnOnRead' && t.convoExpiry > 0 && ms > t.convoExpiry) continue;
    entries.push({ kind: 'value', ms });
  }
  if (allowCustom) entries.push({ kind: 'custom' });
  return entries;
}

export const MUTE_CHOICES = [
  { key: 'mute.hour', seconds: 3600 },
  { key: 'mute.hours8', seconds: 28800 },
  { key: 'mute.week', seconds: 604800 },
  { key: 'mute.always', seconds: -1 },
] as const;

/** The "muteExpiration" sent to the native side: -1 for always, else server time in seconds plus the choice. */
export function muteExpiration(choiceSeconds: number, serverNowMs: number): number {
  if (choiceSeconds < 0) return -1;
  return Math.floor(serverNowMs / 1000) + choiceSeconds;
}

const UNITS: [string, number][] = [
  ['years', ONE_YEAR_MS], ['weeks', 7 * 24 * 3600 * SECOND_MS], ['days', 24 * 3600 * SECOND_MS],
  ['hours', 3600 * SECOND_MS], ['minutes', 60 * SECOND_MS], ['seconds', SECOND_MS],
];

/** A duration as its largest whole unit, for texts like "1 hour" or "30 seconds". */
export function durationParts(ms: number): { unit: string; count: number } {
  for (const [unit, size] of UNITS) {
    if (ms >= size && ms % size === 0) return { unit, count: ms / size };
  }
  return { unit: 'seconds', count: Math.round(ms / SECOND_MS) };
}

/**
 * The menu as shown with the conversation's current value selected: a current value the offered list
 * lacks (set elsewhere, or custom) stands among the values in order, so the menu never shows another one.
 */
export function menuWithCurrent(entries: TimerMenuEntry[], currentMs: number): TimerMenuEntry[] {
  if (currentMs <= 0 || entries.some((e) => e.kind === 'value' && e.ms === currentMs)) return entries;
  const out = entries.filter((e) => e.kind !== 'custom');
  const at = out.findIndex((e) => e.kind === 'value' && e.ms > currentMs);
  out.splice(at < 0 ? out.length : at, 0, { kind: 'value', ms: currentMs });
  return entries.some((e) => e.kind === 'custom') ? [...out, { kind: 'custom' }] : out;
}

/** A custom timer entered as a count of a unit, in milliseconds. */
export const CUSTOM_TIMER_UNITS = ['seconds', 'minutes', 'hours', 'days', 'weeks'] as const;
export type CustomTimerUnit = typeof CUSTOM_TIMER_UNITS[number];
const UNIT_MS: Record<CustomTimerUnit, number> = {
  seconds: SECOND_MS, minutes: 60 * SECOND_MS, hours: 3600 * SECOND_MS, days: 24 * 3600 * SECOND_MS, weeks: 7 * 24 * 3600 * SECOND_MS,
};

export function customTimerMs(count: number, unit: CustomTimerUnit): number {
  return Number.isInteger(count) && count > 0 ? count * UNIT_MS[unit] : NaN;
}
