import { useTranslation } from 'react-i18next';
import { useSelector } from 'react-redux';
import type { RootState } from '../../store/store';
import { useServices } from '../../app/AppContext';
import { cannotAddModel, ErrorInfo, QueuedError } from './sdkErrors';
import { SDK_ERROR_MODAL } from './ModalController';

export interface DialogProps {
  name: string;
  params?: Record<string, unknown>;
}

function Lines({ text }: { text: string }) {
  const lines = text.split('\n');
  return <p className="dialog-body">{lines.map((l, i) => <span key={i}>{l}{i < lines.length - 1 ? <br /> : null}</span>)}</p>;
}

export function SdkErrorModal({ params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  const first = (params?.errors as QueuedError[] | undefined)?.[0];
  if (!first) return null;
  return (
    <div className="modal alert-modal sdk-error-modal" role="alertdialog" aria-labelledby="sdk-error-title">
      <h2 id="sdk-error-title">{first.title}</h2>
      <Lines text={first.body} />
      <button type="button" className="ok" onClick={() => modals.dismissFirstError()}>{t('dialogs.ok')}</button>
      <button type="button" className="close" aria-label={t('dialogs.close')} onClick={() => modals.dismissFirstError()}>×</button>
    </div>
  );
}

export function CannotAddUsersModal({ name, params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  const users = useSelector((s: RootState) => s.users.byId);
  const model = cannotAddModel((params?.info ?? {}) as ErrorInfo);
  return (
    <div className="modal cannot-add-modal" role="dialog">
      <h2>{t('dialogs.cannotAdd.title', { count: model.count })}</h2>
      {model.sections.map((s) => (
        <section key={s.kind} className={`cannot-add-${s.kind}`}>
          <p><span className="caution" aria-hidden>⚠</span>{t(`dialogs.cannotAdd.${s.kind}`, { count: s.userIds.length })}</p>
          {s.userIds.map((id) => <input key={id} readOnly value={users[id]?.name ?? id} />)}
        </section>
      ))}
      <button type="button" onClick={() => modals.close(name)}>{t('dialogs.ok')}</button>
    </div>
  );
}

export function AlertModal({ name, params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  return (
    <div className="modal alert-modal" role="alertdialog">
      <h2>{String(params?.title ?? '')}</h2>
      <Lines text={String(params?.body ?? '')} />
      <button type="button" onClick={() => modals.close(name, true)}>{t('dialogs.ok')}</button>
    </div>
  );
}

export function CloseAccountModal({ name }: DialogProps) {
  const { t } = useTranslation();
  const { modals, channel } = useServices();
  return (
    <div className="modal" role="dialog">
      <h2>{t('dialogs.closeAccount.title')}</h2>
      <p>{t('dialogs.closeAccount.body')}</p>
      <button type="button" onClick={() => modals.close(name)}>{t('dialogs.cancel')}</button>
      <button type="button" onClick={() => {
        channel.bridge.call('confirmSsoTerminateAccount').catch(() => {});
        modals.close(name);
      }}>{t('dialogs.closeAccount.confirm')}</button>
    </div>
  );
}

/** A confirmation for the dialogs that only ask; closes with true on confirmation. */
export function ConfirmModal({ name, params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  return (
    <div className="modal confirm-modal" role="dialog">
      {params?.title ? <h2>{String(params.title)}</h2> : null}
      {params?.body ? <Lines text={String(params.body)} /> : null}
      <button type="button" onClick={() => modals.close(name, false)}>{t('dialogs.cancel')}</button>
      <button type="button" className="confirm" onClick={() => modals.close(name, true)}>{t('dialogs.ok')}</button>
    </div>
  );
}

export function AddLinkModal({ name, params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  return (
    <form className="modal add-link-modal" role="dialog" onSubmit={(e) => {
      e.preventDefault();
      const data = new FormData(e.currentTarget);
      modals.close(name, { text: String(data.get('text') ?? ''), link: String(data.get('link') ?? '') });
    }}>
      <h2>{t('dialogs.addLink.title')}</h2>
      <label>{t('dialogs.addLink.text')}<input name="text" defaultValue={String(params?.text ?? '')} /></label>
      <label>{t('dialogs.addLink.link')}<input name="link" defaultValue={String(params?.link ?? '')} /></label>
      <button type="button" onClick={() => modals.close(name)}>{t('dialogs.cancel')}</button>
      <button type="submit">{t('dialogs.addLink.save')}</button>
    </form>
  );
}

export { SDK_ERROR_MODAL };
