// The only way a test build replaces the channel transport and the korvoweb
// base. Everything here is behind the "e2e" build mode, which the production
// build folds to false, so none of it reaches dist/.
export interface ChannelHook {
  transport: unknown;
  QWebChannel: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
}

interface Hooks {
  channel?: ChannelHook;
  korvowebBase?: string;
  /** A dialog name whose content throws while rendering. */
  failDialog?: string;
}

function hooks(): Hooks | undefined {
  if (import.meta.env.MODE !== 'e2e' && import.meta.env.MODE !== 'test') return undefined;
  return (globalThis as unknown as { __KORVO_TEST_HOOKS__?: Hooks }).__KORVO_TEST_HOOKS__;
}

export function testChannelHook(): ChannelHook | undefined {
  return hooks()?.channel;
}

export function testKorvowebBase(): string | undefined {
  return hooks()?.korvowebBase;
}

export function testFailingDialog(): string | undefined {
  return hooks()?.failDialog;
}
