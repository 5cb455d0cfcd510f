// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, Root } from 'react-dom/client';
import { Provider } from 'react-redux';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageCaches } from '../../../../src/lib/cache/MessageCaches';
import { createStore } from '../../../../src/store/store';
import { convosActions } from '../../../../src/store/slices/convos';
import * as s from '../../../../src/store/slices/simpleSlices';
import { ServicesContext } from '../../../../src/app/AppContext';
import { ModalController } from '../../../../src/components/Modals/ModalController';
import { ConvoInputContainer } from '../../../../src/components/ComposeBox/ConvoInputContainer';
import { mentionMode } from '../../../../src/components/ComposeBox/suggestions';
import { quickResponseForKey } from '../../../../src/components/ComposeBox/quickResponses';
import { audioConstraints, chooseDevice } from '../../../../src/components/ComposeBox/audioDevices';
import { plainPasteContent } from '../../../../src/utils/tiptap/plainPaste';
import { initTranslations } from '../../../../src/i18n/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects = noRects;
Range.prototype.getBoundingClientRect = () => new DOMRect();
Element.prototype.getClientRects = noRects;
initTranslations('en');

describe('what "@" opens', () => {
  it.each([
    ['', 'members'],
    ['hello ', 'members'],
    ['/help', 'bots'],
    ['/weather2', 'bots'],
    ['mail', undefined],
    ['say /help', undefined],
    ['/he-lp', undefined],
    ['/', undefined],
  ])('after %j: %s', (before, mode) => {
    expect(mentionMode(before)).toBe(mode);
  });
});

describe('quick response keys', () => {
  const ten = Array.from({ length: 11 }, (_, i) => `r${i + 1}`);
  it.each([
    ['1', 'r1'], ['9', 'r9'], ['0', 'r10'], ['a', undefined], ['Enter', undefined],
  ])('%s picks %s', (key, picked) => {
    expect(quickResponseForKey(ten, key)).toBe(picked);
  });
  it('picks nothing past a short list', () => {
    expect(quickResponseForKey(['only'], '2')).toBeUndefined();
    expect(quickResponseForKey(['only'], '0')).toBeUndefined();
  });
});

describe('paste without formatting', () => {
  it('keeps markdown characters as typed, one paragraph per line', () => {
    expect(plainPasteContent('**a**\r\n\n_b_')).toEqual([
      { type: 'paragraph', content: [{ type: 'text', text: '**a**' }] },
      { type: 'paragraph' },
      { type: 'paragraph', content: [{ type: 'text', text: '_b_' }] },
    ]);
  });
  it('refuses text longer than a message may be', () => {
    expect(plainPasteContent('a'.repeat(4096))).toHaveLength(1);
    expect(plainPasteContent('a'.repeat(4097))).toBeUndefined();
  });
});

describe('voice memo devices', () => {
  const devices = [
    { deviceId: 'mic1', kind: 'audioinput', label: 'USB' },
    { deviceId: 'spk1', kind: 'audiooutput', label: 'Desk' },
  ];
  it.each([
    ['audioinput', 'mic1', 'mic1'],
    ['audioinput', 'gone', ''],
    ['audioinput', 'spk1', ''],
    ['audiooutput', 'spk1', 'spk1'],
    ['audioinput', null, ''],
  ] as const)('%s stored %s gives %j', (kind, stored, chosen) => {
    expect(chooseDevice(devices, kind, stored)).toBe(chosen);
  });
  it('asks for exactly the chosen microphone, or any', () => {
    expect(audioConstraints('mic1')).toEqual({ audio: { deviceId: { exact: 'mic1' } } });
    expect(audioConstraints('')).toEqual({ audio: true });
  });
});

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

type PMEditor = { commands: { insertContent: (c: unknown) => void }; getText: () => string };

function mount(settings: Record<string, unknown> = {}, quickResponses: string[] = []) {
  const store = createStore({ channel: {}, fetch: {}, caches: new MessageCaches() } as never);
  const member = (idHash: string, name: string) => ({ idHash, id: `${name}@x.io`, name, moderator: false, isGuest: false, isUnauthorized: false });
  store.dispatch(convosActions.convoUpserted({
    vGroupID: 'g', type: 'group', title: 'G', unreadCount: 0, mentionCount: 0, unackErrorCount: 0, burnOnRead: 0,
    members: [member('u1', 'Ann'), member('b1', 'Weatherbot'), member('b2', 'Newsbot')],
  }));
  store.dispatch(s.users.actions.usersUpserted([
    { idHash: 'b1', id: 'weather@x.io', name: 'Weatherbot', isSelf: false, isGuest: false, isBot: true },
    { idHash: 'b2', id: 'news@x.io', name: 'Newsbot', isSelf: false, isGuest: false, isBot: true },
  ]));
  for (const [name, value] of Object.entries(settings)) store.dispatch(s.settings.actions.settingSet({ name, value }));
  store.dispatch(s.account.actions.patch({ quickResponses }));
  const call = vi.fn(async () => true);
  const sendUiAction = vi.fn(async () => true);
  const channel = { bridge: { call }, uiBridge: { call }, sendUiAction };
  const services = { channel, fetch: {}, modals: new ModalController(store) } as never;
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(
    <ServicesContext.Provider value={services}>
      <Provider store={store}><ConvoInputContainer vgroupId="g" /></Provider>
    </ServicesContext.Provider>));
  const editor = () => (host.querySelector('.ProseMirror') as unknown as { editor: PMEditor }).editor;
  const suggestions = () => [...host.querySelectorAll('.mention-suggestions li')].map((li) => li.textContent);
  return { store, call, sendUiAction, host, editor, suggestions };
}

describe('composer row', () => {
  it('lists the bots after a bot command and the members otherwise', async () => {
    const { editor, suggestions } = mount();
    await act(async () => { editor().commands.insertContent('/forecast@'); });
    expect(suggestions()).toEqual(['Newsbot', 'Weatherbot']);
    await act(async () => { editor().commands.insertContent(' then @'); });
    expect(suggestions()).toEqual(['All', 'Ann']);
    await act(async () => { editor().commands.insertContent(' mail@'); });
    expect(suggestions()).toEqual([]);
  });

  it('offers file, location and quick responses only when they are enabled and present', async () => {
    const off = mount({ filesEnabled: false, locationEnabled: false });
    expect(off.host.querySelector('.attach-button')).toBeNull();
    expect(off.host.querySelector('.location-button')).toBeNull();
    expect(off.host.querySelector('.quick-responses-button')).toBeNull();
    act(() => root?.unmount());

    const on = mount({ filesEnabled: true, locationEnabled: true }, ['On my way', 'Call me']);
    act(() => (on.host.querySelector('.attach-button') as HTMLButtonElement).click());
    act(() => (on.host.querySelector('.location-button') as HTMLButtonElement).click());
    expect(on.sendUiAction.mock.calls).toEqual([['uploadFile', { vgroupId: 'g' }], ['shareLocation', { vgroupId: 'g' }]]);
  });

  it('puts the quick response a digit picks into the box', async () => {
    const { host, editor } = mount({}, ['On my way', 'Call me']);
    act(() => (host.querySelector('.quick-responses-button') as HTMLButtonElement).click());
    const menu = host.querySelector('.quick-responses') as HTMLElement;
    expect([...menu.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['1On my way', '2Call me']);
    act(() => { menu.dispatchEvent(new KeyboardEvent('keydown', { key: '2', bubbles: true })); });
    expect(host.querySelector('.quick-responses')).toBeNull();
    expect(editor().getText()).toBe('Call me');
  });
});
