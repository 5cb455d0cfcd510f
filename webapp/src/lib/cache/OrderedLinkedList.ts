// Items kept in ascending order of a numeric sort key and reachable by their
// key. Equal sort keys keep insertion order.
export class OrderedLinkedList<T> {
  private items: T[] = [];
  private readonly byKey = new Map<string, T>();

  constructor(
    private readonly keyOf: (item: T) => string,
    private readonly sortOf: (item: T) => number,
  ) {}

  get size(): number {
    return this.items.length;
  }

  has(key: string): boolean {
    return this.byKey.has(key);
  }

  get(key: string): T | undefined {
    return this.byKey.get(key);
  }

  /** Inserts the item, replacing any item of the same key. */
  upsert(item: T): void {
    const key = this.keyOf(item);
    if (this.byKey.has(key)) this.remove(key);
    this.byKey.set(key, item);
    this.items.splice(this.upperBound(this.sortOf(item)), 0, item);
  }

  remove(key: string): boolean {
    const item = this.byKey.get(key);
    if (item === undefined) return false;
    this.items.splice(this.indexOf(key), 1);
    this.byKey.delete(key);
    return true;
  }

  indexOf(key: string): number {
    const item = this.byKey.get(key);
    if (item === undefined) return -1;
    const sort = this.sortOf(item);
    for (let i = this.lowerBound(sort); i < this.items.length; i++) {
      if (this.keyOf(this.items[i]) === key) return i;
    }
    return -1;
  }

  at(index: number): T | undefined {
    return this.items[index];
  }

  toArray(): T[] {
    return this.items.slice();
  }

  private lowerBound(sort: number): number {
    let lo = 0;
    let hi = this.items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.sortOf(this.items[mid]) < sort) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  private upperBound(sort: number): number {
    let lo = 0;
    let hi = this.items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.sortOf(this.items[mid]) <= sort) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
}
