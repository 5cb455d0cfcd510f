import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector } from 'react-redux';
import type { AppDispatch, RootState } from '../../../store/store';
import { panelsActions } from '../../../store/slices/panels';
import { useServices } from '../../../app/AppContext';
import { logger } from '../../../utils/logger';
import { durationParts, shownBurnOnRead, shownExpiry } from '../../../utils/convoTimers';
import { timerInputs } from '../timers/timerInputs';
import { convoDetailsModel, MAX_MEMBERS_TO_SHOW } from './convoDetails';
import { ContactDetailsPanel } from './ContactDetailsPanel';

/** The open room or group: its timers, members, bots, and leaving or deleting it; a direct message shows its contact. */
export function ConvoDetailsPanel() {
  const { t } = useTranslation();
  const dispatch = useDispatch<AppDispatch>();
  const { channel, modals } = useServices();
  const vgroupId = useSelector((s: RootState) => s.uiChat.activeConvoId);
  const convo = useSelector((s: RootState) => s.convos.convos[vgroupId]);
  const item = useSelector((s: RootState) => s.convos.listItems.find((c) => c.vgroupId === vgroupId));
  const users = useSelector((s: RootState) => s.users.byId);
  const settings = useSelector((s: RootState) => s.settings.values);
  const selfHash = useSelector((s: RootState) => s.identity.self?.idHash ?? '');
  if (!convo) return <div className="panel-content convo-details" />;
  if (convo.type === 'dm') {
    const other = convo.members.find((m) => m.idHash && m.idHash !== selfHash && !users[m.idHash]?.isSelf);
    return <ContactDetailsPanel args={{ idHash: other?.idHash ?? '' }} />;
  }
  const model = convoDetailsModel(convo, users);
  const inputs = timerInputs(convo, settings);
  const long = (ms: number) => {
    const { unit, count } = durationParts(ms);
    return t(`duration.${unit}`, { count });
  };
  const expiry = shownExpiry(inputs);
  const bor = shownBurnOnRead(inputs);
  const room = convo.type === 'room';
  const onlyModerator = room && Boolean(item?.isModerator) && (item?.moderatorCount ?? 0) < 2;
  const act = (dialog: string, method: string) => () => {
    modals.open(dialog, { vgroupId }).then((ok) => {
      if (ok) channel.bridge.call(method, { vgroupId }).catch((e) => logger.error(`${method} failed`, e));
    }, () => {});
  };
  const push = (name: string, args?: Record<string, unknown>) => () => dispatch(panelsActions.pushed({ name, args }));
  return (
    <div className="panel-content convo-details">
      <h2>{convo.title}</h2>
      {expiry > 0 ? <p className="details-expiry">{t('details.expiration', { time: long(expiry) })}</p> : null}
      {bor > 0 ? <p className="details-bor">{t('details.burnOnRead', { time: long(bor) })}</p> : null}
      <button type="button" onClick={push('RoomHistoryPanel')}>{t(room ? 'details.roomHistory' : 'details.groupHistory')}</button>
      <section className="details-members">
        <h3>{t(room ? 'details.roomMembers' : 'details.groupMembers')}</h3>
        <ul>{model.shown.map((m) => (
          <li key={m.idHash}><button type="button" onClick={push('ContactDetailsPanel', { idHash: m.idHash })}>
            {m.isGuest ? t('details.guestName', { name: m.name }) : m.name}</button></li>
        ))}</ul>
        {model.memberCount > MAX_MEMBERS_TO_SHOW ? (
          <button type="button" onClick={push('AllConvoMembersPanel')}>{t('details.viewAll', { count: model.memberCount })}</button>
        ) : null}
      </section>
      {model.bots.length > 0 ? (
        <section className="details-bots">
          <h3>{t('convoList.bots')}</h3>
          <p>{t(room ? 'details.botsRoom' : 'details.botsGroup')}</p>
          <ul>{model.bots.map((b) => <li key={b.idHash}>{b.name}</li>)}</ul>
        </section>
      ) : null}
      {room ? <button type="button" className="danger" onClick={act('DeleteConvoModal', 'deleteConvo')}>{t('details.deleteRoom')}</button> : null}
      {!onlyModerator ? (
        <button type="button" className="danger" onClick={act('LeaveConvoModal', 'leaveConvo')}>
          {t(room ? 'details.leaveRoom' : 'details.leaveGroup')}</button>
      ) : null}
    </div>
  );
}
