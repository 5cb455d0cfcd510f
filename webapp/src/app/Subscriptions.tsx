import { useEffect } from 'react';
import { useSelector, useStore } from 'react-redux';
import { subscribeAlwaysOn } from '../apis/webChannel/subscriptions/alwaysOn';
import { subscribeChat } from '../apis/webChannel/subscriptions/chat';
import type { AppStore, RootState } from '../store/store';
import { useServices } from './AppContext';

function AlwaysOn() {
  const { channel, fetch } = useServices();
  const store = useStore() as AppStore;
  useEffect(() => subscribeAlwaysOn(channel, store, fetch), [channel, fetch, store]);
  return null;
}

function Chat() {
  const { channel, fetch } = useServices();
  const store = useStore() as AppStore;
  useEffect(() => subscribeChat(channel, store, fetch), [channel, fetch, store]);
  return null;
}

/** Mounted under the UI application's name so a change reconnects everything. */
export function Subscriptions() {
  const app = useSelector((s: RootState) => s.uiApp.name);
  return (
    <>
      <AlwaysOn key={`always-${app}`} />
      {app === 'chat' ? <Chat key="chat" /> : null}
    </>
  );
}
