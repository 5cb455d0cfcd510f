import type { NodeJSON } from './docTypes';

export const MAX_MESSAGE_TEXT_IN_BYTES = 4096;
export const NEW_LINE_HINT_DISPLAY_THRESHOLD_IN_CHARS = 3;

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

export function exceedsByteLimit(text: string, limit = MAX_MESSAGE_TEXT_IN_BYTES): boolean {
  // Every UTF-16 unit is at most 3 bytes, so short texts need no encoding.
  if (text.length * 3 <= limit) return false;
  return utf8Length(text) > limit;
}

/** The document's plain text: blocks on their own lines, every leaf node (mention, break) one blank. */
export function plainTextOf(node: NodeJSON): string {
  if (node.type === 'text') return node.text ?? '';
  if (!node.content) return node.type === 'doc' || node.type === 'paragraph' ? '' : ' ';
  const inlineParent = node.content.every((c) => c.type === 'text' || !c.content);
  return node.content.map(plainTextOf).join(inlineParent ? '' : '\n');
}
