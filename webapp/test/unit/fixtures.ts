import type { CacheableMessage } from '../../src/lib/cache/MessageCache';

export function msg(n: number, extra: Partial<CacheableMessage> = {}): CacheableMessage {
  return { msgId: `m${n}`, timeStamp: n * 1000, isRead: true, isHidden: false, ...extra };
}

export function msgs(from: number, to: number): CacheableMessage[] {
  const out: CacheableMessage[] = [];
  for (let n = from; n <= to; n++) out.push(msg(n));
  return out;
}
