import type { NodeJSON } from './docTypes';
import { MAX_MESSAGE_TEXT_IN_BYTES } from './byteLimit';

/**
 * Clipboard text as unformatted paragraphs, one per line, with markdown characters kept as typed;
 * nothing when the text is longer than a message may be.
 */
export function plainPasteContent(text: string): NodeJSON[] | undefined {
  if (text.length > MAX_MESSAGE_TEXT_IN_BYTES) return undefined;
  return text.replace(/\r\n?/g, '\n').split('\n').map((line) => (line
    ? { type: 'paragraph', content: [{ type: 'text', text: line }] }
    : { type: 'paragraph' }));
}
