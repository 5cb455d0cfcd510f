import type { MarkJSON, NodeJSON } from './docTypes';

// The markdown dialect the bridge sends: bold "**", italic "_", strike "~~",
// common code and links, "- " bullets, numbered items from the list's start,
// nested list content indented by five blanks, ">" quotes, "#" to "###".

const NESTED_INDENT = '     ';
const MARK_ORDER = ['link', 'bold', 'italic', 'strike', 'code'];
const DELIMS: Record<string, string> = { bold: '**', italic: '_', strike: '~~' };

function escapeText(text: string): string {
  return text.replace(/[\\*_~`[\]]/g, (c) => `\\${c}`);
}

/** Characters that would begin a block at a line start are escaped there. */
function escapeLineStarts(text: string): string {
  return text.replace(/(^|\n)([ \t]*)(#{1,6}(?=\s|$)|>|[-+](?=\s)|\d+(?=[.)]\s))/g, (_m, nl, sp, token) => {
    if (/^\d+$/.test(token)) return `${nl}${sp}${token}\\`;
    return `${nl}${sp}\\${token}`;
  });
}

function codeSpan(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  const fence = '`'.repeat(longest + 1);
  const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${text}${pad}${fence}`;
}

function sortedMarks(marks: MarkJSON[] = []): MarkJSON[] {
  return [...marks].sort((a, b) => MARK_ORDER.indexOf(a.type) - MARK_ORDER.indexOf(b.type));
}

function markKey(m: MarkJSON): string {
  return m.type === 'link' ? `link:${String(m.attrs?.href ?? '')}` : m.type;
}

/** Wraps text in emphasis delimiters, moving blanks at its ends outside them. */
function wrap(text: string, delim: string): string {
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(text)!;
  if (!m[2]) return text;
  return `${m[1]}${delim}${m[2]}${delim}${m[3]}`;
}

function inlineText(node: NodeJSON): string {
  if (node.type === 'text') {
    const marks = node.marks ?? [];
    return marks.some((m) => m.type === 'code') ? codeSpan(node.text ?? '') : escapeText(node.text ?? '');
  }
  if (node.type === 'mention') return `@${String(node.attrs?.label ?? node.attrs?.id ?? '')}`;
  if (node.type === 'hardBreak') return '\n';
  return '';
}

/** Inline content: runs that share a mark are wrapped once. */
function serializeInline(nodes: NodeJSON[] = []): string {
  let out = '';
  let i = 0;
  while (i < nodes.length) {
    const marks = sortedMarks(nodes[i].marks).filter((m) => m.type !== 'code');
    if (marks.length === 0) {
      out += inlineText(nodes[i]);
      i += 1;
      continue;
    }
    const outer = marks[0];
    let j = i;
    while (j < nodes.length && (nodes[j].marks ?? []).some((m) => markKey(m) === markKey(outer))) j += 1;
    const inner = nodes.slice(i, j).map((n) => ({ ...n, marks: (n.marks ?? []).filter((m) => markKey(m) !== markKey(outer)) }));
    const body = serializeInline(inner);
    out += outer.type === 'link' ? `[${body}](${String(outer.attrs?.href ?? '')})` : wrap(body, DELIMS[outer.type] ?? '');
    i = j;
  }
  return out;
}

function indent(text: string, prefix: string, first = prefix): string {
  return text.split('\n').map((line, i) => (i === 0 ? first : prefix) + line).join('\n');
}

function serializeListItem(item: NodeJSON, marker: string): string {
  const blocks = (item.content ?? []).map((b) => serializeBlock(b));
  const [first = '', ...rest] = blocks;
  const head = indent(first, ' '.repeat(marker.length), marker);
  return [head, ...rest.map((b) => indent(b, NESTED_INDENT))].join('\n');
}

function serializeBlock(node: NodeJSON): string {
  switch (node.type) {
  case 'paragraph':
    return escapeLineStarts(serializeInline(node.content));
  case 'heading': {
    const level = Math.min(3, Math.max(1, Number(node.attrs?.level ?? 1)));
    return `${'#'.repeat(level)} ${serializeInline(node.content)}`;
  }
  case 'blockquote':
    return indent(serializeBlocks(node.content), '> ');
  case 'codeBlock': {
    const text = (node.content ?? []).map((c) => c.text ?? '').join('');
    const lang = String(node.attrs?.language ?? '');
    return `\`\`\`${lang}\n${text}\n\`\`\``;
  }
  case 'bulletList':
    return (node.content ?? []).map((item) => serializeListItem(item, '- ')).join('\n');
  case 'orderedList': {
    const start = Number(node.attrs?.start ?? 1);
    return (node.content ?? []).map((item, i) => serializeListItem(item, `${start + i}. `)).join('\n');
  }
  case 'horizontalRule':
    return '---';
  default:
    return serializeInline(node.content);
  }
}

function serializeBlocks(nodes: NodeJSON[] = []): string {
  return nodes.map(serializeBlock).join('\n\n');
}

/** The document as the dialect's markdown text. */
export function serializeMarkdown(doc: NodeJSON): string {
  return serializeBlocks(doc.content).replace(/\n_>/g, '\n>');
}
