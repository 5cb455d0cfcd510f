import { MouseEvent, useMemo } from 'react';
import { renderMessageMarkdown } from '../../utils/tiptap/markdown';

/** The page's only HTML sink: message markdown after sanitising. */
export function SafeMessageText({ text, onOpenLink }: { text: string; onOpenLink: (url: string) => void }) {
  const html = useMemo(() => renderMessageMarkdown(text), [text]);
  const onClick = (e: MouseEvent) => {
    const link = (e.target as HTMLElement).closest('a');
    if (!link) return;
    e.preventDefault();
    const href = link.getAttribute('href');
    if (href) onOpenLink(href);
  };
  // eslint-disable-next-line react/no-danger -- sanitised by renderMessageMarkdown
  return <div className="message-text" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
}
