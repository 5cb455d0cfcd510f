// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, Root } from 'react-dom/client';
import { Provider } from 'react-redux';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageCaches } from '../../../../src/lib/cache/MessageCaches';
import { createStore } from '../../../../src/store/store';
import { composerActions } from '../../../../src/store/slices/composer';
import { ServicesContext } from '../../../../src/app/AppContext';
import { ModalController } from '../../../../src/components/Modals/ModalController';
import { ConvoInputContainer } from '../../../../src/components/ComposeBox/ConvoInputContainer';
import { initTranslations } from '../../../../src/i18n/i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom lays nothing out; the editor only asks where the cursor is when it scrolls it into view.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects = noRects;
Range.prototype.getBoundingClientRect = () => new DOMRect();
Element.prototype.getClientRects = noRects;
initTranslations('en');

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  document.body.innerHTML = '';
});

function mount() {
  const store = createStore({ channel: {}, fetch: {}, caches: new MessageCaches() } as never);
  const call = vi.fn(async () => true);
  const channel = { bridge: { call }, uiBridge: { call }, sendUiAction: call };
  const services = { channel, fetch: {}, modals: new ModalController(store) } as never;
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  const render = (vgroupId: string) => act(() => root!.render(
    <ServicesContext.Provider value={services}>
      <Provider store={store}><ConvoInputContainer vgroupId={vgroupId} /></Provider>
    </ServicesContext.Provider>));
  const text = () => host.querySelector('.compose-editor')?.textContent ?? null;
  return { store, call, render, text, host };
}

describe('drafts', () => {
  it('survive a switch of conversation with the reply in progress, and come back', async () => {
    const { store, render, text, call } = mount();
    render('a');
    await act(async () => {});
    // Typing goes through the editor the component owns.
    act(() => { store.dispatch(composerActions.replyOrEditSet({ type: 'reply', msgId: 'm1' })); });
    const pm = (document.querySelector('.ProseMirror') as unknown as { editor: { commands: { insertContent: (t: string) => void } } }).editor;
    act(() => pm.commands.insertContent('unsent words'));
    expect(text()).toBe('unsent words');
    expect(call).toHaveBeenCalledWith('sendTypingActivity', { activity: 'typing' });
    render('b');
    await act(async () => {});
    expect(text()).toBe('');
    expect(store.getState().composer.replyOrEdit).toBeUndefined();
    expect(Object.keys(store.getState().composer.drafts)).toEqual(['a']);
    render('a');
    await act(async () => {});
    expect(text()).toBe('unsent words');
    // Entering a conversation starts a fresh undo history: undo cannot take the draft away.
    const restored = (document.querySelector('.ProseMirror') as unknown as { editor: { commands: { undo: () => boolean } } }).editor;
    act(() => { restored.commands.undo(); });
    expect(text()).toBe('unsent words');
    expect(store.getState().composer.replyOrEdit).toEqual({ type: 'reply', msgId: 'm1' });
    // An empty box with nothing in progress leaves no draft behind.
    act(() => { store.dispatch(composerActions.replyOrEditSet(undefined)); });
    const pm2 = (document.querySelector('.ProseMirror') as unknown as { editor: { commands: { clearContent: () => void } } }).editor;
    act(() => pm2.commands.clearContent());
    render('b');
    await act(async () => {});
    expect(store.getState().composer.drafts.a).toBeUndefined();
  });
});
