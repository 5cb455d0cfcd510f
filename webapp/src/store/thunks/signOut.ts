import type { UnknownAction } from '@reduxjs/toolkit';
import { appReset } from '../store';
import type { ThunkContext } from './context';
import { logger } from '../../utils/logger';

/** Sign-out: the account's conversations, messages, drafts, dialogs and panels are dropped. */
export function signOut() {
  return (dispatch: (a: UnknownAction) => unknown, _getState: unknown, ctx: ThunkContext) => {
    logger.info('signed out');
    ctx.caches.clear();
    dispatch(appReset());
  };
}
