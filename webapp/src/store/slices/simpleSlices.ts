import { createSlice, PayloadAction } from '@reduxjs/toolkit';
import type { User } from '../../lib/models';

// Slices whose state is set as a whole or key by key by the subscriptions.
function keyedSlice<S extends object>(name: string, initialState: S) {
  return createSlice({
    name,
    initialState,
    reducers: {
      patch(state, action: PayloadAction<Partial<S>>) {
        Object.assign(state, action.payload);
      },
    },
  });
}

export const account = keyedSlice('account', {
  allowNetworkInvites: false, isAdmin: false, isUvoNetwork: false, joinedNetworkName: '', quickResponses: [] as string[],
});
export const calls = keyedSlice('calls', { inCall: false, isCallShuttingDown: false });
export const coachMarks = keyedSlice('coachMarks', { tourStep: 0 });
export const deviceSync = keyedSlice('deviceSync', {
  requests: [] as { newDeviceKey: string; acceptMsgBackup: boolean }[],
  showSyncingScreen: false, verifyKey: '', supportBackup: false,
});
export const files = keyedSlice('files', { transfers: {} as Record<string, unknown> });
export const identity = keyedSlice('identity', { self: undefined as User | undefined });
export const media = keyedSlice('media', { playing: '' });
export const meetings = keyedSlice('meetings', { active: false });
export const os = keyedSlice('os', { isSleep: false });
export const overlay = keyedSlice('overlay', { open: '' });
export const roomHistory = keyedSlice('roomHistory', { items: [] as unknown[] });
export const roomSearch = keyedSlice('roomSearch', { items: [] as unknown[] });
export const stagedFiles = keyedSlice('stagedFiles', { files: [] as unknown[] });
export const toast = keyedSlice('toast', { items: [] as string[] });
export const uiApp = keyedSlice('uiApp', { name: 'chat' as 'chat' | 'signin' });
export const windows = keyedSlice('windows', { hasFocus: true });
export const signin = keyedSlice('signin', { page: '' });
export const session = keyedSlice('session', { expiresAtMs: 0, showTimeoutMenuItem: false });
export const settings = createSlice({
  name: 'settings',
  initialState: { values: {} as Record<string, unknown>, activeDevices: [] as { appId: string }[] },
  reducers: {
    settingSet(state, action: PayloadAction<{ name: string; value: unknown }>) {
      state.values[action.payload.name] = action.payload.value;
    },
    activeDevicesSet(state, action: PayloadAction<{ appId: string }[]>) {
      state.activeDevices = action.payload;
    },
    deviceRemoved(state, action: PayloadAction<string>) {
      state.activeDevices = state.activeDevices.filter((d) => d.appId !== action.payload);
    },
  },
});
export const users = createSlice({
  name: 'users',
  initialState: { byId: {} as Record<string, User>, avatarVersion: {} as Record<string, number> },
  reducers: {
    usersUpserted(state, action: PayloadAction<User[]>) {
      for (const u of action.payload) state.byId[u.idHash] = u;
    },
    avatarChanged(state, action: PayloadAction<string>) {
      state.avatarVersion[action.payload] = (state.avatarVersion[action.payload] ?? 0) + 1;
    },
  },
});
