import { ListLayoutManager } from './ListLayoutManager';

export const DEFAULT_ESTIMATED_HEIGHT = 100;

export interface VirtualListItem<T = unknown> {
  listId: string;
  key: string;
  item: T;
  index: number;
  initialHeight: number;
  measuredHeight?: number;
}

export type HeightEstimate<T> = number | ((item: T) => number);

let nextListId = 1;

/** One list of rows inside a virtual-list container. */
export class ListManager<T = unknown> {
  readonly id: string;
  readonly layout = new ListLayoutManager();
  private rows = new Map<string, VirtualListItem<T>>();
  private indexes = new Map<string, number>();
  private keys: string[] = [];

  constructor(public order: number, public externalId?: string) {
    this.id = `l${nextListId++}`;
  }

  setListItems(items: T[], keyOf: (item: T) => string, estimate?: HeightEstimate<T>): void {
    const nextRows = new Map<string, VirtualListItem<T>>();
    const heights: number[] = [];
    this.indexes = new Map();
    this.keys = items.map(keyOf);
    this.keys.forEach((key, index) => {
      const item = items[index];
      this.indexes.set(key, index);
      const previous = this.rows.get(key);
      const row: VirtualListItem<T> = previous
        ? { ...previous, item, index }
        : { listId: this.id, key, item, index, initialHeight: estimateOf(item, estimate) };
      nextRows.set(key, row);
      heights.push(row.measuredHeight ?? row.initialHeight);
    });
    this.rows = nextRows;
    this.layout.rebuild(heights);
  }

  get size(): number {
    return this.keys.length;
  }

  keyAt(index: number): string | undefined {
    return this.keys[index];
  }

  row(key: string): VirtualListItem<T> | undefined {
    return this.rows.get(key);
  }

  rowAt(index: number): VirtualListItem<T> | undefined {
    const key = this.keys[index];
    return key === undefined ? undefined : this.rows.get(key);
  }

  indexOf(key: string): number | undefined {
    return this.indexes.get(key);
  }

  /** Records a measured height; returns whether it changed. The tree waits for `applyPending`. */
  measure(key: string, height: number): boolean {
    const row = this.rows.get(key);
    if (!row) return false;
    const rounded = Math.round(height);
    const previous = row.measuredHeight ?? row.initialHeight;
    row.measuredHeight = rounded;
    if (rounded === previous) return false;
    this.layout.addPendingChange(key, rounded - previous);
    return true;
  }

  applyPending(): void {
    this.layout.applyPending((key) => this.indexes.get(key));
  }

  heightOf(index: number): number {
    const row = this.rowAt(index);
    return row ? row.measuredHeight ?? row.initialHeight : 0;
  }

  topOf(index: number): number {
    return this.layout.topOf(index);
  }

  totalHeight(): number {
    return this.layout.totalHeight();
  }
}

function estimateOf<T>(item: T, estimate?: HeightEstimate<T>): number {
  if (estimate === undefined) return DEFAULT_ESTIMATED_HEIGHT;
  return typeof estimate === 'number' ? estimate : estimate(item);
}
