import { logger } from '../../utils/logger';
import { ListManager, VirtualListItem } from './ListManager';
import { AnchorKind, ScrollTarget, scrollIdOf } from './ScrollTarget';

export interface RowRef {
  list: ListManager<unknown>;
  index: number;
}

/** Finds a row's element in the page, for anchoring on an inner element. */
export type ElementLookup = (scrollId: string) => HTMLElement | null;

/**
 * The lists of one virtual-list container, with the scroll anchors that keep
 * the row being looked at in place while heights above it change.
 */
export class CombinedListManager {
  private lists: ListManager<unknown>[] = [];
  private readonly anchors = new Map<AnchorKind, ScrollTarget>();
  private savedAnchorTop: number | undefined;
  private pendingAnchorOffset = 0;
  private updatesEnabled = false;
  visibleRows: VirtualListItem<unknown>[] = [];
  renderableRows: VirtualListItem<unknown>[] = [];

  constructor(public innerSelector?: string, private readonly lookup?: ElementLookup) {}

  addList(list: ListManager<unknown>): void {
    if (this.lists.includes(list)) return;
    this.lists.push(list);
    this.lists.sort((a, b) => a.order - b.order);
  }

  removeList(list: ListManager<unknown>): void {
    this.lists = this.lists.filter((l) => l !== list);
  }

  listById(id: string): ListManager<unknown> | undefined {
    return this.lists.find((l) => l.id === id || l.externalId === id);
  }

  setUpdatesEnabled(enabled: boolean): void {
    this.updatesEnabled = enabled;
  }

  areUpdatesEnabled(): boolean {
    return this.updatesEnabled;
  }

  setAnchor(kind: AnchorKind, target: ScrollTarget | undefined): void {
    if (target) this.anchors.set(kind, target);
    else this.anchors.delete(kind);
  }

  anchor(kind: AnchorKind): ScrollTarget | undefined {
    return this.anchors.get(kind);
  }

  activeAnchor(): ScrollTarget | undefined {
    return this.anchors.get(AnchorKind.Primary) ?? this.anchors.get(AnchorKind.Secondary)
      ?? this.anchors.get(AnchorKind.Tertiary);
  }

  /** Records a measured row height; ignored while the container has no height. */
  measure(listId: string, key: string, height: number): void {
    if (!this.updatesEnabled) return;
    const list = this.listById(listId);
    if (!list?.row(key)) return;
    this.saveAnchorTop();
    list.measure(key, height);
  }

  totalHeight(): number {
    return this.lists.reduce((sum, l) => sum + l.totalHeight(), 0);
  }

  listTop(list: ListManager<unknown>): number {
    let top = 0;
    for (const l of this.lists) {
      if (l === list) return top;
      top += l.totalHeight();
    }
    return top;
  }

  rowTop(list: ListManager<unknown>, index: number): number {
    return this.listTop(list) + list.topOf(index);
  }

  /** The container position a scroll target stands for, or undefined for an unknown row. */
  targetTop(target: ScrollTarget, containerHeight: number): number | undefined {
    if (target.kind === 'top') return 0;
    if (target.kind === 'bottom') return Math.max(0, this.totalHeight() - containerHeight);
    const list = this.listById(target.listId);
    const index = list?.indexOf(target.key);
    if (!list || index === undefined) return undefined;
    return this.rowTop(list, index) + (target.offset ?? 0);
  }

  /** Where the active anchor stands now. */
  anchorTop(): number | undefined {
    const anchor = this.activeAnchor();
    if (!anchor) return undefined;
    if (anchor.kind === 'top') return 0;
    if (anchor.kind === 'bottom') return this.totalHeight();
    const list = this.listById(anchor.listId);
    const index = list?.indexOf(anchor.key);
    if (!list || index === undefined) return undefined;
    return this.rowTop(list, index) + this.innerOffset(list.id, anchor.key);
  }

  /**
   * Decides which rows exist in the page for this scroll position and returns
   * the distance the anchor moved since the last call.
   */
  calculateRenderableKeys(scrollTop: number, containerHeight: number, preloadOffset: number,
    applyHeights = true): number {
    if (!this.updatesEnabled) return this.pendingAnchorOffset;
    if (applyHeights) {
      this.saveAnchorTop();
      for (const list of this.lists) list.applyPending();
      const newTop = this.anchorTop();
      if (this.savedAnchorTop !== undefined && newTop !== undefined && newTop !== this.savedAnchorTop) {
        this.pendingAnchorOffset = newTop - this.savedAnchorTop;
      }
    }
    const windowTop = scrollTop - preloadOffset;
    const windowBottom = windowTop + containerHeight + 2 * preloadOffset;
    const visibleBottom = scrollTop + containerHeight;
    const rows = this.flatRows();
    const visible: VirtualListItem<unknown>[] = [];
    const renderable: VirtualListItem<unknown>[] = [];
    for (let i = this.firstCandidate(rows, windowTop); i < rows.length; i++) {
      const { list, index } = rows[i];
      const top = this.rowTop(list, index);
      if (top >= windowBottom) break;
      const bottom = top + list.heightOf(index);
      if (top < windowBottom && bottom > windowTop) {
        const row = list.rowAt(index)!;
        renderable.push(row);
        if (top < visibleBottom && bottom > scrollTop) visible.push(row);
      }
    }
    this.visibleRows = visible;
    this.renderableRows = renderable;
    const offset = this.pendingAnchorOffset;
    this.savedAnchorTop = undefined;
    this.pendingAnchorOffset = 0;
    return offset;
  }

  renderableKeys(): string[] {
    return this.renderableRows.map((r) => scrollIdOf(r.listId, r.key));
  }

  /** Keeps where the anchor stands before rows change, so the change does not move it on screen. */
  saveAnchorTop(): void {
    if (this.savedAnchorTop === undefined) this.savedAnchorTop = this.anchorTop();
  }

  private innerOffset(listId: string, key: string): number {
    if (!this.innerSelector || !this.lookup) return 0;
    const rowElement = this.lookup(scrollIdOf(listId, key));
    if (!rowElement) return 0;
    const inner = rowElement.querySelector<HTMLElement>(this.innerSelector);
    if (!inner) {
      logger.warn('VirtualList: anchor element not found in row', this.innerSelector);
      return 0;
    }
    return inner.getBoundingClientRect().top - rowElement.getBoundingClientRect().top;
  }

  private flatRows(): RowRef[] {
    const rows: RowRef[] = [];
    for (const list of this.lists) {
      for (let i = 0; i < list.size; i++) rows.push({ list, index: i });
    }
    return rows;
  }

  /** The row whose top equals the window's top, else the last row starting above it. */
  private firstCandidate(rows: RowRef[], windowTop: number): number {
    let lo = 0;
    let hi = rows.length - 1;
    let best = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const top = this.rowTop(rows[mid].list, rows[mid].index);
      if (top === windowTop) return mid;
      if (top < windowTop) {
        best = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return best;
  }
}
