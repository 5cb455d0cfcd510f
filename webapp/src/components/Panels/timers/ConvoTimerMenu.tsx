import { useTranslation } from 'react-i18next';
import { useSelector } from 'react-redux';
import type { RootState } from '../../../store/store';
import { useServices } from '../../../app/AppContext';
import { logger } from '../../../utils/logger';
import {
  durationParts, isTimerAllowed, menuWithCurrent, shownBurnOnRead, shownExpiry, TimerKind, TimerMenuEntry, timerMenu,
} from '../../../utils/convoTimers';
import { offeredTimers, timerInputs } from './timerInputs';

function entryValue(e: TimerMenuEntry): string {
  return e.kind === 'value' ? String(e.ms) : e.kind;
}

/** One timer of a conversation as a menu of the values allowed; a change goes to the native side at once. */
export function ConvoTimerMenu({ vgroupId, kind }: { vgroupId: string; kind: TimerKind }) {
  const { t } = useTranslation();
  const { channel, modals } = useServices();
  const convo = useSelector((s: RootState) => s.convos.convos[vgroupId]);
  const settings = useSelector((s: RootState) => s.settings.values);
  const inputs = timerInputs(convo, settings);
  const current = kind === 'expiry' ? shownExpiry(inputs) : shownBurnOnRead(inputs);
  const entries = menuWithCurrent(timerMenu(kind, offeredTimers(settings, kind), inputs), current);
  const long = (ms: number) => {
    const { unit, count } = durationParts(ms);
    return t(`duration.${unit}`, { count });
  };
  const label = (e: TimerMenuEntry) => (e.kind === 'off' ? t('timers.off') : e.kind === 'custom' ? t('timers.custom') : long(e.ms));

  const send = (ms: number) => {
    if (!isTimerAllowed(kind, ms, inputs)) {
      logger.warn('Timer refused by the limits');
      return;
    }
    channel.bridge.editConvo({ vgroupId, [kind === 'expiry' ? 'destructionTime' : 'burnOnRead']: ms })
      .catch((e) => logger.error('editConvo failed', e));
  };

  const choose = (value: string) => {
    if (value === 'custom') {
      modals.open<number>('CustomConvoTimerModal', { kind, inputs }).then((ms) => {
        if (typeof ms === 'number') send(ms);
      }, () => {});
      return;
    }
    send(value === 'off' ? 0 : Number(value));
  };

  const title = t(kind === 'expiry' ? 'timers.expiryTitle' : 'timers.burnOnReadTitle');
  return (
    <label className={`timer-menu timer-${kind}`}>{title}
      <select value={current > 0 ? String(current) : 'off'} onChange={(e) => choose(e.target.value)}>
        {current <= 0 && !entries.some((e) => e.kind === 'off') ? <option value="off" disabled>{t('timers.off')}</option> : null}
        {entries.map((e) => <option key={entryValue(e)} value={entryValue(e)}>{label(e)}</option>)}
      </select>
    </label>
  );
}
