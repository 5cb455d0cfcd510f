import { logger } from '../../utils/logger';
import { CacheableMessage, MessageCache } from './MessageCache';

export const MAX_MESSAGE_CACHE_COUNT = 20;

/** Per-conversation caches, bounded in number by dropping the least recently used. */
export class MessageCaches<M extends CacheableMessage = CacheableMessage> {
  private readonly caches = new Map<string, MessageCache<M>>();

  constructor(private readonly maxCount = MAX_MESSAGE_CACHE_COUNT) {}

  get count(): number {
    return this.caches.size;
  }

  has(vGroupID: string): boolean {
    return this.caches.has(vGroupID);
  }

  getOrCreate(vGroupID: string): MessageCache<M> {
    if (!vGroupID) logger.warn('getMessageCache:: invalid vGroupID');
    const existing = this.caches.get(vGroupID);
    if (existing) return existing;
    if (this.caches.size >= this.maxCount) this.dropLeastRecentlyUsed(vGroupID);
    const cache = new MessageCache<M>(vGroupID);
    this.caches.set(vGroupID, cache);
    return cache;
  }

  clear(): void {
    this.caches.clear();
  }

  private dropLeastRecentlyUsed(except: string): void {
    let victim: MessageCache<M> | undefined;
    for (const cache of this.caches.values()) {
      if (cache.vGroupID === except) continue;
      if (!victim || cache.lastAccess < victim.lastAccess) victim = cache;
    }
    if (victim) this.caches.delete(victim.vGroupID);
  }
}
