// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Editor } from '@tiptap/core';
import { composerExtensions } from '../../../../src/utils/tiptap/extensions';
import { serializeMarkdown } from '../../../../src/utils/tiptap/serialize';
import type { NodeJSON } from '../../../../src/utils/tiptap/docTypes';

let editor: Editor | undefined;
afterEach(() => editor?.destroy());

function parse(markdown: string): NodeJSON {
  editor?.destroy();
  editor = new Editor({ extensions: composerExtensions(), content: markdown });
  return editor.getJSON() as NodeJSON;
}

const text = (t: string, marks: string[] = []) => ({ type: 'text', text: t, ...(marks.length ? { marks: marks.map((type) => ({ type })) } : {}) });
const p = (...content: NodeJSON[]) => ({ type: 'paragraph', content });
const doc = (...content: NodeJSON[]) => ({ type: 'doc', content });

describe('markdown dialect, both ways', () => {
  // Markdown that the dialect writes back exactly as it reads it.
  it.each([
    ['bold', '**hi** there'],
    ['italic', '_hi_ there'],
    ['strike', '~~gone~~'],
    ['inline code', 'use `a*b` here'],
    ['code block', '```\nlet a = 1;\n\nb()\n```'],
    ['quote', '> quoted _text_'],
    ['bullet list', '- one\n- two'],
    ['ordered list from 3', '3. three\n4. four'],
    ['nested list', '- one\n     - inner\n- two'],
    ['link', 'see [the site](https://example.com) now'],
    ['escaped markdown characters', 'a \\*star\\* and \\_under\\_ and \\~ and \\[x\\]'],
    ['heading', '## Title'],
    ['two paragraphs', 'first\n\nsecond'],
    ['bold inside italic', '_very **bold** text_'],
  ])('%s', (_n, markdown) => {
    expect(serializeMarkdown(parse(markdown))).toBe(markdown);
  });

  it.each([
    ['"*" and "__" forms read as italic and bold', '*a* __b__', '_a_ **b**'],
    ['a single line feed is no break', 'one\ntwo', 'one two'],
    ['automatic links', 'go to https://example.com', 'go to [https://example.com](https://example.com)'],
    ['raw HTML stays text', '<b>x</b>', '<b>x</b>'],
    ['"*" list markers are written as "-"', '* a\n* b', '- a\n- b'],
  ])('%s', (_n, markdown, expected) => {
    expect(serializeMarkdown(parse(markdown))).toBe(expected);
  });

  it.each([
    ['blanks move outside emphasis', doc(p(text('a'), text(' b ', ['italic']), text('c'))), 'a _b_ c'],
    ['line-start characters are escaped', doc(p(text('# not a heading')), p(text('- no list')), p(text('1. no list'))),
      '\\# not a heading\n\n\\- no list\n\n1\\. no list'],
    ['hard breaks are line feeds', doc(p(text('a'), { type: 'hardBreak' }, text('b'))), 'a\nb'],
    ['mentions are "@" and the label', doc(p(text('hi '), { type: 'mention', attrs: { id: 'u1', label: 'ann' } })), 'hi @ann'],
    ['code with backticks', doc(p(text('a`b', ['code']))), '``a`b``'],
  ])('%s', (_n, json, expected) => {
    expect(serializeMarkdown(json as NodeJSON)).toBe(expected);
  });
});
