import type { AppStore } from '../../../store/store';
import * as s from '../../../store/slices/simpleSlices';
import { featuresActions } from '../../../store/slices/features';
import { uiChatActions } from '../../../store/slices/uiChat';
import { convosActions } from '../../../store/slices/convos';
import { modalActions } from '../../../store/slices/modal';
import { panelsActions } from '../../../store/slices/panels';
import { TrailingBatcher } from '../../../utils/batching';
import { logger } from '../../../utils/logger';
import type { FetchClient } from '../../webFetch/fetchClient';
import type { KorvoWebChannel } from '../KorvoWebChannel';
import { environmentMirrors, korvoSettingsMirrors, mirrorSettings } from './settingsMirror';
import {
  handleSessionExpiry, ServerConnectivityTracker, startClockSync,
} from './timekeeping';
import { fetchActiveConvoMessages } from '../../../store/thunks/messages';
import { signOut } from '../../../store/thunks/signOut';

export const USER_BATCH_MS = 100;
const AVATAR_CHANGED_BIT = 1;

/** The subscriptions that hold while the page lives; returns the function that ends them. */
export function subscribeAlwaysOn(channel: KorvoWebChannel, store: AppStore, fetch: FetchClient,
  onError: (info: Record<string, unknown>) => void = () => {}): () => void {
  const { bridge, korvoSettings, environmentMgr, serverModel, onboardingBridge } = channel;
  const dispatch = store.dispatch;
  const setting = (name: string, value: unknown) => dispatch(s.settings.actions.settingSet({ name, value }));
  const read = <T>(method: string) => bridge.call<T>(method);
  const off: (() => void)[] = [];

  const users = new TrailingBatcher<string>(USER_BATCH_MS, (ids) => {
    const unique = [...new Set(ids)];
    Promise.all(unique.map((id) => fetch.call('getUser', id).catch(() => undefined))).then((found) => {
      const known = found.filter((u): u is NonNullable<typeof u> => Boolean(u));
      if (known.length > 0) dispatch(s.users.actions.usersUpserted(known));
    });
  });
  off.push(() => users.dispose());
  off.push(bridge.connect('userChanged', (idHash: string, changeMask: number) => {
    users.push(idHash);
    if (changeMask & AVATAR_CHANGED_BIT) dispatch(s.users.actions.avatarChanged(idHash));
  }));
  off.push(bridge.connect('userAdded', (idHash: string) => users.push(idHash)));
  off.push(bridge.connect('errorCodeEmitted', (info: unknown) => {
    onError(info && typeof info === 'object' ? info as Record<string, unknown> : {});
  }));
  off.push(bridge.connect('windowFocusChanged', (arg: { hasFocus?: boolean }) => {
    dispatch(s.windows.actions.patch({ hasFocus: Boolean(arg?.hasFocus) }));
  }));
  read<boolean>('isWindowFocused').then((hasFocus) => dispatch(s.windows.actions.patch({ hasFocus: Boolean(hasFocus) })),
    (e) => logger.devError('isWindowFocused failed', e));
  off.push(bridge.connectProperty('callStatusChanged', () => {
    read<boolean>('getSelfCallStatus').then((inCall) => dispatch(s.calls.actions.patch({ inCall: Boolean(inCall) })), () => {});
  }));
  off.push(bridge.connectProperty('isCallShuttingDownChanged', () => {
    read<boolean>('getIsCallShuttingDown').then((v) => dispatch(s.calls.actions.patch({ isCallShuttingDown: Boolean(v) })), () => {});
  }));
  off.push(bridge.connect('fileStatusChanged', (status: { id?: string }) => {
    const transfers = { ...store.getState().files.transfers, [String(status?.id ?? '')]: status };
    dispatch(s.files.actions.patch({ transfers }));
  }));
  off.push(bridge.connect('filesStaged', (files: unknown[]) => {
    dispatch(s.stagedFiles.actions.patch({ files: Array.isArray(files) ? files : [] }));
  }));
  let synchronized: boolean | undefined;
  off.push(bridge.connectProperty('clientSynchronizedChanged', () => {
    read<boolean>('clientSynchronized').then((now) => {
      const was = synchronized;
      synchronized = Boolean(now);
      dispatch(uiChatActions.clientSynchronizedSet(synchronized));
      if (was === false && synchronized) catchUpAfterSync(store, fetch);
    }, () => {});
  }));
  off.push(bridge.connect('sleepChanged', (isSleep: boolean) => dispatch(s.os.actions.patch({ isSleep: Boolean(isSleep) }))));
  off.push(bridge.connect('devicesChanged', (payload: { action?: string; devices?: { appId: string }[]; appId?: string }) => {
    if (payload?.action === 'added') dispatch(s.settings.actions.activeDevicesSet(payload.devices ?? []));
    else dispatch(s.settings.actions.deviceRemoved(String(payload?.appId ?? '')));
  }));
  off.push(bridge.connect('guardEnabledChanged', () => {
    read<boolean>('isGuardEnabled').then((v) => setting('guardEnabled', v), () => {});
  }));
  off.push(bridge.connect('accountAttributesChanged', () => {
    bridge.property<Record<string, unknown>>('accountAttributes').then((a) => dispatch(s.account.actions.patch(a ?? {})), () => {});
  }));
  off.push(bridge.connect('triggerDeviceAddRequest', (acceptMsgBackup: boolean, newDeviceKey: string, hideRequest: boolean) => {
    if (hideRequest) return;
    const requests = [...store.getState().deviceSync.requests, { newDeviceKey, acceptMsgBackup }];
    dispatch(s.deviceSync.actions.patch({ requests }));
  }));
  off.push(bridge.connect('showDeviceSyncingScreen', (show: boolean) => dispatch(s.deviceSync.actions.patch({ showSyncingScreen: Boolean(show) }))));
  off.push(bridge.connect('switchedToCode', (verifyKey: string, supportBackup: boolean) => {
    dispatch(s.deviceSync.actions.patch({ verifyKey, supportBackup: Boolean(supportBackup) }));
  }));
  off.push(bridge.connect('atoDeviceAddRequest', (show: boolean, code: string) => {
    dispatch(modalActions.closed('AtoVerificationCodeModal'));
    if (show) dispatch(modalActions.opened({ name: 'AtoVerificationCodeModal', params: { code } }));
  }));
  off.push(bridge.connectProperty('updateAvailableChanged', () => {
    bridge.property('updateAvailable').then((v) => setting('updateAvailable', v), () => {});
  }));
  off.push(bridge.connectProperty('forcedUpdateChanged', () => {
    bridge.property<boolean>('forcedUpdateAvailable').then((v) => {
      const open = store.getState().modal.stack.some((m) => m.name === 'ForceUpdateModal');
      if (v === true && !open) dispatch(modalActions.opened({ name: 'ForceUpdateModal' }));
    }, () => {});
  }));
  off.push(bridge.connectProperty('brandingLinksChanged', () => {
    read('getBrandingLinks').then((v) => setting('brandingLinks', v), () => {});
  }));
  off.push(bridge.connect('reauthenticationResult', (result: unknown) => setting('reauthenticationResult', result)));
  off.push(bridge.connect('loginCompletedChanged', (isCompleted: boolean) => {
    if (!isCompleted && store.getState().uiApp.name === 'chat') store.dispatch(signOut());
  }));
  off.push(bridge.connect('logsReady', (success: boolean) => logger.info('logsReady', Boolean(success))));

  off.push(mirrorSettings(korvoSettings, korvoSettingsMirrors(), (name, value) => {
    setting(name, value);
    if (name === 'nightlyBetaRing') {
      dispatch(featuresActions.stageSet({ stage: store.getState().features.stage, nightlyBetaRing: Boolean(value) }));
    }
  }));
  off.push(mirrorSettings(environmentMgr, environmentMirrors(), setting));
  off.push(environmentMgr.connect('signalSessionWarning', () => {
    dispatch(panelsActions.cleared());
    dispatch(s.session.actions.patch({ showTimeoutMenuItem: true }));
    dispatch(modalActions.opened({ name: 'SessionExpiringModal' }));
  }));
  off.push(environmentMgr.connectProperty('signalSessionExpiresAtChanged', () => {
    Promise.all([environmentMgr.property<number>('sessionExpiresAt'),
      environmentMgr.property<number>('sessionFirstWarningSeconds')]).then(([expires, firstWarning]) => {
      if (typeof expires !== 'number') return;
      const state = store.getState();
      const stored = handleSessionExpiry(expires, state.session.expiresAtMs, Date.now() - state.uiChat.clockSkewMs,
        Number(firstWarning ?? 0), {
          hideTimeoutItem: () => dispatch(s.session.actions.patch({ showTimeoutMenuItem: false })),
          closeExpiringDialog: () => dispatch(modalActions.closed('SessionExpiringModal')),
        });
      dispatch(s.session.actions.patch({ expiresAtMs: stored }));
    }, () => {});
  }));
  off.push(serverModel.connectProperty('isKOAProxyConfiguredChanged', () => {
    serverModel.property('isKOAProxyConfigured').then((v) => setting('isKOAProxyConfigured', v), () => {});
  }));
  off.push(serverModel.connectProperty('currentHostStatusChanged', () => {
    serverModel.property('currentHostStatus').then((v) => setting('currentHostStatus', v), () => {});
  }));
  off.push(onboardingBridge.connect('onboardingPageChanged', (page: string) => {
    if (page === 'signedOut') store.dispatch(signOut());
  }));

  off.push(startClockSync(() => read<number>('getAppClock'), (skew) => dispatch(uiChatActions.clockSkewSet(skew)),
    () => store.getState().uiChat.clockSkewMs));
  read<boolean>('use12HourFormat').then((v) => setting('use12HourFormat', v), (e) => logger.devError(e));

  const tracker = new ServerConnectivityTracker(() => read<boolean>('isServerConnected'), (status, connected) => {
    setting('isServerConnected', connected);
    dispatch(uiChatActions.connectionStatusSet(status));
  });
  off.push(bridge.connectProperty('isServerConnectedChanged', () => {
    tracker.onChanged().catch((e) => logger.error(e));
  }));
  off.push(() => tracker.cancel());

  return () => off.forEach((f) => f());
}

function catchUpAfterSync(store: AppStore, fetch: FetchClient): void {
  fetch.call('getConvoListItems', '').then((items) => store.dispatch(convosActions.listItemsSet(items)), () => {});
  const active = store.getState().uiChat.activeConvoId;
  if (active) store.dispatch(fetchActiveConvoMessages(active, 'newest'));
}
