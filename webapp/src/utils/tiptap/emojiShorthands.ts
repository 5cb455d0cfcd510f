import data from '@emoji-mart/data/sets/15/native.json';
import type { NodeJSON } from './docTypes';

interface EmojiData {
  emojis: Record<string, { skins: { native: string }[] }>;
  aliases: Record<string, string>;
}

const HEART = '\u2764\uFE0F';
const SUNGLASSES = '\u{1F60E}';
const ANGUISHED = '\u{1F627}';
const NEUTRAL = '\u{1F610}';
const MONKEY = '\u{1F435}';
const SMILEY = '\u{1F603}';
const SMILE = '\u{1F604}';
const WINK = '\u{1F609}';
const LAUGHING = '\u{1F606}';
const OPEN_MOUTH = '\u{1F62E}';
const ANGRY = '\u{1F620}';
const SLIGHT_SMILE = '\u{1F642}';
const DISAPPOINTED = '\u{1F61E}';
const CONFUSED = '\u{1F615}';
const TONGUE = '\u{1F61B}';
const WINK_TONGUE = '\u{1F61C}';
const KISSING = '\u{1F617}';

/** Typed shorthands and their emoji; both the plain and the escaped kiss are accepted. */
export const SHORTHANDS: ReadonlyMap<string, string> = new Map([
  ['<3', HEART], ['8)', SUNGLASSES], ['D:', ANGUISHED], [':|', NEUTRAL], [':o)', MONKEY],
  ['=)', SMILEY], ['=-)', SMILEY], [':D', SMILE], [':-D', SMILE], [';)', WINK], [';-)', WINK],
  [':>', LAUGHING], [':->', LAUGHING], [':o', OPEN_MOUTH], [':-o', OPEN_MOUTH], ['>:(', ANGRY], ['>:-(', ANGRY],
  [':)', SLIGHT_SMILE], ['(:', SLIGHT_SMILE], [':-)', SLIGHT_SMILE],
  [':(', DISAPPOINTED], ['):', DISAPPOINTED], [':-(', DISAPPOINTED],
  [':/', CONFUSED], [':\\', CONFUSED], [':-/', CONFUSED], [':\\\\', CONFUSED], [':-\\\\', CONFUSED],
  [':p', TONGUE], [':-p', TONGUE], [':P', TONGUE], [':-P', TONGUE], [':-b', TONGUE],
  [';p', WINK_TONGUE], [';-p', WINK_TONGUE], [';b', WINK_TONGUE], [';-b', WINK_TONGUE],
  [':\\*', KISSING], [':-\\*', KISSING], [':*', KISSING], [':-*', KISSING],
]);

const emojiData = data as unknown as EmojiData;

/** The emoji of a short code such as "smile", or undefined. */
export function emojiForCode(code: string): string | undefined {
  const id = emojiData.emojis[code] ? code : emojiData.aliases[code];
  return id ? emojiData.emojis[id]?.skins[0]?.native : undefined;
}

function replacement(word: string): string | undefined {
  const shorthand = SHORTHANDS.get(word);
  if (shorthand) return shorthand;
  const code = /^:([a-z0-9_+-]+):$/i.exec(word);
  return code ? emojiForCode(code[1].toLowerCase()) : undefined;
}

/** Replaces the shorthands of a text that stand between white space or the text's ends. */
export function replaceShorthandsInText(text: string, before = '', after = ''): string {
  const parts = text.split(/(\s+)/);
  return parts.map((part, i) => {
    if (i % 2 === 1 || part === '') return part;
    const leftOk = i > 0 || before === '' || /\s$/.test(before);
    const rightOk = i < parts.length - 1 || after === '' || /^\s/.test(after);
    if (!leftOk || !rightOk) return part;
    return replacement(part) ?? part;
  }).join('');
}

const SKIP_MARKS = new Set(['code', 'link']);

/** The document with shorthands replaced, outside inline code, links and code blocks. */
export function replaceShorthands(doc: NodeJSON): NodeJSON {
  if (doc.type === 'codeBlock') return doc;
  if (!doc.content) return doc;
  const inline = doc.content;
  const textOf = (n?: NodeJSON) => (n ? (n.type === 'text' ? n.text ?? '' : ' ') : '');
  return {
    ...doc,
    content: inline.map((child, i) => {
      if (child.type !== 'text') return replaceShorthands(child);
      if (child.marks?.some((m) => SKIP_MARKS.has(m.type))) return child;
      return { ...child, text: replaceShorthandsInText(child.text ?? '', textOf(inline[i - 1]), textOf(inline[i + 1])) };
    }),
  };
}
