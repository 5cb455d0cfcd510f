import { CombinedListManager } from './CombinedListManager';
import { AnchorKind, ScrollTarget } from './ScrollTarget';

export const DEFAULT_PRELOAD_OFFSET = 200;

/** What the container needs of its scrolling element. */
export interface ScrollElement {
  scrollTop: number;
}

export interface EdgeState {
  atTop: boolean;
  atBottom: boolean;
}

export interface ContainerHooks {
  /** Called after each recomputation with the rows to draw. */
  onRender: () => void;
  onEdgeChange?: (edges: EdgeState) => void;
  /** Runs a callback at the end of the current event-loop tick. */
  endOfTick?: (fn: () => void) => void;
  nextFrame?: (fn: () => void) => void;
  /** Runs a scroll change once the rows of this recomputation are in the page. */
  afterRender?: (fn: () => void) => void;
}

const defaultEndOfTick = (fn: () => void) => queueMicrotask(fn);
const defaultNextFrame = (fn: () => void) =>
  (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => fn()) : setTimeout(fn, 16));

/**
 * The scrolling side of a virtual list: coalesces recomputations to one per
 * tick, applies scroll targets and keeps the anchored row in place.
 */
export class VirtualListContainer {
  readonly lists: CombinedListManager;
  private containerHeight = 0;
  private preloadOffset = DEFAULT_PRELOAD_OFFSET;
  private pendingTarget: ScrollTarget | undefined;
  private scheduled: { applyHeights: boolean } | undefined;
  private ownScroll = false;
  private edges: EdgeState | undefined;
  private anchoring = true;
  recomputations = 0;

  constructor(private readonly element: ScrollElement, private readonly hooks: ContainerHooks,
    lists?: CombinedListManager) {
    this.lists = lists ?? new CombinedListManager();
  }

  setAnchoring(on: boolean): void {
    this.anchoring = on;
  }

  setPreloadOffset(offset: number): void {
    if (offset === this.preloadOffset) return;
    this.preloadOffset = offset;
    this.requestRecompute(false);
  }

  height(): number {
    return this.containerHeight;
  }

  /** A scroll target from the caller. */
  scrollTo(target: ScrollTarget): void {
    if (target.kind === 'row') this.lists.setAnchor(AnchorKind.Primary, target);
    this.pendingTarget = target;
    this.requestRecompute(true);
  }

  onUserScroll(): void {
    if (this.ownScroll) {
      this.requestRecompute(false);
      return;
    }
    this.lists.setAnchor(AnchorKind.Primary, undefined);
    this.requestRecompute(false);
  }

  onResize(height: number): void {
    this.containerHeight = height;
    this.lists.setUpdatesEnabled(height !== 0);
    if (height !== 0 && this.lists.activeAnchor()?.kind === 'bottom') {
      this.pendingTarget = { kind: 'bottom' };
    }
    this.requestRecompute(true);
  }

  measure(listId: string, key: string, height: number): void {
    this.lists.measure(listId, key, height);
    this.requestRecompute(true);
  }

  /** Call before replacing rows: the anchored row keeps its place on screen. */
  beforeRowsChange(): void {
    if (this.lists.areUpdatesEnabled()) this.lists.saveAnchorTop();
  }

  /** Rows changed (set by the caller on the list managers); a bottom anchor follows them. */
  rowsChanged(): void {
    if (this.lists.activeAnchor()?.kind === 'bottom' && !this.pendingTarget) this.pendingTarget = { kind: 'bottom' };
    this.requestRecompute(true);
  }

  requestRecompute(applyHeights: boolean): void {
    if (this.scheduled) {
      this.scheduled.applyHeights = this.scheduled.applyHeights || applyHeights;
      return;
    }
    this.scheduled = { applyHeights };
    (this.hooks.endOfTick ?? defaultEndOfTick)(() => this.runScheduled());
  }

  private runScheduled(): void {
    const request = this.scheduled;
    this.scheduled = undefined;
    if (request) this.recompute(request.applyHeights);
  }

  private recompute(applyHeights: boolean): void {
    this.recomputations += 1;
    let position = this.element.scrollTop;
    let targetPosition: number | undefined;
    const target = this.pendingTarget;
    if (target && this.lists.areUpdatesEnabled()) {
      this.pendingTarget = undefined;
      this.lists.calculateRenderableKeys(position, this.containerHeight, this.preloadOffset, applyHeights);
      targetPosition = this.lists.targetTop(target, this.containerHeight);
      if (targetPosition !== undefined) {
        targetPosition = Math.max(0, Math.min(targetPosition,
          Math.max(0, this.lists.totalHeight() - this.containerHeight)));
        position = targetPosition;
      }
    }
    const offset = this.lists.calculateRenderableKeys(position, this.containerHeight, this.preloadOffset,
      applyHeights && targetPosition === undefined);
    const rounded = Math.round(offset);
    this.reportEdges(targetPosition ?? position + rounded);
    const afterRender = this.hooks.afterRender ?? ((fn: () => void) => fn());
    if (targetPosition !== undefined) {
      const to = targetPosition;
      afterRender(() => this.setScrollTop(to));
    } else if (rounded !== 0 && (this.lists.activeAnchor()?.kind === 'row' || rounded > 0)) {
      // Taken now: a shrinking canvas may clamp the position before the render ends.
      const to = this.element.scrollTop + rounded;
      afterRender(() => this.setScrollTop(to));
    }
    this.hooks.onRender();
    if (this.anchoring) this.afterFrames(() => this.updateTertiaryAnchor());
  }

  private setScrollTop(value: number): void {
    this.ownScroll = true;
    this.element.scrollTop = value;
    this.afterFrames(() => {
      this.ownScroll = false;
    });
  }

  private reportEdges(position: number): void {
    const atTop = position <= 0;
    const atBottom = this.lists.totalHeight() - (position + this.containerHeight) < 1;
    if (this.edges && this.edges.atTop === atTop && this.edges.atBottom === atBottom) return;
    this.edges = { atTop, atBottom };
    this.hooks.onEdgeChange?.(this.edges);
  }

  private updateTertiaryAnchor(): void {
    const visible = this.lists.visibleRows;
    if (visible.length === 0) {
      this.lists.setAnchor(AnchorKind.Tertiary, undefined);
      return;
    }
    const row = visible.length < 3 ? visible[0] : visible[1];
    this.lists.setAnchor(AnchorKind.Tertiary, { kind: 'row', listId: row.listId, key: row.key });
  }

  private afterFrames(fn: () => void): void {
    const frame = this.hooks.nextFrame ?? defaultNextFrame;
    frame(() => frame(fn));
  }
}
