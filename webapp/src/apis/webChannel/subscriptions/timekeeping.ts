import { logger } from '../../../utils/logger';

export const SYNC_APP_CLOCK_PERIOD_MS = 15 * 60 * 1000;
export const CLOCK_DRIFT_LOG_MS = 10_000;
export const CONNECTIVITY_GRACE_MS = 30_000;

/**
 * Skew between the local clock and the native application clock
 * (microseconds), corrected for half the call's latency.
 */
export async function measureClockSkew(getAppClock: () => Promise<number>,
  now: () => number = () => Date.now()): Promise<number> {
  const first = now();
  const serverMicros = await getAppClock();
  const second = now();
  const latency = second - first;
  return second - (Math.floor(serverMicros / 1000) + Math.round(latency / 2));
}

/** Runs the clock synchronisation at start and every 15 minutes. */
export function startClockSync(getAppClock: () => Promise<number>, store: (skew: number) => void,
  previous: () => number): () => void {
  const run = () => measureClockSkew(getAppClock).then((skew) => {
    if (Math.abs(skew - previous()) > CLOCK_DRIFT_LOG_MS) logger.info('SyncAppClock: the clock drifts', skew);
    store(skew);
  }, (e) => logger.devError('getAppClock failed', e));
  run();
  const timer = setInterval(run, SYNC_APP_CLOCK_PERIOD_MS);
  return () => clearInterval(timer);
}

export type Connectivity = 'connected' | 'connecting' | 'noConnection';

/** "connecting" at once on a loss; "noConnection" only if still lost after 30 s. */
export class ServerConnectivityTracker {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly isConnected: () => Promise<boolean>,
    private readonly report: (status: Connectivity, connected: boolean) => void) {}

  async onChanged(): Promise<void> {
    this.cancel();
    const connected = await this.isConnected();
    if (connected) {
      this.report('connected', true);
      return;
    }
    this.report('connecting', false);
    this.timer = setTimeout(async () => {
      this.timer = undefined;
      const now = await this.isConnected();
      this.report(now ? 'connected' : 'noConnection', now);
    }, CONNECTIVITY_GRACE_MS);
  }

  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}

export interface SessionExpiryEffects {
  hideTimeoutItem: () => void;
  closeExpiringDialog: () => void;
}

/**
 * Handles a new session expiry (seconds). Returns the stored value in
 * milliseconds. Nothing happens when it equals the stored one.
 */
export function handleSessionExpiry(expiresAtSeconds: number, storedMs: number, nowMs: number,
  firstWarningSeconds: number, effects: SessionExpiryEffects): number {
  const expiresAtMs = expiresAtSeconds * 1000;
  if (expiresAtMs === storedMs) return storedMs;
  if (expiresAtMs <= 0 || expiresAtMs - nowMs > firstWarningSeconds * 1000) {
    effects.hideTimeoutItem();
    effects.closeExpiringDialog();
  }
  return expiresAtMs;
}
