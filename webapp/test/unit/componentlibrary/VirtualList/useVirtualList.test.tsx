// @vitest-environment jsdom
import { act, createElement, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useVirtualList } from '../../../../src/componentlibrary/VirtualList/useVirtualList';

type Callback = (entries: { target: Element }[]) => void;

/** Records every observer so a test can deliver resize entries by hand. */
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  constructor(readonly callback: Callback) {
    FakeResizeObserver.all.push(this);
  }
  observe(el: Element) { this.observed.add(el); }
  unobserve(el: Element) { this.observed.delete(el); }
  disconnect() { this.observed.clear(); }
}

function rowWithHeight(key: string, height: number): HTMLElement {
  const el = document.createElement('div');
  el.dataset.rowKey = key;
  Object.defineProperty(el, 'offsetHeight', { get: () => (el.isConnected ? height : 0) });
  return el;
}

describe('row measuring', () => {
  beforeEach(() => {
    FakeResizeObserver.all = [];
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    vi.stubGlobal('IS_REACT_ACT_ENVIRONMENT', true);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('a row removed from the page keeps its measured height', async () => {
    let hook: ReturnType<typeof useVirtualList> | undefined;
    function Probe() {
      hook = useVirtualList();
      useEffect(() => {
        Object.defineProperty(hook!.elementRef.current!, 'clientHeight', { value: 300 });
      }, []);
      return createElement('div', { ref: hook.elementRef });
    }
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(createElement(Probe)));
    const { container, list, rowObserver } = hook!;
    container.onResize(300);
    list.setListItems(['a', 'b'], (k) => k as string, 100);
    const rowA = rowWithHeight('a', 40);
    host.append(rowA);
    rowObserver.observe(rowA);
    const fake = FakeResizeObserver.all.find((o) => o.observed.has(rowA))!;
    await act(async () => fake.callback([{ target: rowA }]));
    expect(list.totalHeight()).toBe(140);

    // Unmounted rows are reported once more with no size.
    rowA.remove();
    await act(async () => fake.callback([{ target: rowA }]));
    expect(list.totalHeight()).toBe(140);
    expect(fake.observed.has(rowA)).toBe(false);
    await act(async () => root.unmount());
  });
});
