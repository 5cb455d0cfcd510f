import type { TypingActivity } from '../../store/slices/uiChat';

export interface TypingLine {
  key: string;
  values: Record<string, string>;
}

type T = (key: string, values?: Record<string, string>) => string;

function part(names: string[], activity: string, t: T): string {
  if (names.length === 1) return t('typing.one', { name: names[0], activity });
  return t('typing.two', { name1: names[0], name2: names[1], activity });
}

/** The typing line's text for a conversation's activities (without the "..." ending). */
export function typingText(activities: TypingActivity[], t: T): string {
  const sorted = [...activities].sort((a, b) => a.name.localeCompare(b.name) || a.activity.localeCompare(b.activity));
  const typing = sorted.filter((a) => a.activity === 'typing').map((a) => a.name);
  const voice = sorted.filter((a) => a.activity === 'voice').map((a) => a.name);
  if (sorted.length === 0) return '';
  if (typing.length > 0 && voice.length > 0 && sorted.length >= 3) {
    return t('typing.several', { activity: t('typing.composing') });
  }
  if (voice.length >= 3) return t('typing.several', { activity: t('typing.recording') });
  if (typing.length >= 3) return t('typing.several', { activity: t('typing.typing') });
  const texts: string[] = [];
  if (typing.length > 0) texts.push(part(typing, t('typing.typing'), t));
  if (voice.length > 0) texts.push(part(voice, t('typing.recording'), t));
  return texts.join(` ${t('typing.and')} `);
}
