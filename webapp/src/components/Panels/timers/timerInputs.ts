import type { Convo } from '../../../lib/models';
import type { TimerInputs } from '../../../utils/convoTimers';

/** The timer rules' inputs from a conversation (absent counts 0) and the administrator's settings. */
export function timerInputs(convo: Convo | undefined, settings: Record<string, unknown>): TimerInputs {
  return {
    convoExpiry: convo?.expiry ?? 0,
    convoBurnOnRead: convo?.burnOnRead ?? 0,
    networkMaxExpiry: Number(settings.maxMessageTtl ?? 0) || 0,
    networkMaxBurnOnRead: Number(settings.maxMessageBOR ?? 0) || 0,
  };
}

export function offeredTimers(settings: Record<string, unknown>, kind: 'expiry' | 'burnOnRead'): number[] {
  const list = settings[kind === 'expiry' ? 'availableEnvelopeTTL' : 'availableEnvelopeBOR'];
  return Array.isArray(list) ? list.filter((v): v is number => typeof v === 'number') : [];
}
