import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'react';
import { CombinedListManager } from './CombinedListManager';
import { ListManager } from './ListManager';
import { VirtualListContainer, EdgeState } from './VirtualListContainer';

/** Glues a virtual-list container to a scrolling element and React renders. */
export function useVirtualList(onEdgeChange?: (edges: EdgeState) => void) {
  const elementRef = useRef<HTMLDivElement | null>(null);
  const [, forceRender] = useReducer((n: number) => n + 1, 0);
  const pendingScrolls = useRef<(() => void)[]>([]);
  const edgeRef = useRef(onEdgeChange);
  edgeRef.current = onEdgeChange;
  const { container, list } = useMemo(() => {
    const scrollProxy = {
      get scrollTop() {
        return elementRef.current?.scrollTop ?? 0;
      },
      set scrollTop(v: number) {
        if (elementRef.current) elementRef.current.scrollTop = v;
      },
    };
    const lists = new CombinedListManager(undefined,
      (id) => elementRef.current?.querySelector<HTMLElement>(`[data-scroll-id="${CSS.escape(id)}"]`) ?? null);
    const c = new VirtualListContainer(scrollProxy, {
      onRender: () => forceRender(),
      onEdgeChange: (e) => edgeRef.current?.(e),
      afterRender: (fn) => pendingScrolls.current.push(fn),
    }, lists);
    const l = new ListManager<unknown>(1, 'main');
    lists.addList(l);
    return { container: c, list: l };
  }, []);

  // Scroll changes wait for the commit that gives the canvas its new height.
  useLayoutEffect(() => {
    const run = pendingScrolls.current;
    pendingScrolls.current = [];
    run.forEach((fn) => fn());
  });

  useEffect(() => {
    const el = elementRef.current;
    if (!el) return undefined;
    const observer = new ResizeObserver(() => container.onResize(el.clientHeight));
    observer.observe(el);
    container.onResize(el.clientHeight);
    const onScroll = () => container.onUserScroll();
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      observer.disconnect();
      el.removeEventListener('scroll', onScroll);
    };
  }, [container]);

  const rowObserver = useMemo(() => {
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const target = entry.target as HTMLElement;
        // A row that left the render window is reported once more with no size;
        // that is not its height, and taking it would pull every row below up.
        if (!target.isConnected) {
          observer.unobserve(target);
          continue;
        }
        const key = target.dataset.rowKey;
        if (key !== undefined) container.measure(list.id, key, target.offsetHeight);
      }
    });
    return observer;
  }, [container, list]);
  useEffect(() => () => rowObserver.disconnect(), [rowObserver]);

  return { elementRef, container, list, rowObserver };
}
