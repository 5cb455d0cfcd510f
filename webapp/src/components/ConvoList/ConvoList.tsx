import { useDispatch, useSelector } from 'react-redux';
import type { AppDispatch, RootState } from '../../store/store';
import { switchActiveConvoAndMessage } from '../../store/thunks/messages';
import { testState } from '../../testing/testState';
import { useServices } from '../../app/AppContext';

/** The conversations, newest first; choosing one asks the native side to open it. */
export function ConvoList() {
  const items = useSelector((s: RootState) => s.convos.listItems);
  const active = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const dispatch = useDispatch<AppDispatch>();
  const { channel } = useServices();
  testState().convoListItems = items.length;
  return (
    <ul className="convo-list">
      {items.map((c) => (
        <li key={c.vgroupId} className={c.vgroupId === active ? 'active' : ''}>
          <button type="button" onClick={() => {
            channel.bridge.call('setActiveConvo', { vgroupId: c.vgroupId }).catch(() => {});
            dispatch(switchActiveConvoAndMessage(c.vgroupId));
          }}>
            <span className="title">{c.convoTitle}</span>
            {c.unreadCount > 0 ? <span className="badge">{c.unreadCount > 99 ? '99+' : c.unreadCount}</span> : null}
          </button>
        </li>
      ))}
    </ul>
  );
}
