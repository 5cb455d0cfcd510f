import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { EditorContent, useEditor } from '@tiptap/react';
import type { Editor } from '@tiptap/core';
import { EditorState } from '@tiptap/pm/state';
import { composerExtensions } from '../../utils/tiptap/extensions';
import { NEW_LINE_HINT_DISPLAY_THRESHOLD_IN_CHARS, MAX_MESSAGE_TEXT_IN_BYTES } from '../../utils/tiptap/byteLimit';
import type { NodeJSON } from '../../utils/tiptap/docTypes';
import { recordMetric } from '../../utils/metrics';
import { logger } from '../../utils/logger';
import { isMac } from '../../utils/shortcuts';
import { normaliseLinkAddress } from '../../utils/tiptap/links';
import { prepareMessage, PreparedMessage } from './prepareMessage';
import {
  ALL_MENTION_ID, botSuggestions, EmojiSuggestion as EmojiItem, MemberLike, memberSuggestions, mentionMode, MentionSuggestion,
} from './suggestions';
import { QuickResponseMenu } from './QuickResponseMenu';
import { plainPasteContent } from '../../utils/tiptap/plainPaste';
import { EmojiSuggestion } from './EmojiSuggestion';
import { EmojiPicker } from './EmojiPicker';
import { bindShortcut } from '../../utils/shortcuts';
import { suggestionRenderer, SuggestionView } from './suggestionRender';

export interface ComposeBoxHandle {
  hasEditor: () => boolean;
  isDestroyed: () => boolean;
  clearContent: () => void;
  clearHistory: () => void;
  setContent: (content: NodeJSON | string, silent?: boolean) => void;
  getJSON: () => NodeJSON;
  focus: (position?: 'start' | 'end') => void;
  isEmpty: () => boolean;
  setPlaceholderText: (text: string) => void;
}

export interface ComposeBoxProps {
  simple?: boolean;
  placeholder: string;
  disabled?: boolean;
  hasStaged?: boolean;
  /** Members offered as mentions; none means no mentions. */
  members?: MemberLike[];
  onSubmit: (prepared: PreparedMessage) => void;
  onChange?: (isEmpty: boolean) => void;
  onPasteTooLarge?: () => void;
  /** A paste without text: the clipboard may hold an image for the staging tray. */
  onPasteImage?: () => void;
  /** Asks for a link's text and address; resolves with nothing when cancelled. */
  askLink?: (text: string, link: string) => Promise<{ text: string; link: string } | undefined>;
  userIdOf?: (idHash: string) => string | undefined;
  /** Opens the native file chooser; no button without it. */
  onChooseFile?: () => void;
  /** Starts sharing the location; no button without it. */
  onShareLocation?: () => void;
  /** The account's quick responses; no button while there are none. */
  quickResponses?: string[];
}

/** The text of the cursor's line before a suggestion's "@" (leaf nodes count as one blank). */
function lineBefore(editor: Editor, query: string): string {
  const { $from } = editor.state.selection;
  const line = $from.parent.textBetween(0, $from.parentOffset, undefined, ' ');
  return line.slice(0, Math.max(0, line.length - query.length - 1));
}

const TOOLBAR_KEY = 'MarkdownControlsVisible';

function SuggestionList<T>({ view, label, className }: { view: SuggestionView<T>; label: (t: T) => string; className: string }) {
  return (
    <ul className={`suggestions ${className}`} role="listbox">
      {view.items.map((item, i) => (
        <li key={`${label(item)}-${i}`} role="option" aria-selected={i === view.selected}
          className={i === view.selected ? 'selected' : ''}
          onMouseDown={(e) => {
            e.preventDefault();
            view.choose(i);
          }}>{label(item)}</li>
      ))}
    </ul>
  );
}

/** The rich-text box: markdown dialect, mentions, emoji, byte limit and the send keys. */
export const ComposeBox = forwardRef<ComposeBoxHandle, ComposeBoxProps>(function ComposeBox(props, ref) {
  const { t } = useTranslation();
  const [placeholder, setPlaceholder] = useState(props.placeholder);
  const [mentionView, setMentionView] = useState<SuggestionView<MentionSuggestion>>();
  const [emojiView, setEmojiView] = useState<SuggestionView<EmojiItem>>();
  const [chars, setChars] = useState(0);
  const [empty, setEmpty] = useState(true);
  const [toolbar, setToolbar] = useState(() => {
    try {
      return window.localStorage.getItem(TOOLBAR_KEY) === 'true';
    } catch {
      return false;
    }
  });
  const [picker, setPicker] = useState(false);
  const [quickOpen, setQuickOpen] = useState(false);
  const suggestionOpen = useRef(false);
  const emojiOpen = useRef(false);
  const propsRef = useRef(props);
  propsRef.current = props;
  const editorRef = useRef<Editor | null>(null);
  useEffect(() => setPlaceholder(props.placeholder), [props.placeholder]);

  const sync = () => {
    const e = editorRef.current;
    if (!e || e.isDestroyed) return;
    setEmpty(e.isEmpty);
    setChars(e.state.doc.textBetween(0, e.state.doc.content.size, '\n', ' ').length);
  };

  const submit = (): boolean => {
    const editor = editorRef.current;
    if (!editor) return true;
    const p = propsRef.current;
    try {
      const prepared = prepareMessage(editor.getJSON() as NodeJSON, {
        allLabel: t('composer.all'), userIdOf: (id) => p.userIdOf?.(id),
      });
      p.onSubmit(prepared);
      editor.commands.clearContent(false);
      sync();
    } catch (e) {
      logger.error('Error parsing or submitting; restoring editor content', e);
    }
    return true;
  };

  const extensions = useMemo(() => [
    ...composerExtensions({
      simple: props.simple,
      onEnter: () => (suggestionOpen.current || emojiOpen.current ? false : submit()),
      mention: {
        suggestion: {
          char: '@',
          // Any character may stand before "@" so that a bot command can; the line decides what opens.
          allowedPrefixes: null,
          allow: ({ state, range }: { state: EditorState; range: { from: number } }) => {
            const $at = state.doc.resolve(range.from);
            return mentionMode($at.parent.textBetween(0, $at.parentOffset, undefined, ' ')) !== undefined;
          },
          items: ({ query, editor: e }: { query: string; editor: Editor }) => {
            const { members } = propsRef.current;
            if (!members) return [];
            const list = mentionMode(lineBefore(e, query)) === 'bots'
              ? botSuggestions(members, query) : memberSuggestions(members, query, t('composer.all'));
            return list.slice(0, 50);
          },
          render: suggestionRenderer<MentionSuggestion>(setMentionView, suggestionOpen),
          command: ({ editor, range, props: item }: { editor: Editor; range: { from: number; to: number }; props: MentionSuggestion }) => {
            editor.chain().focus().insertContentAt(range, [
              { type: 'mention', attrs: { id: item.id, label: item.label } }, { type: 'text', text: ' ' },
            ]).run();
          },
        } as never,
      },
    }),
    EmojiSuggestion.configure({ render: suggestionRenderer<EmojiItem>(setEmojiView, emojiOpen) }),
  // Mentions read the current members when asked, so the editor outlives member changes.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  ], [props.simple]);

  const editor = useEditor({
    extensions,
    editorProps: {
      attributes: { class: 'compose-editor', 'aria-label': props.placeholder, role: 'textbox', 'aria-multiline': 'true' },
      handlePaste: (_view, event) => {
        const text = event.clipboardData?.getData('text/plain') ?? '';
        const html = event.clipboardData?.getData('text/html') ?? '';
        if (!text && !html && propsRef.current.onPasteImage) {
          propsRef.current.onPasteImage();
          return true;
        }
        if (text.length > MAX_MESSAGE_TEXT_IN_BYTES) {
          propsRef.current.onPasteTooLarge?.();
          return true;
        }
        return false;
      },
      handleClickOn: (_view, _pos, _node, _nodePos, event) => Boolean((event.target as HTMLElement).closest('a')),
    },
    editable: !props.disabled,
    onUpdate: ({ editor: e }) => {
      sync();
      propsRef.current.onChange?.(e.isEmpty);
    },
  }, [extensions]);
  editorRef.current = editor;

  useEffect(() => {
    editor?.setEditable(!props.disabled);
  }, [editor, props.disabled]);

  useEffect(() => {
    if (props.simple) return undefined;
    const offs = [
      bindShortcut('EmojiMenu', (e) => {
        e.preventDefault();
        setPicker((v) => !v);
      }),
      bindShortcut('PasteWithoutFormatting', (e) => {
        e.preventDefault();
        pastePlain().catch((err) => logger.warn('Clipboard text not available', err instanceof Error ? err.name : ''));
      }),
      bindShortcut('UploadFile', (e) => {
        e.preventDefault();
        propsRef.current.onChooseFile?.();
      }),
      bindShortcut('ShareLocation', (e) => {
        e.preventDefault();
        propsRef.current.onShareLocation?.();
      }),
      bindShortcut('QuickResponses', (e) => {
        e.preventDefault();
        if ((propsRef.current.quickResponses?.length ?? 0) > 0) setQuickOpen((v) => !v);
      }),
    ];
    return () => offs.forEach((off) => off());
  // pastePlain reads the editor through its ref.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.simple]);

  useImperativeHandle(ref, () => ({
    hasEditor: () => Boolean(editorRef.current),
    isDestroyed: () => Boolean(editorRef.current?.isDestroyed),
    clearContent: () => {
      editorRef.current?.commands.clearContent(false);
      sync();
    },
    clearHistory: () => {
      // A fresh state with the same document and plugins forgets undo and redo.
      const e = editorRef.current;
      if (!e || e.isDestroyed) return;
      e.view.updateState(EditorState.create({ doc: e.state.doc, plugins: e.state.plugins }));
    },
    setContent: (content, silent = true) => {
      editorRef.current?.commands.setContent(content as never, { emitUpdate: !silent });
      sync();
    },
    getJSON: () => (editorRef.current?.getJSON() ?? { type: 'doc' }) as NodeJSON,
    focus: (position = 'end') => editorRef.current?.commands.focus(position),
    isEmpty: () => editorRef.current?.isEmpty ?? true,
    setPlaceholderText: setPlaceholder,
  }), []);

  const tool = (metric: string, run: () => void) => () => {
    recordMetric(metric);
    run();
  };
  const chain = () => editor!.chain().focus();

  /** Pastes the clipboard's text as typed, without its formatting and under the same length limit. */
  async function pastePlain() {
    const e = editorRef.current;
    if (!e || e.isDestroyed || !e.isEditable || !navigator.clipboard?.readText) return;
    const content = plainPasteContent(await navigator.clipboard.readText());
    if (!content) {
      propsRef.current.onPasteTooLarge?.();
      return;
    }
    e.chain().focus().insertContent(content as never).run();
  }

  const insertText = (text: string) => {
    editor?.chain().focus().insertContent({ type: 'text', text }).run();
  };

  const toggleMention = () => {
    if (!editor) return;
    const text = editor.state.doc.textBetween(0, editor.state.doc.content.size, '\n', ' ');
    if (text.endsWith('@')) {
      const end = editor.state.doc.content.size - 1;
      editor.chain().focus().deleteRange({ from: end - 1, to: end }).run();
    } else {
      editor.chain().focus('end').insertContent({ type: 'text', text: text === '' || /\s$/.test(text) ? '@' : ' @' }).run();
    }
  };

  const editLink = async () => {
    if (!editor || !props.askLink) return;
    const { from, to } = editor.state.selection;
    const selected = editor.state.doc.textBetween(from, to, ' ');
    const current = String(editor.getAttributes('link').href ?? '');
    const answer = await props.askLink(selected, current);
    if (!answer || editor.isDestroyed) return;
    const href = normaliseLinkAddress(answer.link);
    if (!href) {
      if (from !== to) editor.chain().focus().setTextSelection({ from, to }).unsetLink().run();
      return;
    }
    const text = answer.text || href;
    editor.chain().focus().insertContentAt({ from, to }, { type: 'text', text, marks: [{ type: 'link', attrs: { href } }] }).run();
  };

  const canSend = !props.disabled && (!empty || props.hasStaged);
  return (
    <div className={`compose-box${props.simple ? ' simple' : ''}`}>
      {mentionView ? <SuggestionList view={mentionView} className="mention-suggestions" label={(m) => m.label} /> : null}
      {emojiView ? <SuggestionList view={emojiView} className="emoji-suggestions" label={(e) => `${e.native} :${e.code}:`} /> : null}
      {toolbar && editor ? (
        <div className="format-toolbar" role="toolbar">
          <button type="button" aria-label={t('composer.bold')} onClick={tool('Markdown:Bold', () => chain().toggleBold().run())}><b>B</b></button>
          <button type="button" aria-label={t('composer.italic')} onClick={tool('Markdown:Italics', () => chain().toggleItalic().run())}><i>I</i></button>
          <button type="button" aria-label={t('composer.strike')} onClick={tool('Markdown:Strikethrough', () => chain().toggleStrike().run())}><s>S</s></button>
          <button type="button" aria-label={t('composer.orderedList')} onClick={tool('Markdown:OrderedList', () => chain().toggleOrderedList().run())}>1.</button>
          <button type="button" aria-label={t('composer.bulletList')} onClick={tool('Markdown:UnorderedList', () => chain().toggleBulletList().run())}>•</button>
          <button type="button" aria-label={t('composer.quote')} onClick={tool('Markdown:Blockquote', () => chain().toggleBlockquote().run())}>&gt;</button>
          <button type="button" aria-label={t('composer.code')} onClick={tool('Markdown:InlineCode', () => chain().toggleCode().run())}>`</button>
          <button type="button" aria-label={t('composer.codeBlock')} onClick={tool('Markdown:CodeBlock', () => chain().toggleCodeBlock().run())}>```</button>
          <button type="button" aria-label={t('composer.link')} onClick={tool('Markdown:Hyperlink', () => { editLink().catch(() => {}); })}>🔗</button>
        </div>
      ) : null}
      <div className="compose-input">
        {empty ? <div className="compose-placeholder" aria-hidden>{placeholder}</div> : null}
        <EditorContent editor={editor} />
      </div>
      {picker && editor ? (
        <EmojiPicker onClose={() => setPicker(false)} onPick={(emoji) => {
          editor.chain().focus().insertContent({ type: 'text', text: `${emoji} ` }).run();
          setPicker(false);
        }} />
      ) : null}
      {quickOpen && !props.simple && props.quickResponses?.length ? (
        <QuickResponseMenu responses={props.quickResponses} onClose={() => {
          setQuickOpen(false);
          editor?.commands.focus();
        }} onPick={(text) => {
          setQuickOpen(false);
          insertText(text);
        }} />
      ) : null}
      <div className="compose-row">
        <button type="button" className="format-toggle" aria-label={t('composer.formatting')} aria-pressed={toolbar}
          onClick={() => {
            recordMetric('Markdown:FormatToolbar');
            setToolbar((v) => {
              try {
                window.localStorage.setItem(TOOLBAR_KEY, String(!v));
              } catch {
                // The choice then lasts for the page.
              }
              return !v;
            });
          }}>Aa</button>
        <button type="button" className="emoji-button" aria-label={t('composer.emoji')} aria-expanded={picker}
          onClick={() => setPicker((v) => !v)}>☺</button>
        {!props.simple && props.onChooseFile ? (
          <button type="button" className="attach-button" aria-label={t('composer.attach')} onClick={props.onChooseFile}>📎</button>
        ) : null}
        {props.members ? <button type="button" className="mention-button" aria-label={t('composer.mention')} onClick={toggleMention}>@</button> : null}
        {!props.simple && props.onShareLocation ? (
          <button type="button" className="location-button" aria-label={t('composer.shareLocation')} onClick={props.onShareLocation}>📍</button>
        ) : null}
        {!props.simple && (props.quickResponses?.length ?? 0) > 0 ? (
          <button type="button" className="quick-responses-button" aria-label={t('composer.quickResponses')} aria-expanded={quickOpen}
            onClick={() => setQuickOpen((v) => !v)}>⚡</button>
        ) : null}
        {!props.simple && chars >= NEW_LINE_HINT_DISPLAY_THRESHOLD_IN_CHARS ? (
          <span className="new-line-hint">
            <Trans i18nKey="composer.newLineHint" values={{ shortcut: t(isMac() ? 'composer.shiftReturn' : 'composer.shiftEnter') }}
              components={[<kbd key="k" />]} />
          </span>
        ) : null}
        {!props.simple ? (
          <button type="button" className="send-button" disabled={!canSend} onClick={() => submit()}>{t('composer.send')}</button>
        ) : null}
      </div>
    </div>
  );
});

export { ALL_MENTION_ID };
