import { Editor, Extension, type AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import Heading from '@tiptap/extension-heading';
import { BulletList, OrderedList } from '@tiptap/extension-list';
import Strike from '@tiptap/extension-strike';
import Code from '@tiptap/extension-code';
import Mention, { type MentionOptions } from '@tiptap/extension-mention';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Markdown } from 'tiptap-markdown';
import { exceedsByteLimit } from './byteLimit';

/** The text the byte limit measures: blocks on lines, every leaf node one blank. */
export function limitText(doc: PMNode): string {
  return doc.textBetween(0, doc.content.size, '\n', () => ' ');
}

/** Refuses every change that would take the text past the byte limit. */
export const ByteLimit = Extension.create<{ onRefused?: () => void }>({
  name: 'byteLimit',
  addOptions() {
    return { onRefused: undefined };
  },
  addProseMirrorPlugins() {
    const { onRefused } = this.options;
    return [new Plugin({
      key: new PluginKey('byteLimit'),
      filterTransaction: (tr) => {
        if (!tr.docChanged) return true;
        if (!exceedsByteLimit(limitText(tr.doc))) return true;
        onRefused?.();
        return false;
      },
    })];
  },
});

/** Pasted line feeds start new paragraphs (markdown would join single ones); code fences keep theirs. */
export function pastedLinesAsParagraphs(text: string): string {
  let inFence = false;
  return text.replace(/\r\n?/g, '\n').split('\n').map((line, i, all) => {
    if (/^\s*```/.test(line)) inFence = !inFence;
    const next = all[i + 1];
    if (next === undefined) return line;
    const fenceAhead = /^\s*```/.test(next) && !inFence;
    return inFence || fenceAhead || line === '' || next === '' ? `${line}\n` : `${line}\n\n`;
  }).join('');
}

export const PasteLines = Extension.create({
  name: 'pasteLines',
  addProseMirrorPlugins() {
    return [new Plugin({
      key: new PluginKey('pasteLines'),
      props: { transformPastedText: (text) => pastedLinesAsParagraphs(text) },
    })];
  },
});

/** Shift, Ctrl or Alt with Enter: leave or split the block the way the composer wants. */
export function alternateEnter(editor: Editor): boolean {
  const { state } = editor;
  const { $from, empty } = state.selection;
  if (!empty) return editor.commands.splitBlock();
  const parent = $from.parent;
  const before = parent.textBetween(0, $from.parentOffset, '\n', ' ');
  if (parent.type.name === 'codeBlock') {
    if (before.endsWith('```')) {
      return editor.chain().deleteRange({ from: $from.pos - 3, to: $from.pos }).exitCode().run();
    }
    if (before.endsWith('\n\n')) {
      return editor.chain().deleteRange({ from: $from.pos - 2, to: $from.pos }).exitCode().run();
    }
    return editor.commands.command(({ tr }) => {
      tr.insertText('\n');
      return true;
    });
  }
  const inList = editor.isActive('listItem');
  if (inList && parent.textContent.length > 0) return editor.commands.splitListItem('listItem');
  if (parent.type.name === 'heading') return editor.commands.splitBlock();
  if (parent.textContent.length === 0 && (inList || editor.isActive('blockquote'))) {
    return inList ? editor.commands.liftListItem('listItem') : editor.commands.lift('blockquote');
  }
  return editor.commands.splitBlock();
}

export interface ComposerKeyOptions {
  simple: boolean;
  onEnter?: () => boolean;
}

export const ComposerKeys = Extension.create<ComposerKeyOptions>({
  name: 'composerKeys',
  priority: 1000,
  addOptions() {
    return { simple: false, onEnter: undefined };
  },
  addKeyboardShortcuts() {
    const alt = () => alternateEnter(this.editor);
    return {
      Enter: () => {
        if (this.options.simple) return alternateEnter(this.editor);
        return this.options.onEnter ? this.options.onEnter() : true;
      },
      'Shift-Enter': alt,
      'Mod-Enter': alt,
      'Alt-Enter': alt,
      'Mod-i': () => this.editor.commands.toggleItalic(),
    };
  },
});

// Headings and lists come without shortcuts; strike and code take the composer's keys.
const PlainHeading = Heading.extend({ addKeyboardShortcuts: () => ({}) }).configure({ levels: [1, 2, 3] });
const PlainBulletList = BulletList.extend({ addKeyboardShortcuts: () => ({}) });
const PlainOrderedList = OrderedList.extend({ addKeyboardShortcuts: () => ({}) });
const ComposerStrike = Strike.extend({
  addKeyboardShortcuts() {
    return { 'Mod-Shift-x': () => this.editor.commands.toggleStrike() };
  },
});
const ComposerCode = Code.extend({
  addKeyboardShortcuts() {
    return { 'Mod-Shift-i': () => this.editor.commands.toggleCode() };
  },
});

export interface ComposerExtensionOptions {
  simple?: boolean;
  placeholder?: string;
  onEnter?: () => boolean;
  onLimitRefused?: () => void;
  mention?: Partial<MentionOptions>;
}

/** The composer's extension set; the hidden editor of the send pipeline uses the same. */
export function composerExtensions(o: ComposerExtensionOptions = {}): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: false, bulletList: false, orderedList: false, strike: false, code: false,
      horizontalRule: false, underline: false, trailingNode: false,
      link: { openOnClick: false, autolink: true, linkOnPaste: true, defaultProtocol: 'https' },
    }),
    PlainHeading, PlainBulletList, PlainOrderedList, ComposerStrike, ComposerCode,
    Mention.configure({
      HTMLAttributes: { class: 'mention' },
      renderText: ({ node }) => `@${String(node.attrs.label ?? node.attrs.id ?? '')}`,
      ...o.mention,
    }),
    Markdown.configure({ html: false, linkify: true, breaks: false, transformPastedText: true, tightLists: true }),
    PasteLines,
    ByteLimit.configure({ onRefused: o.onLimitRefused }),
    ComposerKeys.configure({ simple: Boolean(o.simple), onEnter: o.onEnter }),
  ];
}
