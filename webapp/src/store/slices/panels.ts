import { createSlice, PayloadAction } from '@reduxjs/toolkit';
import { logger } from '../../utils/logger';

export type PanelSide = 'left' | 'right';

export interface PanelEntry {
  name: string;
  args?: Record<string, unknown>;
}

const LEFT = new Set(['SettingsPanel', 'SupportPanel', 'ContactsPanel']);

export function panelSide(name: string): PanelSide {
  return LEFT.has(name) ? 'left' : 'right';
}

function refuse(name: string) {
  logger.warn('Panel rejected, already open:', name);
}

/** The side-panel stack, top last; a name stands at most once. */
const panels = createSlice({
  name: 'panels',
  initialState: { stack: [] as PanelEntry[] },
  reducers: {
    pushed(state, action: PayloadAction<PanelEntry>) {
      if (state.stack.some((p) => p.name === action.payload.name)) {
        refuse(action.payload.name);
        return;
      }
      state.stack.push(action.payload);
    },
    popped(state) {
      state.stack.pop();
    },
    /** Closes the panel when it is on top, else opens it; refused when it is open lower down. */
    toggled(state, action: PayloadAction<PanelEntry>) {
      const top = state.stack[state.stack.length - 1];
      if (top?.name === action.payload.name) {
        state.stack.pop();
      } else if (state.stack.some((p) => p.name === action.payload.name)) {
        refuse(action.payload.name);
      } else {
        state.stack.push(action.payload);
      }
    },
    cleared(state) {
      state.stack = [];
    },
    set(state, action: PayloadAction<PanelEntry>) {
      state.stack = [action.payload];
    },
  },
});

export const panelsActions = panels.actions;
export default panels.reducer;
