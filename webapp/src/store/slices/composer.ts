import { createSlice, PayloadAction } from '@reduxjs/toolkit';
import type { NodeJSON } from '../../utils/tiptap/docTypes';

export interface ReplyOrEdit {
  type: 'reply' | 'edit' | 'editCaption';
  msgId: string;
}

export interface Draft {
  content: NodeJSON;
  replyOrEdit?: ReplyOrEdit;
}

/** Unsent drafts by conversation and the open conversation's reply or edit; they live in the page only. */
const composer = createSlice({
  name: 'composer',
  initialState: { drafts: {} as Record<string, Draft>, replyOrEdit: undefined as ReplyOrEdit | undefined },
  reducers: {
    draftSaved(state, action: PayloadAction<{ vgroupId: string; draft: Draft }>) {
      state.drafts[action.payload.vgroupId] = action.payload.draft;
    },
    draftRemoved(state, action: PayloadAction<string>) {
      delete state.drafts[action.payload];
    },
    replyOrEditSet(state, action: PayloadAction<ReplyOrEdit | undefined>) {
      state.replyOrEdit = action.payload;
    },
  },
});

export const composerActions = composer.actions;
export default composer.reducer;
