import { ComponentType, useEffect, useRef } from 'react';
import { useSelector } from 'react-redux';
import type { RootState } from '../../store/store';
import { ErrorBoundary } from '../../app/ErrorBoundary';
import { useServices } from '../../app/AppContext';
import { bindShortcut } from '../../utils/shortcuts';
import {
  AddLinkModal, AlertModal, CannotAddUsersModal, CloseAccountModal, ConfirmModal, DialogProps, SdkErrorModal,
} from './dialogs';
import { SDK_ERROR_MODAL } from './ModalController';
import { CustomConvoTimerModal } from './CustomConvoTimerModal';
import { testFailingDialog } from '../../testing/testHooks';

/** The dialogs the manager knows, in its order; a name it does not know renders nothing. */
export const MODAL_NAMES = [
  'MoveFileModal', 'NewFolderModal', 'DeleteFileModal', 'RenameFileModal', 'UploadFileModal', 'SomethingWentWrongModal',
  'DeleteConvoModal', 'LeaveConvoModal', 'BlockUserModal', 'SuspendDeviceModal', 'CustomConvoTimerModal',
  'ChangeAddressModal', 'AlertModal', 'ConvoMembersModal', 'ConfirmModal', 'CloseAccountModal', 'CloseYourAccountModal',
  'ResetAppModal', 'ResetAccountModal', 'UninstallAppModal', 'DataRetentionModal', 'TranslationIsEnabledModal',
  'MyAccountModal', 'ChangePasswordModal', 'SignIntoOutlookAddInModal', 'LocationModal', 'NewRoomModal',
  'LeaveNetworkModal', 'ViewImageModal', 'AddLinkModal', 'LoadingModal', 'ReferAFriendModal',
  'UserAlreadyHasAnAccountModal', 'ReactionsModal', 'CantLeaveRoomModal', 'ScanQRCodeModal', 'EnterCodeManuallyModal',
  'SyncingDeviceModal', 'ReportUserModal', 'CheckSpeedModal', 'AtoVerificationCodeModal', 'ForceUpdateModal',
  'LimitedGuestAccessModal', 'SaveFormModal', 'FilePreviewModal', 'UploadDesktopLogsModal', SDK_ERROR_MODAL,
  'CannotAddUsersModal', 'LabFeatureModal', 'MySecurityCodeModal', 'ForwardMessageModal', 'SessionExpiringModal',
] as const;

const KNOWN = new Set<string>(MODAL_NAMES);

// Dialogs whose content lands with their own screens show as a plain confirmation for now.
const COMPONENTS: Record<string, ComponentType<DialogProps>> = {
  [SDK_ERROR_MODAL]: SdkErrorModal,
  CannotAddUsersModal,
  AlertModal,
  CloseAccountModal,
  AddLinkModal,
  CustomConvoTimerModal,
};

/** Test builds can make a dialog fail to render, to show its fallback. */
function failOnPurpose(name: string) {
  if (testFailingDialog() === name) throw new Error(`${name} failed on purpose`);
}

function Dialog(props: DialogProps) {
  failOnPurpose(props.name);
  const C = COMPONENTS[props.name] ?? ConfirmModal;
  return <C {...props} />;
}

/** Keeps Tab inside an element. */
function trapTab(root: HTMLElement, e: KeyboardEvent) {
  const focusable = [...root.querySelectorAll<HTMLElement>('button, input, textarea, select, a[href], [tabindex]')]
    .filter((el) => !el.hasAttribute('disabled'));
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  const inside = root.contains(document.activeElement);
  if (e.shiftKey && (document.activeElement === first || !inside)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (document.activeElement === last || !inside)) {
    e.preventDefault();
    first.focus();
  }
}

export function ModalManager() {
  const stack = useSelector((s: RootState) => s.modal.stack);
  const production = useSelector((s: RootState) => s.settings.values.isProduction !== false);
  const { modals } = useServices();
  const topRef = useRef<HTMLDivElement>(null);
  const top = stack[stack.length - 1];

  useEffect(() => {
    if (!top) return undefined;
    const offs = [
      bindShortcut('Escape', () => modals.close(top.name)),
      bindShortcut('Tab', (e) => topRef.current && trapTab(topRef.current, e)),
      bindShortcut('ShiftTab', (e) => topRef.current && trapTab(topRef.current, e)),
    ];
    return () => offs.forEach((f) => f());
  }, [top, modals]);

  if (stack.length === 0) return null;
  return (
    <div className="modal-manager">
      <div className="modal-backdrop" />
      {stack.map((entry, i) => (KNOWN.has(entry.name) ? (
        <div key={entry.name} className="modal-slot" aria-hidden={i < stack.length - 1 ? true : undefined}
          ref={i === stack.length - 1 ? topRef : undefined} data-modal={entry.name}>
          <ErrorBoundary name={entry.name} kind="dialog" production={production} onClose={() => modals.close(entry.name)}>
            <Dialog name={entry.name} params={entry.params} />
          </ErrorBoundary>
        </div>
      ) : null))}
    </div>
  );
}
