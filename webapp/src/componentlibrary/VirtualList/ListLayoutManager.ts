import { FenwickTree } from './FenwickTree';

/** Row heights of one list, with measured changes held back until applied in one batch. */
export class ListLayoutManager {
  private tree = new FenwickTree(0);
  private pending = new Map<string, number>();
  private pendingSum = 0;

  rebuild(heights: number[]): void {
    this.tree = new FenwickTree(heights);
    this.pending.clear();
    this.pendingSum = 0;
  }

  addPendingChange(key: string, delta: number): void {
    if (delta === 0) return;
    this.pending.set(key, (this.pending.get(key) ?? 0) + delta);
    this.pendingSum += delta;
  }

  hasPendingChanges(): boolean {
    return this.pending.size > 0;
  }

  /** Applies the pending changes to the tree; `indexOf` maps a key to its row. */
  applyPending(indexOf: (key: string) => number | undefined): void {
    for (const [key, delta] of this.pending) {
      const index = indexOf(key);
      if (index !== undefined) this.tree.update(index, delta);
    }
    this.pending.clear();
    this.pendingSum = 0;
  }

  topOf(index: number): number {
    return this.tree.prefixSum(index);
  }

  /** The list's height: applied heights plus the pending changes, so scroll height is right early. */
  totalHeight(): number {
    return this.tree.total() + this.pendingSum;
  }

  appliedHeight(): number {
    return this.tree.total();
  }
}
