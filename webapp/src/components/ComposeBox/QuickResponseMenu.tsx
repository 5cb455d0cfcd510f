import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { quickResponseForKey } from './quickResponses';

interface Props {
  responses: string[];
  onPick: (text: string) => void;
  onClose: () => void;
}

/** The account's quick responses, numbered from 1; digit keys pick (0 the tenth), Escape closes. */
export function QuickResponseMenu({ responses, onPick, onClose }: Props) {
  const { t } = useTranslation();
  const ref = useRef<HTMLUListElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <ul ref={ref} className="quick-responses" role="menu" tabIndex={-1} aria-label={t('composer.quickResponses')}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onClose();
          return;
        }
        const picked = quickResponseForKey(responses, e.key);
        if (picked !== undefined) {
          e.preventDefault();
          onPick(picked);
        }
      }}>
      {responses.map((text, i) => (
        <li key={`${i}-${text}`} role="menuitem" onMouseDown={(e) => {
          e.preventDefault();
          onPick(text);
        }}><span className="quick-response-number">{i + 1}</span>{text}</li>
      ))}
    </ul>
  );
}
