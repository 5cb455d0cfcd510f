import type { SuggestionKeyDownProps, SuggestionProps } from '@tiptap/suggestion';

export interface SuggestionView<T> {
  items: T[];
  selected: number;
  choose: (index: number) => void;
  rect?: DOMRect | null;
}

/** Bridges the editor's suggestion plugin to React state: open, update, keys and close. */
export function suggestionRenderer<T>(setView: (v: SuggestionView<T> | undefined) => void,
  isOpen: { current: boolean }) {
  return () => {
    let props: SuggestionProps<T> | undefined;
    let selected = 0;
    const publish = () => {
      if (!props || props.items.length === 0) {
        isOpen.current = false;
        setView(undefined);
        return;
      }
      isOpen.current = true;
      const current = props;
      setView({
        items: current.items, selected, rect: current.clientRect?.() ?? null,
        choose: (i) => current.command(current.items[i] as never),
      });
    };
    return {
      onStart: (p: SuggestionProps<T>) => {
        props = p;
        selected = 0;
        publish();
      },
      onUpdate: (p: SuggestionProps<T>) => {
        props = p;
        selected = Math.min(selected, Math.max(0, p.items.length - 1));
        publish();
      },
      onKeyDown: ({ event }: SuggestionKeyDownProps) => {
        if (!props || props.items.length === 0) return false;
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
          const n = props.items.length;
          selected = (selected + (event.key === 'ArrowDown' ? 1 : n - 1)) % n;
          publish();
          return true;
        }
        if (event.key === 'Enter' || event.key === 'Tab') {
          props.command(props.items[selected] as never);
          return true;
        }
        if (event.key === 'Escape') {
          isOpen.current = false;
          setView(undefined);
          return true;
        }
        return false;
      },
      onExit: () => {
        props = undefined;
        isOpen.current = false;
        setView(undefined);
      },
    };
  };
}
