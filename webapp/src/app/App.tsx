import { useEffect, useMemo } from 'react';
import { Provider, useSelector } from 'react-redux';
import { createHashRouter, Navigate, Outlet, RouterProvider, useLocation, useNavigate } from 'react-router-dom';
import { KorvoWebChannel } from '../apis/webChannel/KorvoWebChannel';
import { FetchClient } from '../apis/webFetch/fetchClient';
import { MessageCaches } from '../lib/cache/MessageCaches';
import type { Message } from '../lib/models';
import { featuresActions, isFeatureEnabled, readLocalOverrides } from '../store/slices/features';
import { createStore, RootState } from '../store/store';
import { setMetricSender } from '../utils/metrics';
import { testState } from '../testing/testState';
import { ChatPage } from '../chat/ChatPage';
import { ServicesContext } from './AppContext';
import { ChannelReadyManager } from './ChannelReadyManager';
import { ErrorBoundary } from './ErrorBoundary';
import { ModalController } from '../components/Modals/ModalController';
import { ModalManager } from '../components/Modals/ModalManager';
import { Subscriptions } from './Subscriptions';

function Shell() {
  const app = useSelector((s: RootState) => s.uiApp.name);
  const theme = useSelector((s: RootState) => s.settings.values.theme as string | undefined);
  const navigate = useNavigate();
  const location = useLocation();
  useEffect(() => {
    const className = !theme || theme === 'classic-theme' ? 'light-theme' : theme;
    document.getElementById('root')?.setAttribute('class', className);
  }, [theme]);
  useEffect(() => {
    if (app === 'signin' && !location.pathname.startsWith('/signin')) navigate('/signin', { replace: true });
    if (app === 'chat' && !location.pathname.startsWith('/chat')) navigate('/chat');
    // Only the application name drives navigation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [app]);
  return (
    <>
      <Subscriptions />
      <div className="banners" />
      <ModalManager />
      <Outlet />
      <div className="toast-container" />
      <div className="floating-content" />
    </>
  );
}

function Fallback() {
  const signin = useSelector((s: RootState) => isFeatureEnabled(s.features, 'Signin'));
  return <Navigate to={signin ? '/signin' : '/chat'} replace />;
}

function createRouter() {
  return createHashRouter([{
    path: '/',
    element: <ChannelReadyManager><Shell /></ChannelReadyManager>,
    children: [
      { path: 'loading', element: null },
      { path: 'signin/*', element: <div className="signin-landing" /> },
      { path: 'chat/*', element: <ChatPage /> },
      { path: '*', element: <Fallback /> },
      { index: true, element: <Fallback /> },
    ],
  }]);
}

/** The page's provider stack, outermost first. */
export function App() {
  const services = useMemo(() => {
    const channel = new KorvoWebChannel();
    const fetch = new FetchClient();
    const caches = new MessageCaches<Message>();
    const store = createStore({ channel, fetch, caches });
    let storage: Storage | undefined;
    try {
      storage = window.localStorage;
    } catch {
      storage = undefined;
    }
    store.dispatch(featuresActions.overridesSet(readLocalOverrides(storage)));
    setMetricSender((name, details) => (details
      ? channel.bridge.call<boolean>('sendAnalyticsMessage', { event: name, ...details })
      : channel.bridge.call<boolean>('sendAnalyticsEvent', { event: name })).then(Boolean));
    // The native side waits for this before releasing what it held back.
    channel.bridge.call('setIsWebViewLoaded', { status: true }).then(() => {
      testState().webViewLoadedCalls += 1;
    }, () => {});
    return { channel, fetch, store, modals: new ModalController(store), router: createRouter() };
  }, []);
  return (
    <ErrorBoundary name="main">
      <ServicesContext.Provider value={{ channel: services.channel, fetch: services.fetch, modals: services.modals }}>
        <Provider store={services.store}>
          <RouterProvider router={services.router} />
        </Provider>
      </ServicesContext.Provider>
    </ErrorBoundary>
  );
}
