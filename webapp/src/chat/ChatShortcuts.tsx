import { useEffect } from 'react';
import { useDispatch, useSelector } from 'react-redux';
import type { AppDispatch, RootState } from '../store/store';
import { panelsActions } from '../store/slices/panels';
import { useServices } from '../app/AppContext';
import { bindShortcut } from '../utils/shortcuts';
import { logger } from '../utils/logger';

/** The page-wide shortcuts that open a panel or a dialog, reload, or focus the conversation search. */
export function ChatShortcuts() {
  const dispatch = useDispatch<AppDispatch>();
  const { modals, channel } = useServices();
  const active = useSelector((s: RootState) => s.uiChat.activeConvoId);
  useEffect(() => {
    const panel = (name: string) => (e: KeyboardEvent) => {
      e.preventDefault();
      dispatch(panelsActions.toggled({ name }));
    };
    const dialog = (name: string, params?: Record<string, unknown>) => (e: KeyboardEvent) => {
      e.preventDefault();
      modals.push(name, params);
    };
    const offs = [
      bindShortcut('Reload', (e) => {
        e.preventDefault();
        window.location.reload();
      }),
      bindShortcut('OpenSettings', panel('SettingsPanel')),
      bindShortcut('OpenContacts', panel('ContactsPanel')),
      bindShortcut('SupportScreen', panel('SupportPanel')),
      bindShortcut('UniversalSearch', panel('SearchPanel')),
      bindShortcut('CreateRoom', dialog('NewRoomModal')),
      bindShortcut('FocusFindRoomsAndDMs', (e) => {
        e.preventDefault();
        document.querySelector<HTMLInputElement>('.convo-search input')?.focus();
      }),
      bindShortcut('DebugActiveMessages', (e) => {
        e.preventDefault();
        logger.debug('active conversation', active ? '<redacted>' : 'none');
      }),
    ];
    if (active) {
      offs.push(bindShortcut('ViewConversation', panel('ConvoDetailsPanel')));
      offs.push(bindShortcut('LeaveConvo', (e) => {
        e.preventDefault();
        modals.open('LeaveConvoModal', { vgroupId: active }).then((ok) => {
          if (ok) channel.bridge.call('leaveConvo', { vgroupId: active }).catch(() => {});
        }, () => {});
      }));
      offs.push(bindShortcut('DeleteConvo', (e) => {
        e.preventDefault();
        modals.open('DeleteConvoModal', { vgroupId: active }).then((ok) => {
          if (ok) channel.bridge.call('deleteConvo', { vgroupId: active }).catch(() => {});
        }, () => {});
      }));
    }
    return () => offs.forEach((f) => f());
  }, [dispatch, modals, channel, active]);
  return null;
}
