import { BridgeAdapter } from './BridgeAdapter';
import { WebChannelAdapter } from './WebChannelAdapter';

/** The page's one set of channel adapters. */
export class KorvoWebChannel {
  readonly bridge = new BridgeAdapter();
  readonly environmentMgr = new WebChannelAdapter('environmentMgr');
  readonly fileManager = new WebChannelAdapter('fileManager');
  readonly uiBridge = new WebChannelAdapter('uiBridge');
  readonly korvoSettings = new WebChannelAdapter('korvoSettings');
  readonly serverModel = new WebChannelAdapter('serverModel');
  readonly onboardingBridge = new WebChannelAdapter('onboardingBridge');

  /** Sends one of the window's actions through "uiBridge". */
  sendUiAction(action: string, params: Record<string, unknown> = {}): Promise<unknown> {
    return this.uiBridge.call('sendAction', { action, ...params });
  }
}
