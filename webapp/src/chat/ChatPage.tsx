import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector } from 'react-redux';
import type { AppDispatch, RootState } from '../store/store';
import { panelsActions } from '../store/slices/panels';
import { ConvoList } from '../components/ConvoList/ConvoList';
import { MessageList } from '../components/Convo/MessageList';
import { ConvoInputContainer } from '../components/ComposeBox/ConvoInputContainer';
import { PanelManager } from '../components/Panels/PanelManager';
import { ErrorBoundary } from '../app/ErrorBoundary';
import { ChatShortcuts } from './ChatShortcuts';

export function ChatPage() {
  const { t } = useTranslation();
  const dispatch = useDispatch<AppDispatch>();
  const active = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const status = useSelector((s: RootState) => s.uiChat.connectionStatus);
  // Another conversation closes the side panels.
  useEffect(() => {
    dispatch(panelsActions.cleared());
  }, [active, dispatch]);
  return (
    <div className="chat-page">
      <ChatShortcuts />
      {status !== 'connected' ? <div className="connection-banner">{t(status)}</div> : null}
      <aside className="chat-sidebar"><ErrorBoundary name="convoList"><ConvoList /></ErrorBoundary></aside>
      <main className="chat-main">
        {active ? <MessageList key={active} vgroupId={active} /> : <div className="empty">{t('noConversation')}</div>}
        {active ? <ErrorBoundary name="composer"><ConvoInputContainer vgroupId={active} /></ErrorBoundary> : null}
      </main>
      <PanelManager />
    </div>
  );
}
