import { useTranslation } from 'react-i18next';
import { useSelector } from 'react-redux';
import type { RootState } from '../store/store';
import { ConvoList } from '../components/ConvoList/ConvoList';
import { MessageList } from '../components/Convo/MessageList';

export function ChatPage() {
  const { t } = useTranslation();
  const active = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const status = useSelector((s: RootState) => s.uiChat.connectionStatus);
  return (
    <div className="chat-page">
      {status !== 'connected' ? <div className="connection-banner">{t(status)}</div> : null}
      <aside className="chat-sidebar"><ConvoList /></aside>
      <main className="chat-main">
        {active ? <MessageList key={active} vgroupId={active} /> : <div className="empty">{t('noConversation')}</div>}
      </main>
    </div>
  );
}
