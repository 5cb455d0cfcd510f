import { logger, isLoggerProduction } from './logger';

export type MetricSender = (name: string, details?: Record<string, unknown>) => Promise<boolean>;

// The metrics the native side reports; every other metric stays local.
const REPORTED = new Set(['ConvoSwitchEnd', 'ConvoSwitchFetchMessages', 'WebChannelOpen',
  'ScrollEventEnd']);

let sender: MetricSender | undefined;
const listeners = new Set<(name: string, details?: Record<string, unknown>) => void>();

export function setMetricSender(send: MetricSender | undefined): void {
  sender = send;
}

/** Lets a test or benchmark watch the metrics. */
export function onMetric(listener: (name: string, details?: Record<string, unknown>) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function recordMetric(name: string, details?: Record<string, unknown>): void {
  listeners.forEach((l) => l(name, details));
  if (REPORTED.has(name) && sender) {
    sender(name, details).then(
      (ok) => logMetric(name, details, ok ? '(sent)' : '(send failed)'),
      () => logMetric(name, details, '(send failed)'));
    return;
  }
  logMetric(name, details, '(local)');
}

function logMetric(name: string, details: Record<string, unknown> | undefined, mark: string): void {
  if (isLoggerProduction()) return;
  logger.debug('METRIC', name, details ?? {}, mark);
}

/** Times an operation under a metric name. */
export async function timed<T>(name: string, run: () => Promise<T>): Promise<T> {
  const start = performance.now();
  try {
    return await run();
  } finally {
    recordMetric(name, { durationMs: Math.round(performance.now() - start) });
  }
}
