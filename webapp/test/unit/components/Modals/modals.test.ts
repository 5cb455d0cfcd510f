import { describe, expect, it, vi } from 'vitest';
import { MessageCaches } from '../../../../src/lib/cache/MessageCaches';
import { createStore } from '../../../../src/store/store';
import { panelsActions } from '../../../../src/store/slices/panels';
import { ModalController, SDK_ERROR_MODAL, setSupportedSdkErrors } from '../../../../src/components/Modals/ModalController';
import {
  CANNOT_ADD_CODES, cannotAddModel, describeError, ERROR_TABLE, QueuedError, supportedErrorCodes,
} from '../../../../src/components/Modals/sdkErrors';

function setup() {
  const store = createStore({ channel: {}, fetch: {}, caches: new MessageCaches() } as never);
  return { store, modals: new ModalController(store) };
}

// Fills placeholders the way the page's translation does.
const t = (key: string, values?: Record<string, unknown>) =>
  key.replace(/\{\{(\w+)\}\}/g, (_m, k) => String(values?.[k] ?? ''));

const names = (store: ReturnType<typeof setup>['store']) => store.getState().modal.stack.map((m) => m.name);

describe('dialog stack', () => {
  it('changes nothing when a name already on the stack is pushed again, also with other parameters', () => {
    const { store, modals } = setup();
    modals.push('AlertModal', { title: 'a' });
    modals.push('ConfirmModal');
    modals.push('AlertModal', { title: 'b' });
    expect(store.getState().modal.stack).toEqual([{ name: 'AlertModal', params: { title: 'a' } }, { name: 'ConfirmModal' }]);
  });

  it('resolves an open dialog with its return value, and with nothing when cleared', async () => {
    const { store, modals } = setup();
    const confirmed = modals.open('ConfirmModal');
    const alerted = modals.open('AlertModal');
    modals.close('ConfirmModal', 'yes');
    await expect(confirmed).resolves.toBe('yes');
    expect(names(store)).toEqual(['AlertModal']);
    modals.clear();
    await expect(alerted).resolves.toBeUndefined();
  });
});

describe('panel stack', () => {
  it('toggles the top panel closed and refuses, with a warning, one open lower down', () => {
    const { store } = setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    store.dispatch(panelsActions.pushed({ name: 'ConvoDetailsPanel' }));
    store.dispatch(panelsActions.pushed({ name: 'SearchPanel' }));
    store.dispatch(panelsActions.toggled({ name: 'ConvoDetailsPanel' }));
    expect(store.getState().panels.stack.map((p) => p.name)).toEqual(['ConvoDetailsPanel', 'SearchPanel']);
    expect(warn).toHaveBeenCalledWith('Panel rejected, already open:', 'ConvoDetailsPanel');
    store.dispatch(panelsActions.pushed({ name: 'SearchPanel' }));
    expect(warn).toHaveBeenCalledTimes(2);
    store.dispatch(panelsActions.toggled({ name: 'SearchPanel' }));
    expect(store.getState().panels.stack.map((p) => p.name)).toEqual(['ConvoDetailsPanel']);
    store.dispatch(panelsActions.set({ name: 'SettingsPanel' }));
    expect(store.getState().panels.stack.map((p) => p.name)).toEqual(['SettingsPanel']);
    warn.mockRestore();
  });
});

describe('error reports', () => {
  it('declares every code of the table and then the five cannot-add codes', async () => {
    const call = vi.fn(async () => true);
    await setSupportedSdkErrors(call);
    const codes = supportedErrorCodes();
    expect(call).toHaveBeenCalledWith('setSupportedErrors', { supportedErrors: codes });
    expect(codes.slice(-5)).toEqual([...CANNOT_ADD_CODES]);
    expect(new Set(codes).size).toBe(codes.length);
    expect(ERROR_TABLE.size).toBeGreaterThanOrEqual(60);
    expect(codes).toEqual(expect.arrayContaining(['SSO_ACCOUNT_TERMINATE', 'KOA_FOA_ON', 'DIRECTORY_SERVER_ERROR']));
  });

  it('shows two errors one after the other in one dialog; Escape clears both', () => {
    const { store, modals } = setup();
    modals.pushSdkError({ errorCode: 'MESSAGE_RECALL_FAILED' }, t);
    modals.pushSdkError({ errorCode: 'DM_CREATE_GENERIC_ERROR', user: 'ann' }, t);
    const errors = () => store.getState().modal.stack.find((m) => m.name === SDK_ERROR_MODAL)?.params?.errors as QueuedError[];
    expect(names(store)).toEqual([SDK_ERROR_MODAL]);
    expect(errors().map((e) => e.title)).toEqual(['Message Recall failed.', 'Unable to create direct message']);
    modals.dismissFirstError();
    expect(errors().map((e) => e.body)).toEqual(['Unable to create DM with ann.']);
    modals.pushSdkError({ errorCode: 'FILE_ALREADY_SAVED' }, t);
    modals.close(SDK_ERROR_MODAL);
    expect(names(store)).toEqual([]);
  });

  it('routes account termination, cannot-add and unknown codes to their own ends', () => {
    const { store, modals } = setup();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    modals.pushSdkError({ errorCode: 'NOPE' }, t);
    expect(warn).toHaveBeenCalledWith('Unknown SDK error code: NOPE');
    modals.pushSdkError({ errorCode: 'SSO_ACCOUNT_TERMINATE' }, t);
    modals.pushSdkError({ errorCode: 'GROUP_EDIT_USER_VERIFICATION_FAILED', unverifiedUserIds: ['a'] }, t);
    expect(names(store)).toEqual(['CloseAccountModal', 'CannotAddUsersModal']);
    warn.mockRestore();
  });

  it.each([
    ['server failure without ApiCode keeps its empty line', { errorCode: 'FAILED_TO_CREATE_CONVO', convoType: 'room',
      apiStatus: 'Bad', errStatus: 'E1', statusCode: 500 }, 'Failed to create room.\nBad\n\nE1\nStatus Code: 500\n'],
    ['leave refused for own entitlements', { errorCode: 'FAILED_TO_LEAVE_CONVO', tdfSelfUserUnauthorized: true },
      'You do not have the correct entitlements to make this change to the conversation.'],
    ['create ignores the entitlement flags', { errorCode: 'FAILED_TO_CREATE_CONVO', convoType: 'group',
      tdfSelfUserUnauthorized: true, ApiCode: 7 }, 'Failed to create group.\n\nApi Code: 7\n\n\n'],
    ['save rule, members', { errorCode: 'TDF_CANNOT_PIN_FILE', tdfSelfUserUnauthorized: false },
      'Members of this conversation do not have the correct entitlements for this file to be saved.'],
    ['save rule, undetermined', { errorCode: 'TDF_CANNOT_PIN_FILE' }, 'Unable to determine entitlements, try again later.'],
    ['call rule, others', { errorCode: 'FAILED_TO_START_CALL_TDF', tdfOtherUsersUnauthorized: true },
      'Members of this conversation do not have the correct entitlements to start a call.'],
    ['download, not self', { errorCode: 'TDF_CANNOT_DOWNLOAD_FILE', tdfSelfUserUnauthorized: false },
      'Unable to determine entitlements, try again later.'],
    ['details, absent message', { errorCode: 'SEND_FILE_FAILED_WITH_ERROR_DETAILS' }, ''],
    ['two lines', { errorCode: 'KOA_PROBLEM_WITH_CONFIG', statusMsg: 'x' }, /configuration\. .*\nKOA Error: x$/],
    ['placeholder', { errorCode: 'MODIFY_PROPERTY_FAILED_NO_SECURE_ROOM', vGroupID: 'g1' }, 'No secure room found with vGroupID: g1'],
  ])('%s', (_n, info, body) => {
    const described = describeError(info, t)!;
    if (body instanceof RegExp) expect(described.body).toMatch(body);
    else expect(described.body).toBe(body);
  });

  it.each([
    [{ unverifiedUserIds: ['a', 'b'] }, 2, ['unverified']],
    [{ unauthorizedUserIds: ['a'] }, 1, ['unauthorized']],
    [{ unauthorizedUserIds: ['a'], unverifiedUserIds: ['b'] }, 2, ['unauthorized', 'unverified']],
    [{}, 0, []],
  ])('cannot-add dialog for %o counts %d', (info, count, sections) => {
    const model = cannotAddModel(info);
    expect(model.count).toBe(count);
    expect(model.sections.map((s) => s.kind)).toEqual(sections);
  });
});
