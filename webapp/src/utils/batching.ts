/**
 * Collects items and hands them over in batches at most once per interval:
 * the first item of a quiet period goes at once, later ones wait for the
 * window to end.
 */
export class LeadingBatcher<T> {
  private items: T[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  private lastFlush = -Infinity;

  constructor(private readonly intervalMs: number, private readonly handle: (items: T[]) => void,
    private readonly now: () => number = () => Date.now()) {}

  push(item: T): void {
    this.items.push(item);
    if (this.timer !== undefined) return;
    const wait = this.lastFlush + this.intervalMs - this.now();
    if (wait <= 0) this.flush();
    else this.timer = setTimeout(() => this.flush(), wait);
  }

  private flush(): void {
    this.timer = undefined;
    this.lastFlush = this.now();
    const batch = this.items;
    this.items = [];
    if (batch.length > 0) this.handle(batch);
  }

  dispose(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.items = [];
  }
}

/** Collects items and hands them over once the window that the first one opened ends. */
export class TrailingBatcher<T> {
  private items: T[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly intervalMs: number, private readonly handle: (items: T[]) => void) {}

  push(item: T): void {
    this.items.push(item);
    if (this.timer === undefined) this.timer = setTimeout(() => this.flush(), this.intervalMs);
  }

  private flush(): void {
    this.timer = undefined;
    const batch = this.items;
    this.items = [];
    this.handle(batch);
  }

  dispose(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.items = [];
  }
}
