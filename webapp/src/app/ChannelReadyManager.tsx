import { ReactNode, useEffect, useState } from 'react';
import { useDispatch, useStore } from 'react-redux';
import { openChannel } from '../apis/webChannel/channelTransport';
import { logger, setLoggerProduction } from '../utils/logger';
import * as s from '../store/slices/simpleSlices';
import { featuresActions, isFeatureEnabled, Stage } from '../store/slices/features';
import type { AppStore } from '../store/store';
import { useServices } from './AppContext';

const REQUIRED = ['bridge', 'korvoSettings', 'environmentMgr'];

/** The release stage the native side runs in; production unless it says otherwise. */
function stageOf(settings: Record<string, unknown>): Stage {
  if (settings.isProduction !== false) return 'production';
  if (settings.isBeta === true) return 'beta';
  if (settings.isAlpha === true) return 'nightly';
  return 'development';
}

/** Holds the application back until the channel objects it needs exist. */
export function ChannelReadyManager({ children }: { children: ReactNode }) {
  const { channel, fetch } = useServices();
  const store = useStore() as AppStore;
  const dispatch = useDispatch();
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let cancelled = false;
    (async () => {
      try {
        const objects = await openChannel();
        const missing = REQUIRED.filter((k) => !objects[k]);
        if (missing.length > 0) throw new Error(`missing channel objects: ${missing.join(', ')}`);
        const settings = objects.korvoSettings!;
        const showImmediately = Boolean(settings.showWebViewImmediately);
        const isProduction = settings.isProduction !== false;
        setLoggerProduction(isProduction);
        fetch.setContext({ isProduction });
        const loggedIn = await channel.bridge.call<boolean>('loginCompleted').catch(() => false);
        dispatch(s.settings.actions.settingSet({ name: 'showWebViewImmediately', value: showImmediately }));
        dispatch(s.settings.actions.settingSet({ name: 'isProduction', value: isProduction }));
        dispatch(featuresActions.stageSet({ stage: stageOf(settings) }));
        if (showImmediately && !loggedIn) {
          if (isFeatureEnabled(store.getState().features, 'Signin')) {
            dispatch(s.uiApp.actions.patch({ name: 'signin' }));
          } else {
            logger.error('Web signin unavailable; this state should be impossible');
          }
        }
      } catch (e) {
        logger.error('channel start-up failed', e instanceof Error ? e.message : e);
      }
      if (!cancelled) setReady(true);
    })();
    return () => {
      cancelled = true;
    };
  }, [channel, fetch, dispatch, store]);

  return ready ? <>{children}</> : null;
}
