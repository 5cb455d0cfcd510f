import { logger } from '../../utils/logger';
import { timed } from '../../utils/metrics';
import { testKorvowebBase } from '../../testing/testHooks';
import type { FetchFunctions, FetchName } from './fetchFunctions';
import type { WorkerContext, WorkerReply, WorkerRequest } from './fetchWorker';

type Pending = { resolve: (v: any) => void; reject: (e: Error) => void };
type Result<N extends FetchName> = Awaited<ReturnType<FetchFunctions[N]>>;

/**
 * The page's side of the fetch worker: names a worker function, gets its
 * result. A worker that fails is replaced by a new one.
 */
export class FetchClient {
  private worker: Worker | undefined;
  private attempt = 0;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private context: WorkerContext = {
    isAlpha: false, isBeta: false, isEnterprise: false, isStelvaneEnabled: false, isPro: false, isProduction: true,
  };
  private inPage: FetchFunctions | undefined;

  constructor(private readonly createWorker: () => Worker | undefined = defaultWorker) {
    this.start();
  }

  get attemptNumber(): number {
    return this.attempt;
  }

  setContext(context: Partial<WorkerContext>): void {
    this.context = { ...this.context, ...context };
    this.post({ kind: 'setContext', context: this.workerContext() });
  }

  call<N extends FetchName>(name: N, ...args: Parameters<FetchFunctions[N]>): Promise<Result<N>> {
    return timed(`fetch:${name}`, () => this.send(name, args));
  }

  private async send(name: FetchName, args: unknown[]): Promise<any> {
    if (!this.worker) {
      // No worker support (unit tests): run the same functions on the page.
      this.inPage ??= (await import('./fetchFunctions')).fetchFunctions;
      return (this.inPage[name] as (...a: unknown[]) => Promise<unknown>)(...args);
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.post({ kind: 'call', id, name, args });
    });
  }

  private start(): void {
    this.attempt += 1;
    this.worker = this.createWorker();
    if (!this.worker) return;
    this.worker.onmessage = (event: MessageEvent<WorkerReply>) => this.settle(event.data);
    this.worker.onmessageerror = (event) => logger.error('fetch worker message error', event);
    this.worker.onerror = (event) => {
      logger.error('fetch worker error; restarting', event.message);
      this.restart();
    };
    this.post({ kind: 'setContext', context: this.workerContext() });
  }

  private restart(): void {
    this.worker?.terminate();
    const lost = [...this.pending.values()];
    this.pending.clear();
    lost.forEach((p) => p.reject(new Error('fetch worker restarted')));
    this.start();
  }

  private settle(reply: WorkerReply): void {
    const p = this.pending.get(reply.id);
    if (!p) return;
    this.pending.delete(reply.id);
    if (reply.ok) p.resolve(reply.value);
    else p.reject(new Error(reply.error));
  }

  private post(request: WorkerRequest): void {
    this.worker?.postMessage(request);
  }

  private workerContext(): WorkerContext {
    const base = import.meta.env.MODE === 'e2e' ? testKorvowebBase() : undefined;
    return base ? { ...this.context, korvowebBase: base } : this.context;
  }
}

function defaultWorker(): Worker | undefined {
  if (typeof Worker === 'undefined' || import.meta.env.MODE === 'test') return undefined;
  return new Worker(new URL('./fetchWorker.ts', import.meta.url), { type: 'module' });
}
