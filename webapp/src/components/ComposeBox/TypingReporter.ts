export const TYPING_REPORT_INTERVAL_MS = 1000;

/** Sends "typing" at most once a second: the first change at once, later ones in the same second dropped. */
export class TypingReporter {
  private lastSent = -Infinity;
  private skipNext = false;

  constructor(private readonly send: (activity: 'typing' | 'voice') => void,
    private readonly now: () => number = () => Date.now()) {}

  /** The next change comes from restoring a draft and reports nothing. */
  draftRestored(): void {
    this.skipNext = true;
  }

  changed(isEmpty: boolean, editing: boolean): void {
    if (this.skipNext) {
      this.skipNext = false;
      return;
    }
    if (isEmpty || editing) return;
    const now = this.now();
    if (now - this.lastSent < TYPING_REPORT_INTERVAL_MS) return;
    this.lastSent = now;
    this.send('typing');
  }
}
