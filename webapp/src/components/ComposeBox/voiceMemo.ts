export const VOICE_MEMO_MIN_MS = 2000;
export const VOICE_MEMO_MAX_MS = 60000;

export type StopOutcome = 'keep' | 'tooShort';

/** What a stopped recording of this length becomes. */
export function stopOutcome(durationMs: number): StopOutcome {
  return durationMs < VOICE_MEMO_MIN_MS ? 'tooShort' : 'keep';
}

/** The send button stays disabled while recording, and for a finished recording under one second. */
export function canSendRecording(recording: boolean, durationMs: number): boolean {
  return !recording && durationMs >= 1000;
}

/** Base64 of the audio without the data-URL prefix. */
export async function audioBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/**
 * Drives one recording: reports whole elapsed seconds as they change, stops by itself at the maximum,
 * and discards what is too short when stopped.
 */
export class VoiceMemoSession {
  private startedAt = 0;
  private lastSecond = 0;
  private timer: ReturnType<typeof setInterval> | undefined;
  durationMs = 0;
  recording = false;

  constructor(private readonly events: {
    onSecond: (seconds: number) => void;
    onMaxReached: () => void;
    onTooShort: () => void;
    onStop: (durationMs: number) => void;
  }, private readonly now: () => number = () => Date.now()) {}

  start(): void {
    this.startedAt = this.now();
    this.lastSecond = 0;
    this.recording = true;
    this.timer = setInterval(() => this.tick(), 100);
  }

  tick(): void {
    if (!this.recording) return;
    this.durationMs = Math.min(VOICE_MEMO_MAX_MS, this.now() - this.startedAt);
    const seconds = Math.floor(this.durationMs / 1000);
    if (seconds !== this.lastSecond) {
      this.lastSecond = seconds;
      this.events.onSecond(seconds);
    }
    if (this.durationMs >= VOICE_MEMO_MAX_MS) {
      this.events.onMaxReached();
      this.stop();
    }
  }

  stop(): void {
    if (!this.recording) return;
    this.recording = false;
    clearInterval(this.timer);
    this.durationMs = Math.min(VOICE_MEMO_MAX_MS, this.now() - this.startedAt);
    if (stopOutcome(this.durationMs) === 'tooShort') this.events.onTooShort();
    else this.events.onStop(this.durationMs);
  }

  cancel(): void {
    this.recording = false;
    clearInterval(this.timer);
  }
}
