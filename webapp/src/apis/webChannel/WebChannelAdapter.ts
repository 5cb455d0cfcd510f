import { logger } from '../../utils/logger';
import { NativeObject, openChannel } from './channelTransport';

type Signal = { connect: (cb: (...a: unknown[]) => void) => void; disconnect: (cb: (...a: unknown[]) => void) => void };
export type SignalCallback = (...args: any[]) => void;

/** One channel object, reached by its key once the channel is open. */
export class WebChannelAdapter {
  private object: Promise<NativeObject> | undefined;
  private resolved: NativeObject | undefined;

  constructor(readonly key: string) {}

  whenChannel(): Promise<NativeObject> {
    if (!this.object) {
      this.object = openChannel().then((objects) => {
        const obj = objects[this.key];
        if (!obj) throw new Error(`Undefined channel in WebChannelAdapter of type ${this.key}`);
        this.resolved = obj;
        return obj;
      });
    }
    return this.object;
  }

  /** The object if the channel is already open with it. */
  current(): NativeObject | undefined {
    return this.resolved;
  }

  /** Connects once the object exists; the returned function disconnects or cancels. */
  connect(signalName: string, callback: SignalCallback): () => void {
    let cancelled = false;
    let connected: { signal: Signal; handler: SignalCallback } | undefined;
    const handler: SignalCallback = (...args) => {
      try {
        callback(...args);
      } catch (e) {
        logger.error('Callback error on signal', signalName, e);
      }
    };
    this.whenChannel().then((obj) => {
      if (cancelled) return;
      const signal = obj[signalName] as Signal | undefined;
      if (!signal || typeof signal.connect !== 'function') {
        logger.devError(`${signalName} is not a signal`);
        return;
      }
      signal.connect(handler);
      connected = { signal, handler };
    }, (e) => logger.error(e instanceof Error ? e.message : e));
    return () => {
      cancelled = true;
      connected?.signal.disconnect(connected.handler);
      connected = undefined;
    };
  }

  /** Calls back once at once for the initial value, then on every emission. */
  connectProperty(signalName: string, callback: SignalCallback): () => void {
    try {
      callback();
    } catch (e) {
      logger.error('Callback error on signal', signalName, e);
    }
    return this.connect(signalName, callback);
  }

  /** Calls a native method with one JSON object (or none). */
  async call<T = unknown>(method: string, arg?: unknown): Promise<T> {
    const obj = await this.whenChannel();
    const fn = obj[method];
    if (typeof fn !== 'function') throw new Error(`${this.key}.${method} is not a method`);
    return new Promise<T>((resolve) => {
      const args = arg === undefined ? [] : [arg];
      (fn as (...a: unknown[]) => void).apply(obj, [...args, (result: T) => resolve(result)]);
    });
  }

  /** Reads a property of the object (the channel keeps them current). */
  async property<T = unknown>(name: string): Promise<T> {
    const obj = await this.whenChannel();
    return obj[name] as T;
  }
}
