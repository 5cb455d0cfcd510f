import { combineReducers, configureStore, createAction, type UnknownAction } from '@reduxjs/toolkit';
import convos from './slices/convos';
import features from './slices/features';
import uiChat from './slices/uiChat';
import modal from './slices/modal';
import panels from './slices/panels';
import composer from './slices/composer';
import * as s from './slices/simpleSlices';
import type { ThunkContext } from './thunks/context';

/** Sign-out: everything of the account goes; settings, features and the application name stay. */
export const appReset = createAction('app/reset');

const combined = combineReducers({
      account: s.account.reducer,
      calls: s.calls.reducer,
      coachMarks: s.coachMarks.reducer,
      convos,
      deviceSync: s.deviceSync.reducer,
      features,
      files: s.files.reducer,
      identity: s.identity.reducer,
      media: s.media.reducer,
      meetings: s.meetings.reducer,
      modal,
      os: s.os.reducer,
      overlay: s.overlay.reducer,
      panels,
      roomHistory: s.roomHistory.reducer,
      roomSearch: s.roomSearch.reducer,
      session: s.session.reducer,
      settings: s.settings.reducer,
      stagedFiles: s.stagedFiles.reducer,
      toast: s.toast.reducer,
      uiApp: s.uiApp.reducer,
      uiChat,
      users: s.users.reducer,
      windows: s.windows.reducer,
      signin: s.signin.reducer,
      composer,
});

type CombinedState = ReturnType<typeof combined>;

function rootReducer(state: CombinedState | undefined, action: UnknownAction): CombinedState {
  if (appReset.match(action) && state) {
    const fresh = combined(undefined, action);
    return { ...fresh, settings: state.settings, features: state.features, uiApp: state.uiApp };
  }
  return combined(state, action);
}

export function createStore(context: ThunkContext) {
  return configureStore({
    reducer: rootReducer,
    middleware: (getDefault) => getDefault({
      thunk: { extraArgument: context },
      serializableCheck: false,
      immutableCheck: false,
    }),
  });
}

export type AppStore = ReturnType<typeof createStore>;
export type RootState = ReturnType<AppStore['getState']>;
export type AppDispatch = AppStore['dispatch'];
