import { ComponentType, useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useDispatch, useSelector } from 'react-redux';
import type { AppDispatch, RootState } from '../../store/store';
import { panelSide, panelsActions } from '../../store/slices/panels';
import { ErrorBoundary } from '../../app/ErrorBoundary';
import { bindShortcut } from '../../utils/shortcuts';
import { ConvoDetailsPanel } from './details/ConvoDetailsPanel';
import { ContactDetailsPanel } from './details/ContactDetailsPanel';

// Panels whose content lands with their own screens show an empty sheet for now.
const PANEL_CONTENTS: Record<string, ComponentType<{ args?: Record<string, unknown> }>> = {
  ConvoDetailsPanel,
  ContactDetailsPanel,
};

function PanelContent({ name, args }: { name: string; args?: Record<string, unknown> }) {
  const C = PANEL_CONTENTS[name];
  return C ? <C args={args} /> : <div className="panel-content" />;
}

/** Every panel of the stack on its side; the bottom one closes, the others go back. */
export function PanelManager() {
  const { t } = useTranslation();
  const stack = useSelector((s: RootState) => s.panels.stack);
  const dialogOpen = useSelector((s: RootState) => s.modal.stack.length > 0);
  const dispatch = useDispatch<AppDispatch>();
  const remembered = useRef<Element | null>(null);
  const topRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (stack.length > 0 && !remembered.current) remembered.current = document.activeElement;
    if (stack.length === 0 && remembered.current) {
      (remembered.current as HTMLElement).focus?.();
      remembered.current = null;
    }
    if (stack.length > 0 && !dialogOpen) topRef.current?.focus();
  }, [stack.length, dialogOpen]);

  useEffect(() => {
    if (stack.length === 0 || dialogOpen) return undefined;
    return bindShortcut('Escape', () => dispatch(panelsActions.cleared()));
  }, [stack.length, dialogOpen, dispatch]);

  if (stack.length === 0) return null;
  return (
    <div className="panel-layer" aria-hidden={dialogOpen ? true : undefined}>
      {stack.map((p, i) => {
        const isTop = i === stack.length - 1;
        return (
          <div key={p.name} className={`panel panel-${panelSide(p.name)}${p.name === 'SearchPanel' ? ' wide' : ''}`}
            aria-hidden={isTop ? undefined : true} tabIndex={-1} ref={isTop ? topRef : undefined} data-panel={p.name}>
            <button type="button" className={i === 0 ? 'panel-close' : 'panel-back'}
              aria-label={t(i === 0 ? 'dialogs.close' : 'dialogs.back')}
              onClick={() => dispatch(panelsActions.popped())}>{i === 0 ? '×' : '‹'}</button>
            <ErrorBoundary name={p.name} kind="panel">
              <PanelContent name={p.name} args={p.args} />
            </ErrorBoundary>
          </div>
        );
      })}
    </div>
  );
}
