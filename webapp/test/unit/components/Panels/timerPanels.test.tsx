// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, Root } from 'react-dom/client';
import { Provider } from 'react-redux';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageCaches } from '../../../../src/lib/cache/MessageCaches';
import type { Convo } from '../../../../src/lib/models';
import { createStore } from '../../../../src/store/store';
import { convosActions } from '../../../../src/store/slices/convos';
import { uiChatActions } from '../../../../src/store/slices/uiChat';
import * as s from '../../../../src/store/slices/simpleSlices';
import { ServicesContext } from '../../../../src/app/AppContext';
import { ModalController } from '../../../../src/components/Modals/ModalController';
import { ModalManager } from '../../../../src/components/Modals/ModalManager';
import { ContactDetailsPanel } from '../../../../src/components/Panels/details/ContactDetailsPanel';
import { ConvoDetailsPanel } from '../../../../src/components/Panels/details/ConvoDetailsPanel';
import { convoDetailsModel } from '../../../../src/components/Panels/details/convoDetails';
import { initTranslations } from '../../../../src/i18n/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
initTranslations('en');
const S = 1000;

const member = (idHash: string, name: string, isGuest = false) => ({ idHash, name, moderator: false, isGuest, isUnauthorized: false });
const dm = (over: Partial<Convo> = {}): Convo => ({
  vGroupID: 'd', type: 'dm', title: 'Ann', unreadCount: 0, mentionCount: 0, unackErrorCount: 0, burnOnRead: 0,
  members: [member('me', 'Me'), member('ann', 'Ann')], ...over,
});

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

function mount(convo: Convo, settings: Record<string, unknown>, viaDetails = false) {
  const store = createStore({ channel: {}, fetch: {}, caches: new MessageCaches() } as never);
  store.dispatch(convosActions.convoUpserted(convo));
  store.dispatch(uiChatActions.activeConvoSet(convo.vGroupID));
  store.dispatch(s.identity.actions.patch({ self: { idHash: 'me', id: 'me@x.io', name: 'Me', isSelf: true, isGuest: false, isBot: false } }));
  for (const [name, value] of Object.entries(settings)) store.dispatch(s.settings.actions.settingSet({ name, value }));
  const editConvo = vi.fn(async () => true);
  const modals = new ModalController(store);
  const services = { channel: { bridge: { editConvo, call: vi.fn(async () => true) } }, fetch: {}, modals } as never;
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(
    <ServicesContext.Provider value={services}>
      <Provider store={store}>
        {viaDetails ? <ConvoDetailsPanel /> : <ContactDetailsPanel args={{ idHash: 'ann' }} />}<ModalManager />
      </Provider>
    </ServicesContext.Provider>));
  const select = (kind: string) => host.querySelector(`.timer-${kind} select`) as HTMLSelectElement;
  const options = (kind: string) => [...select(kind).options].map((o) => o.textContent);
  const choose = (kind: string, value: string) => act(() => {
    const el = select(kind);
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  return { store, host, editConvo, modals, select, options, choose };
}

describe('timer menus of a direct message', () => {
  it('follow the network maximum: no "Off", capped values, the shown value selected', () => {
    const { options, select } = mount(dm({ burnOnRead: 30 * S }), {
      maxMessageBOR: 10 * S, availableEnvelopeBOR: [5 * S, 10 * S, 30 * S], availableEnvelopeTTL: [3600 * S, 86400 * S],
    });
    expect(options('burnOnRead')).toEqual(['5 seconds', '10 seconds', 'Custom']);
    expect(select('burnOnRead').value).toBe(String(10 * S));
    expect(options('expiry')).toEqual(['Off', '1 hour', '1 day', 'Custom']);
  });

  it('send a chosen value with editConvo, and "Off" as 0', () => {
    const { choose, editConvo } = mount(dm({ burnOnRead: 30 * S }), { availableEnvelopeBOR: [5 * S, 30 * S], availableEnvelopeTTL: [3600 * S] });
    choose('burnOnRead', String(5 * S));
    choose('burnOnRead', 'off');
    choose('expiry', String(3600 * S));
    expect(editConvo.mock.calls).toEqual([
      [{ vgroupId: 'd', burnOnRead: 5 * S }], [{ vgroupId: 'd', burnOnRead: 0 }], [{ vgroupId: 'd', destructionTime: 3600 * S }],
    ]);
  });

  it('take a custom value through the dialog, which refuses one below the limits', async () => {
    const { choose, editConvo, host, store } = mount(dm(), { availableEnvelopeTTL: [3600 * S] });
    choose('expiry', 'custom');
    expect(store.getState().modal.stack.map((e) => e.name)).toEqual(['CustomConvoTimerModal']);
    const dialog = host.querySelector('.custom-timer-modal') as HTMLFormElement;
    const count = dialog.querySelector('input') as HTMLInputElement;
    const unit = dialog.querySelector('select') as HTMLSelectElement;
    const save = dialog.querySelector('button[type="submit"]') as HTMLButtonElement;
    const set = (el: HTMLInputElement | HTMLSelectElement, value: string) => act(() => {
      const proto = el instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLSelectElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
      el.dispatchEvent(new Event(el instanceof HTMLInputElement ? 'input' : 'change', { bubbles: true }));
    });
    set(unit, 'seconds');
    set(count, '30');
    expect(save.disabled).toBe(true);
    set(count, '90');
    expect(save.disabled).toBe(false);
    await act(async () => { save.click(); });
    expect(editConvo).toHaveBeenCalledWith({ vgroupId: 'd', destructionTime: 90 * S });
    expect(store.getState().modal.stack).toEqual([]);
  });

  it('show in the details of the open direct message, for the other member', () => {
    const { host, select } = mount(dm({ burnOnRead: 30 * S }), { availableEnvelopeBOR: [30 * S] }, true);
    expect(host.querySelector('.contact-name')?.textContent).toBe('Ann');
    expect(select('burnOnRead').value).toBe(String(30 * S));
  });

  it('are not shown for a user whose direct message is not open', () => {
    const { host } = mount(dm({ members: [member('me', 'Me'), member('bob', 'Bob')] }), {});
    expect(host.querySelector('.contact-timers')).toBeNull();
  });
});

describe('conversation details', () => {
  it('list ten members other than bots in contact order, and the bots apart', () => {
    const names = ['Kim', 'Al', 'Jo', 'Bea', 'Cy', 'Di', 'Ed', 'Fe', 'Gus', 'Hal', 'Ida', 'Lu'];
    const convo = dm({ type: 'group', members: [...names.map((n) => member(n, n)), member('bot', 'Helper'), member('', 'Nobody')] });
    const model = convoDetailsModel(convo, { bot: { idHash: 'bot', id: 'b', name: 'Helper', isSelf: false, isGuest: false, isBot: true } });
    expect(model.shown.map((m) => m.name)).toEqual(['Al', 'Bea', 'Cy', 'Di', 'Ed', 'Fe', 'Gus', 'Hal', 'Ida', 'Jo']);
    expect(model.memberCount).toBe(12);
    expect(model.bots.map((b) => b.name)).toEqual(['Helper']);
  });
});
