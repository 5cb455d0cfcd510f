import type { WebChannelAdapter } from '../WebChannelAdapter';

export type SettingSink = (name: string, value: unknown) => void;

interface Mirror {
  signal: string;
  /** Property read and the setting it goes to, with an optional conversion. */
  reads: { property: string; setting: string; convert?: (v: unknown) => unknown }[];
}

const seconds = (v: unknown) => (typeof v === 'number' ? v * 1000 : 0);
const secondsList = (v: unknown) => (Array.isArray(v) ? v.map((s) => (typeof s === 'number' ? s * 1000 : 0)) : []);

function same(signal: string, property?: string, setting?: string): Mirror {
  const name = property ?? signal.replace(/^(on|signal)/, '').replace(/Changed$/, '');
  const prop = property ?? name.charAt(0).toLowerCase() + name.slice(1);
  return { signal, reads: [{ property: prop, setting: setting ?? prop }] };
}

const KORVO_SETTINGS_SIGNALS = ['isAutoUnlockMessagesChanged', 'messagesRightSideChanged',
  'isTranslationEnabledChanged', 'isTranslationAvailableChanged', 'typingIndicatorChanged', 'dmConvoListChanged',
  'enableNotificationsChanged', 'onlyShow1To1NotificationsChanged', 'showAnonymousNotificationsChanged',
  'linkPreviewsEnabledChanged', 'displayMapsChanged', 'mapTypeChanged', 'zoomLevelChanged', 'enableProxyChanged',
  'autoMsgResendEnabledChanged', 'autoMsgResendPeriodChanged', 'isTcpCallingChanged', 'HDVideoChanged',
  'participantLeaveSoundChanged', 'nightlyBetaRingChanged', 'quillonOverrideAddressChanged',
  'onLoggingEmulateProductionChanged', 'onLoggingEnabledChanged', 'onLoggingExtendedEnabledChanged',
  'developerLoggingChanged', 'uiLoggingEnabledChanged', 'enableCallStatsChanged', 'switchboardDiagnosticsChanged',
  'socksUDPCallingChanged', 'enableCleanAttachmentsChanged', 'screenShareWindowExclusionChanged',
  'ssoEnabledChanged', 'is2FAEnabledChanged', 'is2FAActiveChanged', 'isMetricsEnabledChanged',
  'isMetricsAvailableChanged', 'presenceEnabledChanged', 'enableChangePWChanged', 'useOpenGLESChanged',
  'winTextScaleFactorChanged', 'languageCodeChanged', 'fileManagerChanged', 'webViewAddressChanged',
  'mlsEnabledChanged', 'mlsProtocolEnabledChanged', 'screenSecurityEnabledChanged', 'showWebViewImmediatelyChanged'];

const KORVO_SETTINGS_SPECIAL: Record<string, Mirror> = {
  typingIndicatorChanged: same('typingIndicatorChanged', 'typingIndicator', 'isTypingIndicatorEnabled'),
  dmConvoListChanged: same('dmConvoListChanged', 'dmConvoList', 'convosCombined'),
  enableProxyChanged: same('enableProxyChanged', 'isEnableKOAProxy'),
  enableCallStatsChanged: same('enableCallStatsChanged', 'isCallStatsEnabled'),
  enableCleanAttachmentsChanged: same('enableCleanAttachmentsChanged', 'isCleanAttachmentsEnabled'),
  presenceEnabledChanged: same('presenceEnabledChanged', 'isPresenceEnabled'),
  onLoggingEmulateProductionChanged: same('onLoggingEmulateProductionChanged', 'loggingEmulateProduction'),
  onLoggingEnabledChanged: same('onLoggingEnabledChanged', 'loggingEnabled'),
  onLoggingExtendedEnabledChanged: same('onLoggingExtendedEnabledChanged', 'loggingExtendedEnabled'),
  mlsEnabledChanged: {
    signal: 'mlsEnabledChanged',
    reads: ['mlsEnabled', 'mlsMigrationEnabled', 'mlsGroupEnabled', 'mlsDMEnabled'].map((p) => ({ property: p, setting: p })),
  },
};

const ENVIRONMENT_SIGNALS = ['onLocationEnabledChanged', 'onLocationAllowMapsChanged', 'onFilesEnabledChanged',
  'onEnableBotButtonsInRoomsChanged', 'onMaxMessageTTLChanged', 'onMaxMessageBORChanged',
  'onAvailableEnvelopeBORChanged', 'onAvailableEnvelopeTTLChanged', 'signalMaxUploadSizeChanged',
  'onEnableRichProfileCardChanged', 'signalTypingIndicatorAllowedRemotely', 'signalAllowLinkPreviewChanged',
  'onEnableKOAChanged', 'signalComplianceConfigValidChanged', 'onPresenceAllowedChanged',
  'onCanChangePasswordChanged', 'onPasswordHelp', 'onPasswordRegex', 'onPasswordMinLen', 'onPasswordLowercase',
  'onPasswordUppercase', 'onPasswordNumbers', 'onPasswordSymbols', 'onForceKOAChanged', 'signalForceTcpCallChanged',
  'onCanLeaveNetworkChanged', 'signalCheckForUpdatesChanged', 'onAllowHybridViewChanged',
  'signalShredderIntensityChanged', 'signalCanStart11CallChanged', 'signalCanStartGroupCallChanged',
  'signalCanStartRoomCallChanged', 'signalEnableFileDownloadChanged', 'signalNetworkBannerConfigChanged',
  'signalConsentPopupConfigChanged', 'signalEnableScreenCaptureChanged', 'signalEnableNotificationSenderInfoChanged',
  'signalMessageForwardingEnabledChanged', 'signalTdfEnabledChanged'];

const ENVIRONMENT_SPECIAL: Record<string, Mirror> = {
  onMaxMessageTTLChanged: { signal: 'onMaxMessageTTLChanged', reads: [{ property: 'maxMessageTTL', setting: 'maxMessageTtl', convert: seconds }] },
  onMaxMessageBORChanged: { signal: 'onMaxMessageBORChanged', reads: [{ property: 'maxMessageBOR', setting: 'maxMessageBOR', convert: seconds }] },
  onAvailableEnvelopeBORChanged: { signal: 'onAvailableEnvelopeBORChanged', reads: [{ property: 'availableEnvelopeBOR', setting: 'availableEnvelopeBOR', convert: secondsList }] },
  onAvailableEnvelopeTTLChanged: { signal: 'onAvailableEnvelopeTTLChanged', reads: [{ property: 'availableEnvelopeTTL', setting: 'availableEnvelopeTTL', convert: secondsList }] },
  signalMaxUploadSizeChanged: same('signalMaxUploadSizeChanged', 'maxUploadSize', 'maxUploadSizeBytes'),
  onEnableRichProfileCardChanged: same('onEnableRichProfileCardChanged', 'enableRichProfileCard', 'richProfileCardEnabled'),
  signalCheckForUpdatesChanged: same('signalCheckForUpdatesChanged', 'checkForUpdates', 'checkForUpdatesSetting'),
  signalNetworkBannerConfigChanged: same('signalNetworkBannerConfigChanged', 'networkBannerConfig'),
  signalConsentPopupConfigChanged: same('signalConsentPopupConfigChanged', 'consentPopupConfig'),
};

export function korvoSettingsMirrors(): Mirror[] {
  return KORVO_SETTINGS_SIGNALS.map((s) => KORVO_SETTINGS_SPECIAL[s] ?? same(s));
}

export function environmentMirrors(): Mirror[] {
  return ENVIRONMENT_SIGNALS.map((s) => ENVIRONMENT_SPECIAL[s] ?? same(s));
}

/** Connects every mirror: the value is read once now and again on each change signal. */
export function mirrorSettings(adapter: WebChannelAdapter, mirrors: Mirror[], sink: SettingSink): () => void {
  const disconnects = mirrors.map((m) => adapter.connectProperty(m.signal, () => {
    adapter.whenChannel().then((obj) => {
      for (const r of m.reads) {
        const value = obj[r.property];
        if (value !== undefined) sink(r.setting, r.convert ? r.convert(value) : value);
      }
    }, () => {});
  }));
  return () => disconnects.forEach((d) => d());
}
