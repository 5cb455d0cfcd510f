import { Extension } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import Suggestion, { type SuggestionOptions } from '@tiptap/suggestion';
import { emojiSuggestions, EmojiSuggestion as Item, EMOJI_MIN_QUERY } from './suggestions';

/** ":" and at least two characters list matching emoji; choosing one inserts it and a blank. */
export const EmojiSuggestion = Extension.create<{ render?: SuggestionOptions<Item>['render'] }>({
  name: 'emojiSuggestion',
  addOptions() {
    return { render: undefined };
  },
  addProseMirrorPlugins() {
    return [Suggestion<Item>({
      editor: this.editor,
      char: ':',
      pluginKey: new PluginKey('emojiSuggestion'),
      allowSpaces: false,
      items: ({ query }) => (query.length < EMOJI_MIN_QUERY ? [] : emojiSuggestions(query)),
      command: ({ editor, range, props }) => {
        editor.chain().focus().deleteRange(range).insertContent({ type: 'text', text: `${props.native} ` }).run();
      },
      render: this.options.render,
    })];
  },
});
