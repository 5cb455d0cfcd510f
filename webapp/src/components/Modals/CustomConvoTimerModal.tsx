import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useServices } from '../../app/AppContext';
import {
  CUSTOM_TIMER_UNITS, CustomTimerUnit, customTimerMs, durationParts, isTimerAllowed, largestBurnOnRead, largestExpiry,
  MIN_BURN_ON_READ_MS, MIN_EXPIRY_MS, smallestBurnOnRead, TimerInputs, TimerKind,
} from '../../utils/convoTimers';
import type { DialogProps } from './dialogs';

/** Asks for a timer the menus do not offer; closes with the time in milliseconds, only when the limits allow it. */
export function CustomConvoTimerModal({ name, params }: DialogProps) {
  const { t } = useTranslation();
  const { modals } = useServices();
  const kind = (params?.kind === 'burnOnRead' ? 'burnOnRead' : 'expiry') as TimerKind;
  const inputs = params?.inputs as TimerInputs;
  const [count, setCount] = useState('1');
  const [unit, setUnit] = useState<CustomTimerUnit>(kind === 'expiry' ? 'hours' : 'minutes');
  const ms = customTimerMs(Number(count), unit);
  const allowed = Boolean(inputs) && isTimerAllowed(kind, ms, inputs);
  const long = (value: number) => {
    const { unit: u, count: c } = durationParts(value);
    return t(`duration.${u}`, { count: c });
  };
  const min = kind === 'expiry' ? MIN_EXPIRY_MS : (smallestBurnOnRead(inputs) || MIN_BURN_ON_READ_MS);
  const max = kind === 'expiry' ? largestExpiry(inputs) : largestBurnOnRead(inputs);
  return (
    <form className="modal custom-timer-modal" role="dialog" onSubmit={(e) => {
      e.preventDefault();
      if (allowed) modals.close(name, ms);
    }}>
      <h2>{t(kind === 'expiry' ? 'timers.expiryTitle' : 'timers.burnOnReadTitle')}</h2>
      <input type="number" min={1} step={1} value={count} aria-label={t('timers.count')}
        onChange={(e) => setCount(e.target.value)} />
      <select value={unit} aria-label={t('timers.unit')} onChange={(e) => setUnit(e.target.value as CustomTimerUnit)}>
        {CUSTOM_TIMER_UNITS.map((u) => <option key={u} value={u}>{t(`timers.units.${u}`)}</option>)}
      </select>
      <p className={`timer-range${allowed ? '' : ' invalid'}`}>{t('timers.range', { min: long(min), max: long(max) })}</p>
      <button type="button" onClick={() => modals.close(name)}>{t('dialogs.cancel')}</button>
      <button type="submit" disabled={!allowed}>{t('dialogs.save')}</button>
    </form>
  );
}
