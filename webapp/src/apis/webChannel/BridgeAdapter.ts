import { WebChannelAdapter } from './WebChannelAdapter';

const SECOND_KEYS = ['destructionTime', 'burnOnRead'] as const;

/** The page works in milliseconds; the bridge takes whole seconds. */
export function toBridgeSeconds<T extends Record<string, unknown>>(arg: T): T {
  const out: Record<string, unknown> = { ...arg };
  for (const key of SECOND_KEYS) {
    if (key in out && typeof out[key] === 'number') out[key] = Math.floor((out[key] as number) / 1000);
  }
  return out as T;
}

export class BridgeAdapter extends WebChannelAdapter {
  constructor() {
    super('bridge');
  }

  createRoom(arg: Record<string, unknown>): Promise<unknown> {
    return this.call('createRoom', toBridgeSeconds(arg));
  }

  editConvo(arg: Record<string, unknown>): Promise<unknown> {
    return this.call('editConvo', toBridgeSeconds(arg));
  }
}
