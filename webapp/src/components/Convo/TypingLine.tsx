import { useTranslation } from 'react-i18next';
import type { TypingActivity } from '../../store/slices/uiChat';
import { typingText } from './typingText';

export function TypingLine({ activities }: { activities: TypingActivity[] }) {
  const { t } = useTranslation();
  const plain = (key: string, v?: Record<string, string>) => String(t(key, v)).replace(/<\/?\d+>/g, '');
  const text = typingText(activities, plain);
  return <div className="typing-line">{text ? `${text}...` : '\u00a0'}</div>;
}
