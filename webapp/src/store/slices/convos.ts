import { createSlice, PayloadAction } from '@reduxjs/toolkit';
import type { Convo, ConvoListItem, Message } from '../../lib/models';

export type UpdateReason = 'initialRendering' | 'newMessage' | 'fetchOlderMessages' | 'fetchNewerMessages';

export interface MessageMeta {
  oldestId?: string;
  newestId?: string;
  oldestUnreadId?: string;
  oldestUnreadMentionId?: string;
  newestUnackErrorId?: string;
}

export interface ConvoMessages {
  /** Loaded messages in time order. */
  messages: Message[];
  updateReason: UpdateReason;
  /** Whether messages arriving later are added (the newest is loaded). */
  willLoadFutureMessages: boolean;
}

export interface ConvosState {
  convos: Record<string, Convo>;
  listItems: ConvoListItem[];
  messages: Record<string, ConvoMessages>;
  meta: Record<string, MessageMeta>;
}

const initialState: ConvosState = { convos: {}, listItems: [], messages: {}, meta: {} };

function byTime(a: Message, b: Message) {
  return a.timeStamp - b.timeStamp;
}

function merge(existing: Message[], incoming: Message[]): Message[] {
  const byId = new Map(existing.map((m) => [m.msgId, m]));
  for (const m of incoming) byId.set(m.msgId, m);
  return [...byId.values()].sort(byTime);
}

const convos = createSlice({
  name: 'convos',
  initialState,
  reducers: {
    convoUpserted(state, action: PayloadAction<Convo>) {
      state.convos[action.payload.vGroupID] = action.payload;
    },
    convoRemoved(state, action: PayloadAction<string>) {
      delete state.convos[action.payload];
      delete state.messages[action.payload];
      delete state.meta[action.payload];
      state.listItems = state.listItems.filter((c) => c.vgroupId !== action.payload);
    },
    listItemsSet(state, action: PayloadAction<ConvoListItem[]>) {
      state.listItems = [...action.payload].sort((a, b) => b.sortTimestamp - a.sortTimestamp);
    },
    listItemUpserted(state, action: PayloadAction<ConvoListItem>) {
      const rest = state.listItems.filter((c) => c.vgroupId !== action.payload.vgroupId);
      state.listItems = [...rest, action.payload].sort((a, b) => b.sortTimestamp - a.sortTimestamp);
    },
    metaSet(state, action: PayloadAction<{ vgroupId: string; meta: MessageMeta }>) {
      state.meta[action.payload.vgroupId] = { ...state.meta[action.payload.vgroupId], ...action.payload.meta };
    },
    /** Replaces the loaded messages (opening a conversation at an anchor). */
    messagesSet(state, action: PayloadAction<{ vgroupId: string; messages: Message[] }>) {
      const { vgroupId, messages } = action.payload;
      const newestId = state.meta[vgroupId]?.newestId;
      state.messages[vgroupId] = {
        messages: [...messages].sort(byTime),
        updateReason: 'initialRendering',
        willLoadFutureMessages: !newestId || messages.some((m) => m.msgId === newestId),
      };
    },
    /** Older or newer pages joined to the loaded messages. */
    messagesPaged(state, action: PayloadAction<{ vgroupId: string; messages: Message[]; reason: UpdateReason }>) {
      const { vgroupId, messages, reason } = action.payload;
      const current = state.messages[vgroupId];
      if (!current) return;
      current.messages = merge(current.messages, messages);
      current.updateReason = reason;
      const newestId = state.meta[vgroupId]?.newestId;
      if (!newestId || current.messages.some((m) => m.msgId === newestId)) current.willLoadFutureMessages = true;
    },
    /** Messages that arrived or changed: changes always apply, new ones only when the newest is loaded. */
    messagesArrived(state, action: PayloadAction<{ vgroupId: string; messages: Message[] }>) {
      const { vgroupId, messages } = action.payload;
      const current = state.messages[vgroupId];
      if (!current) return;
      const known = new Set(current.messages.map((m) => m.msgId));
      const last = current.messages[current.messages.length - 1];
      const first = current.messages[0];
      const accepted = messages.filter((m) => known.has(m.msgId) || current.willLoadFutureMessages
        || (first && last && m.timeStamp >= first.timeStamp && m.timeStamp <= last.timeStamp));
      if (accepted.length === 0) return;
      current.messages = merge(current.messages, accepted);
      current.updateReason = 'newMessage';
    },
    messageRemoved(state, action: PayloadAction<{ vgroupId: string; msgId: string }>) {
      const current = state.messages[action.payload.vgroupId];
      if (current) current.messages = current.messages.filter((m) => m.msgId !== action.payload.msgId);
    },
    messagesDropped(state, action: PayloadAction<string>) {
      delete state.messages[action.payload];
    },
  },
});

export const convosActions = convos.actions;
export default convos.reducer;
