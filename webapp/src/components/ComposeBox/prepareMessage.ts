import type { NodeJSON } from '../../utils/tiptap/docTypes';
import { replaceShorthands } from '../../utils/tiptap/emojiShorthands';
import { serializeMarkdown } from '../../utils/tiptap/serialize';
import { logger } from '../../utils/logger';

export interface OutgoingMention {
  mentionAll: boolean;
  /** UTF-16 positions in the final message text, stop exclusive. */
  start: number;
  stop: number;
  userId: string;
}

export interface PreparedMessage {
  message: string;
  mentions: OutgoingMention[];
}

export interface PrepareContext {
  /** The translated label of the everybody entry. */
  allLabel: string;
  /** A member's user id by the mention's id (the member's idHash). */
  userIdOf: (idHash: string) => string | undefined;
}

const FULL_URL = /^(https?:\/\/)[^\s]+$/i;

function normaliseUrl(text: string): string {
  try {
    return new URL(text).href;
  } catch {
    return text;
  }
}

/** A link whose text is itself a full URL other than its address takes that URL. */
function fixLinkTargets(node: NodeJSON): NodeJSON {
  if (node.type === 'text' && node.marks?.some((m) => m.type === 'link')) {
    const text = node.text ?? '';
    if (!FULL_URL.test(text)) return node;
    return {
      ...node,
      marks: node.marks.map((m) => (m.type === 'link' && m.attrs?.href !== text
        ? { ...m, attrs: { ...m.attrs, href: normaliseUrl(text) } } : m)),
    };
  }
  return node.content ? { ...node, content: node.content.map(fixLinkTargets) } : node;
}

/** Empty paragraphs keep their blank line as a hard break. */
function keepEmptyLines(doc: NodeJSON): NodeJSON {
  return {
    ...doc,
    content: (doc.content ?? []).map((b) => (b.type === 'paragraph' && !(b.content?.length)
      ? { ...b, content: [{ type: 'hardBreak' }] } : b)),
  };
}

function mentionNodes(node: NodeJSON, out: NodeJSON[] = []): NodeJSON[] {
  if (node.type === 'mention') out.push(node);
  node.content?.forEach((c) => mentionNodes(c, out));
  return out;
}

/**
 * Mentions in order of appearance, found in the text the bridge receives, so that
 * they land on the names after shorthands and markdown have been applied.
 */
export function findMentions(message: string, doc: NodeJSON, ctx: PrepareContext): OutgoingMention[] {
  const mentions: OutgoingMention[] = [];
  let from = 0;
  const allLabel = ctx.allLabel.toLowerCase();
  for (const node of mentionNodes(doc)) {
    const id = String(node.attrs?.id ?? '');
    const label = String(node.attrs?.label ?? id);
    const needle = `@${label}`;
    const start = message.indexOf(needle, from);
    if (start < 0) {
      logger.warn('Mention not found in the message');
      continue;
    }
    if (needle.length === 0) continue;
    const stop = start + needle.length;
    from = stop;
    const lowered = id.toLowerCase();
    mentions.push({
      mentionAll: lowered === allLabel || lowered === '@all',
      start,
      stop,
      userId: ctx.userIdOf(id) ?? '',
    });
  }
  return mentions;
}

/** Steps 2 to 4 of sending: transform a copy of the content, serialise it, find the mentions. */
export function prepareMessage(content: NodeJSON, ctx: PrepareContext): PreparedMessage {
  const transformed = fixLinkTargets(keepEmptyLines(replaceShorthands(content)));
  const message = serializeMarkdown(transformed);
  return { message, mentions: findMentions(message, transformed, ctx) };
}
