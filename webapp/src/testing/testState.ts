// Counters that a test host reads through the page (counts only, no user data).
export interface TestState {
  webViewLoadedCalls: number;
  messageListRenderPasses: number;
  renderedRows: number;
  convoListItems: number;
  convoSwitchEnds: number;
  /** performance.now() of the last "ConvoSwitchEnd". */
  lastConvoSwitchEndAt: number;
}

export function testState(): TestState {
  const g = globalThis as unknown as { __testState?: TestState };
  g.__testState ??= {
    webViewLoadedCalls: 0, messageListRenderPasses: 0, renderedRows: 0, convoListItems: 0, convoSwitchEnds: 0, lastConvoSwitchEndAt: 0,
  };
  return g.__testState;
}
