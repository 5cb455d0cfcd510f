// Binary-indexed tree over row heights (32-bit floats, 1-based inside).
export class FenwickTree {
  private readonly tree: Float32Array;
  private readonly prefixCache = new Map<number, number>();

  constructor(heights: ArrayLike<number> | number) {
    const length = typeof heights === 'number' ? heights : heights.length;
    if (length < 0 || !Number.isInteger(length)) throw new RangeError(`FenwickTree: invalid length ${length}`);
    this.tree = new Float32Array(length + 1);
    if (typeof heights === 'number') return;
    for (let i = 1; i <= length; i++) this.tree[i] += heights[i - 1];
    for (let i = 1; i <= length; i++) {
      const parent = i + (i & -i);
      if (parent <= length) this.tree[parent] += this.tree[i];
    }
  }

  get length(): number {
    return this.tree.length - 1;
  }

  update(index: number, delta: number): void {
    if (!Number.isInteger(index) || index < 0 || index >= this.length) {
      throw new RangeError(`FenwickTree.update: index ${index} outside 0..${this.length - 1}`);
    }
    if (delta === 0) return;
    this.prefixCache.clear();
    for (let i = index + 1; i <= this.length; i += i & -i) this.tree[i] += delta;
  }

  /** Sum of the heights of rows 0 to i-1. */
  prefixSum(i: number): number {
    if (!Number.isInteger(i) || i < 0 || i > this.length) {
      throw new RangeError(`FenwickTree.prefixSum: index ${i} outside 0..${this.length}`);
    }
    const cached = this.prefixCache.get(i);
    if (cached !== undefined) return cached;
    let sum = 0;
    for (let j = i; j > 0; j -= j & -j) sum += this.tree[j];
    this.prefixCache.set(i, sum);
    return sum;
  }

  prefixSumInclusive(i: number): number {
    return this.prefixSum(i + 1);
  }

  total(): number {
    return this.prefixSum(this.length);
  }
}
