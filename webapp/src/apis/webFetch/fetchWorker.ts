/// <reference lib="webworker" />
import { setLoggerProduction, logger } from '../../utils/logger';
import { fetchFunctions, FetchName } from './fetchFunctions';
import { setKorvowebBaseFromPage } from './korvowebBase';

export interface WorkerContext {
  isAlpha: boolean;
  isBeta: boolean;
  isEnterprise: boolean;
  isStelvaneEnabled: boolean;
  isPro: boolean;
  isProduction: boolean;
  korvowebBase?: string;
}

export type WorkerRequest =
  | { kind: 'setContext'; context: WorkerContext }
  | { kind: 'call'; id: number; name: FetchName; args: unknown[] };

export type WorkerReply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

const STATS_PERIOD_MS = 15 * 60 * 1000;
let context: WorkerContext = {
  isAlpha: false, isBeta: false, isEnterprise: false, isStelvaneEnabled: false, isPro: false, isProduction: true,
};
const stats = new Map<string, { calls: number; totalMs: number }>();
let statsChanged = false;

async function handle(request: Extract<WorkerRequest, { kind: 'call' }>): Promise<WorkerReply> {
  const fn = fetchFunctions[request.name] as ((...a: unknown[]) => Promise<unknown>) | undefined;
  if (!fn) return { id: request.id, ok: false, error: `Unknown worker function ${request.name}` };
  const start = performance.now();
  try {
    return { id: request.id, ok: true, value: await fn(...request.args) };
  } catch (e) {
    return { id: request.id, ok: false, error: e instanceof Error ? e.message : String(e) };
  } finally {
    if (!context.isProduction) {
      const s = stats.get(request.name) ?? { calls: 0, totalMs: 0 };
      s.calls += 1;
      s.totalMs += performance.now() - start;
      stats.set(request.name, s);
      statsChanged = true;
    }
  }
}

self.onmessage = (event: MessageEvent<WorkerRequest>) => {
  const request = event.data;
  if (request.kind === 'setContext') {
    context = { ...context, ...request.context };
    setLoggerProduction(context.isProduction);
    setKorvowebBaseFromPage(request.context.korvowebBase);
    return;
  }
  handle(request).then((reply) => self.postMessage(reply));
};

setInterval(() => {
  if (!statsChanged) return;
  statsChanged = false;
  logger.info('fetch worker statistics', Object.fromEntries(stats));
}, STATS_PERIOD_MS);
