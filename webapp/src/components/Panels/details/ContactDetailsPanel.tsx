import { useTranslation } from 'react-i18next';
import { useSelector } from 'react-redux';
import type { RootState } from '../../../store/store';
import { ConvoTimerMenu } from '../timers/ConvoTimerMenu';

/** One user; when the open conversation is the direct message with them, its timers as menus. */
export function ContactDetailsPanel({ args }: { args?: Record<string, unknown> }) {
  const { t } = useTranslation();
  const idHash = String(args?.idHash ?? '');
  const user = useSelector((s: RootState) => s.users.byId[idHash]);
  const activeId = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const active = useSelector((s: RootState) => s.convos.convos[activeId]);
  const isOwnDm = active?.type === 'dm' && active.members.some((m) => m.idHash === idHash) && !user?.isSelf;
  const name = user?.name ?? active?.members.find((m) => m.idHash === idHash)?.name ?? '';
  return (
    <div className="panel-content contact-details">
      <h2>{t('details.contactDetails')}</h2>
      <p className="contact-name">{user?.isGuest ? t('details.guestName', { name }) : name}</p>
      {isOwnDm ? (
        <section className="contact-timers">
          <ConvoTimerMenu vgroupId={activeId} kind="expiry" />
          <ConvoTimerMenu vgroupId={activeId} kind="burnOnRead" />
        </section>
      ) : null}
    </div>
  );
}
