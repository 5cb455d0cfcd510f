import { OrderedLinkedList } from './OrderedLinkedList';

export const DEFAULT_MAX_CACHE_SIZE = 300;
export const CACHE_OVER_CLEAR_RATIO = 0.25;

/** The fields the cache needs of a message. */
export interface CacheableMessage {
  msgId: string;
  timeStamp: number;
  isRead: boolean;
  isHidden: boolean;
}

export type RangeCount = number | 'infinite';
export type MessageSubscriber<M> = (message: M) => void;

interface Entry<M> {
  message: M;
  group: number;
  access: number;
}

let accessCounter = 0;
/** Access "times" are a process-wide counter: strictly ordered, never equal. */
export function nextAccessTime(): number {
  accessCounter += 1;
  return accessCounter;
}

/**
 * One conversation's cached messages in time order. A group is a run of
 * messages known to be consecutive in the conversation; ranges are only
 * answered within one group, so a gap is never mistaken for "no messages".
 */
export class MessageCache<M extends CacheableMessage = CacheableMessage> {
  private readonly list = new OrderedLinkedList<Entry<M>>(
    (e) => e.message.msgId, (e) => e.message.timeStamp);
  private readonly subscribers = new Map<string, Set<MessageSubscriber<M>>>();
  private nextGroup = 1;
  oldestId: string | undefined;
  newestId: string | undefined;
  lastAccess = nextAccessTime();

  constructor(readonly vGroupID: string, readonly maxSize = DEFAULT_MAX_CACHE_SIZE) {}

  get size(): number {
    return this.list.size;
  }

  has(msgId: string): boolean {
    return this.list.has(msgId);
  }

  get(msgId: string): M | undefined {
    return this.list.get(msgId)?.message;
  }

  groupOf(msgId: string): number | undefined {
    return this.list.get(msgId)?.group;
  }

  messages(): M[] {
    return this.list.toArray().map((e) => e.message);
  }

  setBoundaries(oldestId: string | undefined, newestId: string | undefined): void {
    this.oldestId = oldestId;
    this.newestId = newestId;
  }

  upsertMany(messages: M[]): void {
    if (messages.length === 0) return;
    this.lastAccess = nextAccessTime();
    const sorted = [...messages].sort((a, b) => a.timeStamp - b.timeStamp);
    const groups: number[] = [];
    for (const m of sorted) {
      const g = this.list.get(m.msgId)?.group;
      if (g !== undefined && !groups.includes(g)) groups.push(g);
    }
    const group = groups.length > 0 ? groups[0] : this.nextGroup++;
    if (groups.length > 1) this.mergeGroups(groups.slice(1), group);
    for (const m of sorted) {
      this.list.upsert({ message: m, group, access: nextAccessTime() });
      this.notify(m.msgId, m);
    }
    this.evictOverflow();
  }

  delete(msgId: string): void {
    if (!this.list.remove(msgId)) return;
    // Subscribers hear nothing on deletion; they are simply forgotten.
    this.subscribers.delete(msgId);
  }

  getRange(anchorId: string, before: RangeCount, after: RangeCount): M[] | false {
    const index = this.list.indexOf(anchorId);
    if (index < 0) return false;
    const anchor = this.list.at(index)!;
    const wantBefore = before === 'infinite' ? Infinity : before;
    const wantAfter = after === 'infinite' ? Infinity : after;
    let first = index;
    while (index - first < wantBefore && this.sameGroup(first - 1, anchor.group)) first--;
    let last = index;
    while (last - index < wantAfter && this.sameGroup(last + 1, anchor.group)) last++;
    const entries: Entry<M>[] = [];
    for (let i = first; i <= last; i++) entries.push(this.list.at(i)!);

    const gotBefore = index - first;
    const gotAfter = last - index;
    const ignoreBefore = before === 'infinite' || entries[0].message.msgId === this.oldestId;
    const ignoreAfter = after === 'infinite' || entries[entries.length - 1].message.msgId === this.newestId;
    const asked = wantBefore + wantAfter + 1;
    if (asked > 1 && entries.length <= 1) return false;
    if (!ignoreBefore && gotBefore !== wantBefore) return false;
    if (!ignoreAfter && gotAfter !== wantAfter) return false;

    this.lastAccess = nextAccessTime();
    for (const e of entries) e.access = nextAccessTime();
    return entries.map((e) => e.message);
  }

  getFirstUnread(): M | undefined {
    return this.list.toArray().find((e) => !e.message.isRead && !e.message.isHidden)?.message;
  }

  subscribe(msgId: string, callback: MessageSubscriber<M>): () => void {
    let set = this.subscribers.get(msgId);
    if (!set) {
      set = new Set();
      this.subscribers.set(msgId, set);
    }
    set.add(callback);
    return () => {
      set!.delete(callback);
    };
  }

  private sameGroup(index: number, group: number): boolean {
    const e = this.list.at(index);
    return e !== undefined && index >= 0 && e.group === group;
  }

  private mergeGroups(from: number[], into: number): void {
    for (const e of this.list.toArray()) {
      if (from.includes(e.group)) e.group = into;
    }
  }

  private notify(msgId: string, message: M): void {
    this.subscribers.get(msgId)?.forEach((cb) => cb(message));
  }

  private evictOverflow(): void {
    const excess = this.list.size - this.maxSize;
    if (excess <= 0) return;
    const count = Math.min(this.list.size, excess + Math.floor(this.maxSize * CACHE_OVER_CLEAR_RATIO));
    const victims = this.list.toArray().sort((a, b) => a.access - b.access).slice(0, count);
    for (const v of victims) this.evict(v.message.msgId);
  }

  /** Drops a message that still exists in the conversation, splitting its group at the gap. */
  evict(msgId: string): void {
    const index = this.list.indexOf(msgId);
    if (index < 0) return;
    const entry = this.list.at(index)!;
    const bridged = index > 0 && index < this.list.size - 1;
    this.list.remove(msgId);
    this.subscribers.delete(msgId);
    if (!bridged) return;
    const group = this.nextGroup++;
    for (let i = index; i < this.list.size; i++) {
      const e = this.list.at(i)!;
      if (e.group === entry.group) e.group = group;
    }
  }
}
