import { describe, expect, it } from 'vitest';
import { ListManager } from '../../../../src/componentlibrary/VirtualList/ListManager';
import { VirtualListContainer } from '../../../../src/componentlibrary/VirtualList/VirtualListContainer';
import { AnchorKind } from '../../../../src/componentlibrary/VirtualList/ScrollTarget';

// Runs everything synchronously so each step can be checked in order.
function setup(heights: number[], containerHeight: number) {
  const element = { scrollTop: 0 };
  let renders = 0;
  const container = new VirtualListContainer(element, {
    onRender: () => { renders += 1; },
    endOfTick: (fn) => fn(),
    nextFrame: () => {},
  });
  const list = new ListManager<number>(1, 'main');
  const items = heights.map((_, i) => i);
  list.setListItems(items, (i) => `r${i}`, (i) => heights[i]);
  container.lists.addList(list);
  container.onResize(containerHeight);
  return { element, container, list, renders: () => renders };
}

describe('renderable rows', () => {
  it('rows touching the render window only at an edge are excluded', () => {
    const { container, element } = setup(Array(10).fill(100), 200);
    container.setPreloadOffset(0);
    element.scrollTop = 300;
    container.onUserScroll();
    // window 300..500: r2 ends at 300 and r5 starts at 500, both only touch it
    expect(container.lists.renderableRows.map((r) => r.key)).toEqual(['r3', 'r4']);
  });

  it('the preload offset widens the renderable rows but not the visible ones', () => {
    const { container, element } = setup(Array(10).fill(100), 200);
    container.setPreloadOffset(150);
    element.scrollTop = 300;
    container.onUserScroll();
    expect(container.lists.renderableRows.map((r) => r.key)).toEqual(['r1', 'r2', 'r3', 'r4', 'r5', 'r6']);
    expect(container.lists.visibleRows.map((r) => r.key)).toEqual(['r3', 'r4']);
  });

  it('setting the same rows again keeps their measured heights', () => {
    const { container, list } = setup([100, 100, 100], 1000);
    container.measure(list.id, 'r1', 250);
    list.setListItems([0, 1, 2], (i) => `r${i}`, 100);
    expect(list.heightOf(1)).toBe(250);
    expect(list.totalHeight()).toBe(450);
  });
});

describe('scroll anchoring', () => {
  it('rows above the anchor growing shift the scroll position by the sum', () => {
    const { container, element, list } = setup(Array(20).fill(100), 300);
    container.scrollTo({ kind: 'row', listId: list.id, key: 'r10' });
    expect(element.scrollTop).toBe(1000);
    container.measure(list.id, 'r2', 130);
    container.measure(list.id, 'r5', 150);
    container.measure(list.id, 'r12', 400); // below the anchor: no shift
    expect(element.scrollTop).toBe(1080);
    expect(container.lists.rowTop(list, 10)).toBe(1080);
  });

  it.each([
    ['short list', [50, 50], 300, 0],
    ['long list', Array(10).fill(100), 300, 700],
  ])('a bottom target on a %s scrolls to %i', (_name, heights, h, expected) => {
    const { container, element } = setup(heights as number[], h as number);
    element.scrollTop = 5;
    container.scrollTo({ kind: 'bottom' });
    expect(element.scrollTop).toBe(expected);
  });

  it('a zero-height container ignores measurements and anchors until it has a height', () => {
    const { container, element, list } = setup(Array(20).fill(100), 300);
    container.scrollTo({ kind: 'row', listId: list.id, key: 'r10' });
    container.onResize(0);
    container.measure(list.id, 'r2', 500);
    container.scrollTo({ kind: 'row', listId: list.id, key: 'r15' });
    expect(element.scrollTop).toBe(1000);
    expect(list.totalHeight()).toBe(2000);
    container.onResize(300);
    expect(element.scrollTop).toBe(1500);
  });

  it('a user scroll clears the primary anchor; recomputations coalesce per tick', () => {
    const element = { scrollTop: 0 };
    const queued: (() => void)[] = [];
    const container = new VirtualListContainer(element, {
      onRender: () => {}, endOfTick: (fn) => queued.push(fn), nextFrame: (fn) => fn(),
    });
    const list = new ListManager<number>(1);
    list.setListItems([0, 1, 2], (i) => `r${i}`, 100);
    container.lists.addList(list);
    container.onResize(100);
    container.scrollTo({ kind: 'row', listId: list.id, key: 'r1' });
    container.measure(list.id, 'r0', 120);
    expect(queued.length).toBe(1);
    queued.shift()!();
    expect(container.recomputations).toBe(1);
    expect(container.lists.anchor(AnchorKind.Primary)).toBeDefined();
    element.scrollTop = 10;
    container.onUserScroll();
    expect(container.lists.anchor(AnchorKind.Primary)).toBeUndefined();
  });
});

describe('rows arriving', () => {
  it('a bottom anchor follows appended rows; a row anchor stays put when rows arrive above', () => {
    const { container, element, list } = setup(Array(10).fill(100), 300);
    container.lists.setAnchor(AnchorKind.Secondary, { kind: 'bottom' });
    container.scrollTo({ kind: 'bottom' });
    expect(element.scrollTop).toBe(700);
    container.beforeRowsChange();
    list.setListItems([...Array(12).keys()], (i) => `r${i}`, 100);
    container.rowsChanged();
    expect(element.scrollTop).toBe(900);

    container.lists.setAnchor(AnchorKind.Secondary, undefined);
    container.scrollTo({ kind: 'row', listId: list.id, key: 'r5' });
    expect(element.scrollTop).toBe(500);
    container.beforeRowsChange();
    list.setListItems([-2, -1, ...Array(12).keys()], (i) => `r${i}`, 100);
    container.rowsChanged();
    expect(element.scrollTop).toBe(700);
  });
});
