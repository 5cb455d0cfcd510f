import { testChannelHook } from '../../testing/testHooks';
import { timed } from '../../utils/metrics';

export type ChannelObjects = Record<string, NativeObject | undefined>;

/** A native object as the web-channel client exposes it. */
export interface NativeObject {
  [member: string]: unknown;
}

type QWebChannelCtor = new (transport: unknown,
  ready: (channel: { objects: ChannelObjects }) => void) => unknown;

let opened: Promise<ChannelObjects> | undefined;

/** Opens the page's web channel once; every later call gets the same channel. */
export function openChannel(): Promise<ChannelObjects> {
  if (!opened) opened = timed('WebChannelOpen', openOnce);
  return opened;
}

/** Forgets the opened channel (tests only open several pages in one process). */
export function resetChannelForTests(): void {
  opened = undefined;
}

function openOnce(): Promise<ChannelObjects> {
  return new Promise((resolve, reject) => {
    const hook = testChannelHook();
    const g = globalThis as unknown as { qt?: { webChannelTransport?: unknown }; QWebChannel?: QWebChannelCtor };
    const transport = hook ? hook.transport : g.qt?.webChannelTransport;
    const Ctor = (hook?.QWebChannel as QWebChannelCtor | undefined) ?? g.QWebChannel;
    if (!transport || !Ctor) {
      reject(new Error('Qt not defined'));
      return;
    }
    new Ctor(transport, (channel) => {
      if (!channel?.objects) reject(new Error('No channel'));
      else resolve(channel.objects);
    });
  });
}
