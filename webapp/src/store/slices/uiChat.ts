import { createSlice, PayloadAction } from '@reduxjs/toolkit';

export type ConnectionStatus = 'connected' | 'connecting' | 'noConnection';
export interface TypingActivity {
  name: string;
  activity: 'typing' | 'voice';
}
export interface ScrollTargetState {
  msgId?: string;
  /** Changes on every request so the same target can be asked for twice. */
  seq: number;
}

export interface UiChatState {
  activeConvoId: string;
  scrollTarget: ScrollTargetState;
  connectionStatus: ConnectionStatus;
  clientSynchronized: boolean;
  typing: Record<string, TypingActivity[]>;
  unreadCounts: { messageUnreadRoomCount: number; messageUnreadGroupCount: number; messageUnreadDMCount: number };
  clockSkewMs: number;
}

const initialState: UiChatState = {
  activeConvoId: '',
  scrollTarget: { seq: 0 },
  connectionStatus: 'connected',
  clientSynchronized: false,
  typing: {},
  unreadCounts: { messageUnreadRoomCount: 0, messageUnreadGroupCount: 0, messageUnreadDMCount: 0 },
  clockSkewMs: 0,
};

const uiChat = createSlice({
  name: 'uiChat',
  initialState,
  reducers: {
    activeConvoSet(state, action: PayloadAction<string>) {
      state.activeConvoId = action.payload;
    },
    scrollTargetSet(state, action: PayloadAction<string | undefined>) {
      state.scrollTarget = { msgId: action.payload, seq: state.scrollTarget.seq + 1 };
    },
    connectionStatusSet(state, action: PayloadAction<ConnectionStatus>) {
      state.connectionStatus = action.payload;
    },
    clientSynchronizedSet(state, action: PayloadAction<boolean>) {
      state.clientSynchronized = action.payload;
    },
    typingSet(state, action: PayloadAction<{ vgroupId: string; activities: TypingActivity[] }>) {
      state.typing[action.payload.vgroupId] = action.payload.activities;
    },
    typingCleared(state) {
      state.typing = {};
    },
    unreadCountsSet(state, action: PayloadAction<Partial<UiChatState['unreadCounts']>>) {
      state.unreadCounts = { ...state.unreadCounts, ...action.payload };
    },
    clockSkewSet(state, action: PayloadAction<number>) {
      state.clockSkewMs = action.payload;
    },
  },
});

export const uiChatActions = uiChat.actions;
export default uiChat.reducer;
