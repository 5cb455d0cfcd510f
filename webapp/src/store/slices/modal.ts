import { createSlice, PayloadAction } from '@reduxjs/toolkit';

export interface ModalEntry {
  name: string;
  params?: Record<string, unknown>;
}

/** The dialog stack, top last; a name stands at most once. */
const modal = createSlice({
  name: 'modal',
  initialState: { stack: [] as ModalEntry[] },
  reducers: {
    /** Appends the dialog unless its name is already on the stack. */
    opened(state, action: PayloadAction<ModalEntry>) {
      if (state.stack.some((m) => m.name === action.payload.name)) return;
      state.stack.push(action.payload);
    },
    closed(state, action: PayloadAction<string>) {
      state.stack = state.stack.filter((m) => m.name !== action.payload);
    },
    cleared(state) {
      state.stack = [];
    },
    paramsSet(state, action: PayloadAction<ModalEntry>) {
      const entry = state.stack.find((m) => m.name === action.payload.name);
      if (entry) entry.params = action.payload.params;
    },
  },
});

export const modalActions = modal.actions;
export default modal.reducer;
