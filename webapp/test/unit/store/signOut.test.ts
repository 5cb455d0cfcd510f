import { describe, expect, it } from 'vitest';
import { MessageCaches } from '../../../src/lib/cache/MessageCaches';
import { createStore } from '../../../src/store/store';
import { convosActions } from '../../../src/store/slices/convos';
import { composerActions } from '../../../src/store/slices/composer';
import { modalActions } from '../../../src/store/slices/modal';
import { panelsActions } from '../../../src/store/slices/panels';
import * as s from '../../../src/store/slices/simpleSlices';
import { signOut } from '../../../src/store/thunks/signOut';
import { msg } from '../fixtures';

describe('sign-out', () => {
  it('drops conversations, drafts, dialogs, panels and cached messages but keeps settings', () => {
    const caches = new MessageCaches();
    const store = createStore({ channel: {}, fetch: {}, caches } as never);
    caches.getOrCreate('c1').upsertMany([msg(1)] as never);
    store.dispatch(convosActions.listItemsSet([{ vgroupId: 'c1', convoType: 'room', convoTitle: 'x', sortTimestamp: 1, unreadCount: 0, mentionCount: 0 }]));
    store.dispatch(composerActions.draftSaved({ vgroupId: 'c1', draft: { content: { type: 'doc' } } }));
    store.dispatch(modalActions.opened({ name: 'AlertModal' }));
    store.dispatch(panelsActions.pushed({ name: 'SearchPanel' }));
    store.dispatch(s.settings.actions.settingSet({ name: 'isProduction', value: false }));
    store.dispatch(signOut() as never);
    const state = store.getState();
    expect(state.convos.listItems).toEqual([]);
    expect(state.composer.drafts).toEqual({});
    expect(state.modal.stack).toEqual([]);
    expect(state.panels.stack).toEqual([]);
    expect(state.settings.values.isProduction).toBe(false);
    expect(caches.has('c1')).toBe(false);
  });
});
