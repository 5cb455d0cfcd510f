// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { composerExtensions, pastedLinesAsParagraphs } from '../../../../src/utils/tiptap/extensions';
import { exceedsByteLimit, utf8Length } from '../../../../src/utils/tiptap/byteLimit';
import { replaceShorthandsInText } from '../../../../src/utils/tiptap/emojiShorthands';
import { prepareMessage } from '../../../../src/components/ComposeBox/prepareMessage';
import { TypingReporter } from '../../../../src/components/ComposeBox/TypingReporter';
import { emojiSuggestions, memberSuggestions, mentionsApply } from '../../../../src/components/ComposeBox/suggestions';
import type { NodeJSON } from '../../../../src/utils/tiptap/docTypes';

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

function makeEditor(content: string | NodeJSON = '', options: Parameters<typeof composerExtensions>[0] = {}) {
  editor?.destroy();
  editor = new Editor({ extensions: composerExtensions(options), content });
  return editor;
}

const text = (t: string, marks: string[] = []) => ({ type: 'text', text: t, ...(marks.length ? { marks: marks.map((type) => ({ type })) } : {}) });
const mention = (id: string, label: string) => ({ type: 'mention', attrs: { id, label } });
const doc = (...paragraphs: NodeJSON[][]) => ({ type: 'doc', content: paragraphs.map((content) => ({ type: 'paragraph', content })) });
const ctx = { allLabel: 'All', userIdOf: (id: string) => ({ u1: 'ann@x.io', u2: 'bob@x.io' } as Record<string, string>)[id] };

describe('emoji shorthands', () => {
  it.each([
    [':)', '\u{1F642}'],
    ['hi :)', 'hi \u{1F642}'],
    ['hi :smile:', 'hi \u{1F604}'],
    [':D <3 ;-)', '\u{1F604} \u2764\uFE0F \u{1F609}'],
    [':-* and :\\*', '\u{1F617} and \u{1F617}'],
    ['http://a.io/:)', 'http://a.io/:)'],
    ['x:)', 'x:)'],
    [':)x', ':)x'],
    [':nosuchcode:', ':nosuchcode:'],
  ])('%j becomes %j', (input, output) => {
    expect(replaceShorthandsInText(input)).toBe(output);
  });

  it('leaves inline code, links and code blocks alone and respects neighbouring text nodes', () => {
    const content = { type: 'doc', content: [
      { type: 'paragraph', content: [text('a '), text(':)', ['code']), text(' b'), text(':)', ['bold']), text(' :)')] },
      { type: 'codeBlock', content: [text(':)')] },
    ] };
    expect(prepareMessage(content, ctx).message).toBe('a `:)` b**:)** \u{1F642}\n\n```\n:)\n```');
  });
});

describe('mentions', () => {
  it('land on the names in the final text, after emoji and markdown, in UTF-16 units', () => {
    const content = doc([text('hi', ['bold']), text(' '), mention('u1', 'ann'), text(' \u{1F600} :) '), mention('u2', 'bob')]);
    const { message, mentions } = prepareMessage(content, ctx);
    expect(message).toBe('**hi** @ann \u{1F600} \u{1F642} @bob');
    expect(mentions.map((m) => message.slice(m.start, m.stop))).toEqual(['@ann', '@bob']);
    expect(mentions.map((m) => m.userId)).toEqual(['ann@x.io', 'bob@x.io']);
  });

  it('gives the same member twice two distinct ranges and marks "All"', () => {
    const content = doc([mention('u1', 'ann'), text(' and '), mention('u1', 'ann'), text(' '), mention('all', 'All')]);
    const { message, mentions } = prepareMessage(content, ctx);
    expect(mentions.map((m) => [m.start, m.stop])).toEqual([[0, 4], [9, 13], [14, 18]]);
    expect(mentions.map((m) => m.mentionAll)).toEqual([false, false, true]);
    expect(mentions[2].userId).toBe('');
    expect(message).toBe('@ann and @ann @All');
  });

  it('keeps empty lines and sends a link whose text is a URL to that URL', () => {
    const content = { type: 'doc', content: [
      { type: 'paragraph', content: [text('a')] }, { type: 'paragraph' },
      { type: 'paragraph', content: [{ type: 'text', text: 'https://b.io/x', marks: [{ type: 'link', attrs: { href: 'https://evil.io' } }] }] },
    ] };
    expect(prepareMessage(content, ctx).message).toBe('a\n\n\n\n\n[https://b.io/x](https://b.io/x)');
  });
});

describe('byte limit', () => {
  const ascii = (n: number) => 'a'.repeat(n);
  it.each([
    ['4096 ASCII bytes', ascii(4096), false],
    ['4095 and a two-byte character', `${ascii(4095)}é`, true],
    ['4093 and a four-byte emoji', `${ascii(4093)}\u{1F600}`, true],
    ['4092 and a four-byte emoji', `${ascii(4092)}\u{1F600}`, false],
    ['1366 three-byte characters', '€'.repeat(1366), true],
  ])('%s', (_n, value, exceeds) => {
    expect(exceedsByteLimit(value)).toBe(exceeds);
    expect(utf8Length(value) > 4096).toBe(exceeds);
  });

  it('refuses an edit past the limit and keeps the content; a paste too', () => {
    const refused = vi.fn();
    const e = makeEditor(ascii(4095), { onLimitRefused: refused });
    e.commands.focus('end');
    e.commands.insertContent('é');
    expect(e.getText().length).toBe(4095);
    e.commands.insertContent('b');
    expect(e.getText().length).toBe(4096);
    expect(refused).toHaveBeenCalledTimes(1);
    const small = makeEditor('€'.repeat(1365));
    small.commands.focus('end');
    small.commands.insertContent('€€');
    expect(small.getText().length).toBe(1365);
  });
});

describe('Enter', () => {
  function press(e: Editor, key: string, mods: { shiftKey?: boolean; altKey?: boolean; ctrlKey?: boolean } = {}) {
    e.view.someProp('handleKeyDown', (f) => f(e.view, new KeyboardEvent('keydown', { key, ...mods })));
  }

  it('sends in full mode and splits the paragraph with Shift, Alt or Ctrl', () => {
    const onEnter = vi.fn(() => true);
    const e = makeEditor('hello', { onEnter });
    e.commands.focus('end');
    press(e, 'Enter');
    expect(onEnter).toHaveBeenCalledTimes(1);
    expect(e.getJSON().content).toHaveLength(1);
    for (const mods of [{ shiftKey: true }, { altKey: true }, { ctrlKey: true }]) press(e, 'Enter', mods);
    expect(onEnter).toHaveBeenCalledTimes(1);
    expect(e.getJSON().content!.map((b) => b.type)).toEqual(['paragraph', 'paragraph', 'paragraph', 'paragraph']);
    expect(e.getHTML()).not.toContain('<br');
  });

  it('splits in simple mode without sending', () => {
    const onEnter = vi.fn(() => true);
    const e = makeEditor('hello', { simple: true, onEnter });
    e.commands.focus('end');
    press(e, 'Enter');
    expect(onEnter).not.toHaveBeenCalled();
    expect(e.getJSON().content).toHaveLength(2);
  });

  it('leaves a code block on the third Shift+Enter without the two empty lines', () => {
    const e = makeEditor('```\ncode\n```\n');
    e.commands.setTextSelection(5);
    for (let i = 0; i < 3; i++) press(e, 'Enter', { shiftKey: true });
    const blocks = e.getJSON().content!;
    expect(blocks[0]).toMatchObject({ type: 'codeBlock', content: [{ text: 'code' }] });
    expect(blocks[1].type).toBe('paragraph');
    expect(e.state.selection.$from.parent.type.name).toBe('paragraph');
  });

  it('lifts an empty list item out of the list', () => {
    const e = makeEditor('- one');
    e.commands.focus('end');
    press(e, 'Enter', { shiftKey: true });
    expect(e.getJSON().content![0].content).toHaveLength(2);
    press(e, 'Enter', { shiftKey: true });
    expect(e.getJSON().content!.map((b) => b.type)).toEqual(['bulletList', 'paragraph']);
  });
});

describe('typing reports', () => {
  it('sends at most one per second over a 5 s burst, nothing for a restored draft, edits or an empty box', () => {
    let now = 0;
    const sent: number[] = [];
    const reporter = new TypingReporter(() => sent.push(now), () => now);
    reporter.draftRestored();
    reporter.changed(false, false);
    for (now = 1; now <= 5000; now += 50) reporter.changed(false, false);
    expect(sent).toEqual([1, 1001, 2001, 3001, 4001]);
    now = 7000;
    reporter.changed(true, false);
    reporter.changed(false, true);
    expect(sent).toHaveLength(5);
  });
});

describe('suggestions', () => {
  const members = [
    { idHash: 'u3', name: 'Zed', email: 'zed@x.io' }, { idHash: 'u1', name: 'Ann Lee', email: 'alee@x.io' },
    { idHash: 'me', name: 'Me', isSelf: true }, { idHash: 'b', name: 'Bot', isBot: true },
  ];
  it('lists "All" first, then members by label without bots or oneself; a query filters', () => {
    expect(memberSuggestions(members, '', 'All').map((s) => s.label)).toEqual(['All', 'Ann Lee', 'Zed']);
    expect(memberSuggestions(members, 'alee', 'All').map((s) => s.id)).toEqual(['u1']);
    expect(mentionsApply('dm', 2)).toBe(false);
    expect(mentionsApply('group', 1)).toBe(false);
    expect(mentionsApply('room', 2)).toBe(true);
  });

  it('lists emoji from two characters, at most 50, ":smile" before ":smiley"', () => {
    expect(emojiSuggestions('s')).toEqual([]);
    const codes = emojiSuggestions('smile').map((s) => s.code);
    expect(codes.indexOf('smile')).toBeLessThan(codes.indexOf('smiley'));
    expect(emojiSuggestions('fa').length).toBeLessThanOrEqual(50);
  });
});

describe('paste', () => {
  it.each([
    ['one\ntwo', 'one\n\ntwo'],
    ['one\n\ntwo', 'one\n\ntwo'],
    ['a\n```\nx\ny\n```\nb', 'a\n```\nx\ny\n```\n\nb'],
    ['crlf\r\nline', 'crlf\n\nline'],
  ])('%j is pasted as %j', (input, output) => {
    expect(pastedLinesAsParagraphs(input)).toBe(output);
  });

  it('turns pasted line feeds into paragraphs in the editor', () => {
    const e = makeEditor('');
    // jsdom has no clipboard events; the editor only needs an event to hand to its handlers.
    e.view.pasteText('first\nsecond', new Event('paste') as ClipboardEvent);
    const texts = (e.getJSON() as NodeJSON).content!.filter((b) => b.content).map((b) => b.content![0].text);
    expect(texts).toEqual(['first', 'second']);
  });
});
