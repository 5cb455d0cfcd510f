import type { AppStore } from '../../store/store';
import { modalActions } from '../../store/slices/modal';
import { logger } from '../../utils/logger';
import { ErrorInfo, QueuedError, routeError, supportedErrorCodes, Translate } from './sdkErrors';

export const SDK_ERROR_MODAL = 'SdkErrorModal';

interface Waiter {
  resolve: (value: unknown) => void;
  value?: unknown;
  closedWithValue: boolean;
}

/** Opens and closes dialogs by name; `open` waits until its dialog leaves the stack. */
export class ModalController {
  private readonly waiters = new Map<string, Waiter[]>();
  private readonly unsubscribe: () => void;

  constructor(private readonly store: AppStore) {
    this.unsubscribe = store.subscribe(() => this.settle());
  }

  dispose(): void {
    this.unsubscribe();
  }

  push(name: string, params?: Record<string, unknown>): void {
    this.store.dispatch(modalActions.opened({ name, params }));
  }

  open<T = unknown>(name: string, params?: Record<string, unknown>): Promise<T | undefined> {
    this.push(name, params);
    if (!this.isOpen(name)) return Promise.resolve(undefined);
    return new Promise((resolve) => {
      const list = this.waiters.get(name) ?? [];
      list.push({ resolve: resolve as (v: unknown) => void, closedWithValue: false });
      this.waiters.set(name, list);
    });
  }

  openAlert(title: string, body: string): Promise<unknown> {
    return this.open('AlertModal', { title, body });
  }

  close(name: string, value?: unknown): void {
    for (const w of this.waiters.get(name) ?? []) {
      w.value = value;
      w.closedWithValue = true;
    }
    this.store.dispatch(modalActions.closed(name));
  }

  clear(): void {
    this.store.dispatch(modalActions.cleared());
  }

  isOpen(name: string): boolean {
    return this.store.getState().modal.stack.some((m) => m.name === name);
  }

  /** Resolves the waits of every dialog that has left the stack. */
  private settle(): void {
    for (const [name, list] of [...this.waiters]) {
      if (this.isOpen(name)) continue;
      this.waiters.delete(name);
      for (const w of list) w.resolve(w.closedWithValue ? w.value : undefined);
    }
  }

  /** Shows an error report of the native side. */
  pushSdkError(info: ErrorInfo, t: Translate): void {
    const route = routeError(info ?? {}, t);
    switch (route.kind) {
    case 'closeAccount':
      this.push('CloseAccountModal');
      return;
    case 'cannotAdd':
      this.push('CannotAddUsersModal', { info });
      return;
    case 'unknown':
      logger.warn(`Unknown SDK error code: ${String(info?.errorCode ?? '')}`);
      return;
    default:
      this.queueError(route.error);
    }
  }

  private queueError(error: QueuedError): void {
    const entry = this.store.getState().modal.stack.find((m) => m.name === SDK_ERROR_MODAL);
    if (!entry) {
      this.push(SDK_ERROR_MODAL, { errors: [error] });
      return;
    }
    const errors = [...((entry.params?.errors as QueuedError[]) ?? []), error];
    this.store.dispatch(modalActions.paramsSet({ name: SDK_ERROR_MODAL, params: { errors } }));
  }

  /** "OK" on the error dialog: the next queued error, or the dialog leaves when none is left. */
  dismissFirstError(): void {
    const entry = this.store.getState().modal.stack.find((m) => m.name === SDK_ERROR_MODAL);
    const errors = ((entry?.params?.errors as QueuedError[]) ?? []).slice(1);
    if (errors.length === 0) this.close(SDK_ERROR_MODAL);
    else this.store.dispatch(modalActions.paramsSet({ name: SDK_ERROR_MODAL, params: { errors } }));
  }
}

/** Declares the codes whose reports the page shows; once per start of the chat application. */
export function setSupportedSdkErrors(call: (method: string, arg: unknown) => Promise<unknown>): Promise<unknown> {
  return call('setSupportedErrors', { supportedErrors: supportedErrorCodes() });
}
