import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { emojiSuggestions, EmojiSuggestion } from './suggestions';

const COMMON = ['👍', '😀', '😂', '❤️', '🎉', '🙂', '😉', '😮', '😢', '🙏', '👀', '✅'];

/** A small picker: common emoji, or those whose short codes match what is typed. */
export function EmojiPicker({ onPick, onClose }: { onPick: (emoji: string) => void; onClose: () => void }) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const found: EmojiSuggestion[] = query.length >= 2 ? emojiSuggestions(query)
    : COMMON.map((native) => ({ code: native, native }));
  return (
    <div className="emoji-picker" role="dialog" aria-label={t('composer.emoji')}>
      {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
      <input autoFocus value={query} onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => { if (e.key === 'Escape') onClose(); }} />
      <div className="emoji-grid">
        {found.map((e) => (
          <button key={`${e.code}-${e.native}`} type="button" title={`:${e.code}:`} onClick={() => onPick(e.native)}>{e.native}</button>
        ))}
      </div>
    </div>
  );
}
