import { useEffect } from 'react';
import { useSelector, useStore } from 'react-redux';
import { subscribeAlwaysOn } from '../apis/webChannel/subscriptions/alwaysOn';
import { subscribeChat } from '../apis/webChannel/subscriptions/chat';
import type { AppStore, RootState } from '../store/store';
import { useServices } from './AppContext';
import { setSupportedSdkErrors } from '../components/Modals/ModalController';
import { textT } from '../i18n/i18n';
import { logger } from '../utils/logger';

function AlwaysOn() {
  const { channel, fetch, modals } = useServices();
  const store = useStore() as AppStore;
  useEffect(() => subscribeAlwaysOn(channel, store, fetch, (info) => modals.pushSdkError(info, textT)),
    [channel, fetch, store, modals]);
  return null;
}

function Chat() {
  const { channel, fetch } = useServices();
  const store = useStore() as AppStore;
  useEffect(() => {
    const off = subscribeChat(channel, store, fetch);
    // After the list, stage, properties, contacts and saved state have been asked for.
    setSupportedSdkErrors((method, arg) => channel.bridge.call(method, arg)).catch((e) => logger.error('setSupportedErrors', e));
    return off;
  }, [channel, fetch, store]);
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
