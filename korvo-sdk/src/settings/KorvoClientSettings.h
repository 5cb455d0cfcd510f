#pragma once

#include "settings/KorvoSettingsQueries.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class KorvoNetworkPolicy;
class KorvoSessionCodec;
class KorvoSettings;
class KorvoSettingsRuntime;
class QSettings;

// The user's local preferences, a set of test switches and constant facts
// about the edition, as properties with change signals for QML (`korvoSettings`)
// and the web channel. Values live in the preference file ("preferences"), the
// test-switch file ("alphaSettings"), the main settings store and the
// server-list store; the files are opened afresh for every access.
//
// The remembered password is deliberately not reachable from here: automatic
// login reads it natively from the main store.
//
// The layers above meet it in two ways only. What it asks of them are the
// query interfaces KorvoNetworkPolicy, KorvoSessionCodec and
// KorvoSettingsRuntime, each handed in through its setter below; while one is
// missing the documented fallback answers. What it tells them to do are the
// command signals ("Commands to the layers above"), which the runtime
// connects; a command nobody has connected does nothing. The two two-factor
// requests are answered through the slots twoFactorSecretDone() and
// twoFactorConfirmDone().
class KorvoClientSettings : public QObject
{
    Q_OBJECT

    // Constant facts.
    Q_PROPERTY(bool isAutoUpdateSupported READ isAutoUpdateSupported CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isMessenger READ isMessenger CONSTANT)
    Q_PROPERTY(bool isMac READ isMac CONSTANT)
    Q_PROPERTY(bool isLinux READ isLinux CONSTANT)
    Q_PROPERTY(bool isMultiRegionEnabled READ isMultiRegionEnabled CONSTANT)
    Q_PROPERTY(bool isAlpha READ isAlpha CONSTANT)
    Q_PROPERTY(bool isBeta READ isBeta CONSTANT)
    Q_PROPERTY(bool isProduction READ isProduction CONSTANT)
    Q_PROPERTY(bool isEnterprise READ isEnterprise CONSTANT)
    Q_PROPERTY(bool allowManageServers READ isEnterprise CONSTANT)
    Q_PROPERTY(bool showSupportLinks READ showSupportLinks CONSTANT)
    Q_PROPERTY(bool isPro READ isPro CONSTANT)
    Q_PROPERTY(bool uvoKorvoBrandingEnabled READ isPro CONSTANT)
    Q_PROPERTY(bool isStelvaneEnabled READ isStelvaneEnabled CONSTANT)
    Q_PROPERTY(bool isStelvaneOzkEnabled READ isStelvaneOzkEnabled CONSTANT)
    Q_PROPERTY(bool isWindows7 READ isWindows7 CONSTANT)
    Q_PROPERTY(bool isWindows8 READ isWindows8 CONSTANT)
    Q_PROPERTY(int minTTL READ minTTL CONSTANT)
    Q_PROPERTY(bool configFileOptionEnabled READ configFileOptionEnabled CONSTANT)
    Q_PROPERTY(QUrl configFilePath READ configFilePath CONSTANT)
    Q_PROPERTY(QString oidcURLProtocol READ oidcURLProtocol CONSTANT)
    Q_PROPERTY(bool callingEnabled READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool editMessageEnabled READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool botButtonMsgEnabled READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool botSectionFeatureEnabled READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool botListComponentFeatureEnabled READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koCallGridSort READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koEnableNewProfileCard READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koEnableAddModReminder READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koEnableJoinMeetingButton READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koEnablePersonalAlerts READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool koEnableSSOReauthCheck READ alwaysTrue CONSTANT)

    // In memory and bookkeeping.
    Q_PROPERTY(bool isDebug READ isDebug WRITE setIsDebug NOTIFY isDebugChanged)
    Q_PROPERTY(int verificationVideoTimeUnit READ verificationVideoTimeUnit WRITE setVerificationVideoTimeUnit NOTIFY verificationVideoTimeUnitChanged)
    Q_PROPERTY(int productVersion READ productVersion NOTIFY productVersionChanged)

    // Sign-in.
    Q_PROPERTY(bool is2FAEnabled READ is2FAEnabled WRITE set2FAEnabled NOTIFY is2FAEnabledChanged)
    Q_PROPERTY(bool is2FAActive READ is2FAActive NOTIFY is2FAActiveChanged)
    Q_PROPERTY(bool isAutoLoginEnabled READ isAutoLoginEnabled WRITE setAutoLoginEnabled NOTIFY isAutoLoginEnabledChanged)
    Q_PROPERTY(bool isAutoLoginCheckEnable READ isAutoLoginCheckEnable WRITE setIsAutoLoginCheckEnable NOTIFY isAutoLoginCheckEnableChanged)
    Q_PROPERTY(bool isPasswordConfigured READ isPasswordConfigured WRITE setIsPasswordConfigured NOTIFY isPasswordConfiguredChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY rememberPasswordChanged)
    Q_PROPERTY(bool alwaysReauthenticate READ alwaysReauthenticate CONSTANT)
    Q_PROPERTY(bool isAlwaysReauthDisplayEnabled READ isAlwaysReauthDisplayEnabled NOTIFY isAlwaysReauthDisplayEnabledChanged)
    Q_PROPERTY(bool ssoEnabled READ ssoEnabled NOTIFY ssoEnabledChanged)
    Q_PROPERTY(QString ssoNetworkId READ ssoNetworkId CONSTANT)
    Q_PROPERTY(bool enableChangePW READ enableChangePW WRITE setEnableChangePW NOTIFY enableChangePWChanged)
    Q_PROPERTY(int autoLogoutTime READ autoLogoutTime WRITE setAutoLogoutTime NOTIFY autoLogoutTimeChanged)
    Q_PROPERTY(bool isAutoUnlockMessages READ isAutoUnlockMessages WRITE setAutoUnlockMessages NOTIFY isAutoUnlockMessagesChanged)

    // Calls, devices and network.
    Q_PROPERTY(bool avShowTestWhenJoining READ avShowTestWhenJoining WRITE setAvShowTestWhenJoining NOTIFY avShowTestWhenJoiningChanged)
    Q_PROPERTY(bool avJoinMicMuted READ avJoinMicMuted WRITE setAvJoinMicMuted NOTIFY avJoinMicMutedChanged)
    Q_PROPERTY(bool avJoinCameraMuted READ avJoinCameraMuted WRITE setAvJoinCameraMuted NOTIFY avJoinCameraMutedChanged)
    Q_PROPERTY(QString avPreferredCameraDevice READ avPreferredCameraDevice WRITE setAvPreferredCameraDevice NOTIFY avPreferredCameraDeviceChanged)
    Q_PROPERTY(QString avPreferredMicDevice READ avPreferredMicDevice WRITE setAvPreferredMicDevice NOTIFY avPreferredMicDeviceChanged)
    Q_PROPERTY(QString avPreferredSpeakerDevice READ avPreferredSpeakerDevice WRITE setAvPreferredSpeakerDevice NOTIFY avPreferredSpeakerDeviceChanged)
    Q_PROPERTY(bool participantLeaveSound READ participantLeaveSound WRITE setParticipantLeaveSound NOTIFY participantLeaveSoundChanged)
    Q_PROPERTY(bool HDVideo READ HDVideo WRITE setHDVideo NOTIFY HDVideoChanged)
    Q_PROPERTY(bool isTcpCalling READ isTcpCalling WRITE setTcpCalling NOTIFY isTcpCallingChanged)
    Q_PROPERTY(bool isEnableKOAProxy READ isEnableKOAProxy WRITE setEnableKOAProxy NOTIFY enableProxyChanged)
    Q_PROPERTY(bool forceKOA READ forceKOA WRITE setForceKOA NOTIFY onForceKOAChanged)
    Q_PROPERTY(bool randomizeDomains READ randomizeDomains WRITE setRandomizeDomains NOTIFY onRandomizeDomainsChanged)
    Q_PROPERTY(QString quillonOverrideAddress READ quillonOverrideAddress WRITE setQuillonOverrideAddress NOTIFY quillonOverrideAddressChanged)
    Q_PROPERTY(bool socksUDPCalling READ socksUDPCalling WRITE setSocksUDPCalling NOTIFY socksUDPCallingChanged FINAL)
    Q_PROPERTY(bool plomeLauncherIntegUserEnabled READ plomeLauncherIntegUserEnabled WRITE setPlomeLauncherIntegUserEnabled NOTIFY plomeLauncherIntegUserEnabledChanged)
    Q_PROPERTY(bool isAutoAcceptCallsEnabled READ isAutoAcceptCallsEnabled WRITE setEnableAutoAcceptCalls NOTIFY enableAutoAcceptCallsChanged)
    Q_PROPERTY(bool isAutoStartCallsEnabled READ isAutoStartCallsEnabled WRITE setEnableAutoStartCalls NOTIFY enableAutoStartCallsChanged)
    Q_PROPERTY(bool isAutoStartCameraEnabled READ isAutoStartCameraEnabled WRITE setEnableAutoStartCamera NOTIFY enableAutoStartCameraChanged)
    Q_PROPERTY(bool isApplicationSharingEnabled READ isApplicationSharingEnabled WRITE setEnableApplicationSharing NOTIFY enableApplicationSharingChanged)
    Q_PROPERTY(bool isForceSimplexAudioEnabled READ isForceSimplexAudioEnabled WRITE setEnableForceSimplexAudio NOTIFY enableForceSimplexAudioChanged)
    Q_PROPERTY(bool isMacNativeAudioProcEnabled READ isMacNativeAudioProcEnabled WRITE setEnableMacNativeAudioProc NOTIFY enableMacNativeAudioProcChanged)
    Q_PROPERTY(bool enableMacVPIO READ enableMacVPIO WRITE setEnableMacVPIO NOTIFY enableMacVPIOChanged)
    Q_PROPERTY(bool disableCrop READ disableCrop CONSTANT)
    Q_PROPERTY(bool rvxBandwidthLogging READ rvxBandwidthLogging WRITE setRvxBandwidthLogging NOTIFY rvxBandwidthLoggingChanged)
    Q_PROPERTY(bool isCallStatsEnabled READ isCallStatsEnabled WRITE setEnableCallStats NOTIFY enableCallStatsChanged)
    Q_PROPERTY(bool screenShareWindowExclusion READ screenShareWindowExclusion WRITE setScreenShareWindowExclusion NOTIFY screenShareWindowExclusionChanged)

    // Window, layout and conversation list.
    Q_PROPERTY(int leftSideWidth READ leftSideWidth WRITE setLeftSideWidth NOTIFY leftSideWidthChanged)
    Q_PROPERTY(int defaultLeftSideWidth READ defaultLeftSideWidth CONSTANT)
    Q_PROPERTY(int minimumLeftSideWidth READ minimumLeftSideWidth CONSTANT)
    Q_PROPERTY(bool convoListMessagePreview READ convoListMessagePreview WRITE setConvoListMessagePreview NOTIFY convoListMessagePreviewChanged)
    Q_PROPERTY(bool dmConvoList READ dmConvoList WRITE setDmConvoList NOTIFY dmConvoListChanged)
    Q_PROPERTY(bool showUnreadSection READ showUnreadSection WRITE setShowUnreadSection NOTIFY showUnreadSectionChanged)
    Q_PROPERTY(bool combinedConvoList READ combinedConvoList CONSTANT)
    Q_PROPERTY(bool showLastMessageConvoPreview READ showLastMessageConvoPreview WRITE setShowLastMessageConvoPreview NOTIFY showLastMessageConvoPreviewChanged)
    Q_PROPERTY(QString convoSorting READ convoSorting WRITE setConvoSorting NOTIFY convoSortingChanged)
    Q_PROPERTY(bool messagesRightSide READ messagesRightSide WRITE setMessagesRightSide NOTIFY messagesRightSideChanged)
    Q_PROPERTY(bool saveDraftMessage READ saveDraftMessage WRITE setSaveDraftMessage NOTIFY saveDraftMessageChanged)
    Q_PROPERTY(bool typingIndicator READ typingIndicator WRITE setTypingIndicator NOTIFY typingIndicatorChanged)
    Q_PROPERTY(bool useTransientScrollbars READ useTransientScrollbars WRITE setUseTransientScrollbars NOTIFY useTransientScrollbarsChanged)
    Q_PROPERTY(bool useOpenGLES READ useOpenGLES WRITE setUseOpenGLES NOTIFY useOpenGLESChanged)
    Q_PROPERTY(double winTextScaleFactor READ winTextScaleFactor WRITE setWinTextScaleFactor NOTIFY winTextScaleFactorChanged)
    Q_PROPERTY(QJsonObject uiSettingsStore READ uiSettingsStore WRITE setUiSettingsStore NOTIFY uiSettingsStoreChanged)
    Q_PROPERTY(bool webView READ alwaysTrue CONSTANT)
    Q_PROPERTY(bool webConvoList READ alwaysTrue CONSTANT)
    Q_PROPERTY(QString webViewAddress READ webViewAddress WRITE setWebViewAddress NOTIFY webViewAddressChanged)
    Q_PROPERTY(bool webViewPopout READ webViewPopout WRITE setWebViewPopout NOTIFY webViewPopoutChanged)
    Q_PROPERTY(QString webViewVersion READ webViewVersion WRITE setWebViewVersion NOTIFY webViewVersionChanged)
    Q_PROPERTY(bool webMenusActive READ alwaysTrue WRITE setWebMenusActive NOTIFY webMenusActiveChanged)
    Q_PROPERTY(bool showWebViewImmediately READ showWebViewImmediately WRITE setShowWebViewImmediately NOTIFY showWebViewImmediatelyChanged)

    // Logging, diagnostics and feature switches.
    Q_PROPERTY(bool loggingEnabledForce READ loggingEnabledForce CONSTANT)
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled WRITE setLoggingEnabled NOTIFY onLoggingEnabledChanged)
    Q_PROPERTY(bool loggingExtendedEnabled READ loggingExtendedEnabled WRITE setLoggingExtendedEnabled NOTIFY onLoggingExtendedEnabledChanged)
    Q_PROPERTY(bool loggingEmulateProduction READ loggingEmulateProduction WRITE setLoggingEmulateProduction NOTIFY onLoggingEmulateProductionChanged)
    Q_PROPERTY(bool developerLogging READ developerLogging WRITE setDeveloperLogging NOTIFY developerLoggingChanged)
    Q_PROPERTY(bool uiLoggingEnabled READ uiLoggingEnabled WRITE setUILoggingEnabled NOTIFY uiLoggingEnabledChanged)
    Q_PROPERTY(bool mlsLoggingEnabled READ mlsLoggingEnabled WRITE setMlsLoggingEnabled NOTIFY mlsLoggingEnabledChanged)
    Q_PROPERTY(bool switchboardDiagnostics READ switchboardDiagnostics WRITE setSwitchboardDiagnostics NOTIFY switchboardDiagnosticsChanged)
    Q_PROPERTY(bool mlsEnabled READ mlsEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsDMEnabled READ mlsEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsGroupEnabled READ mlsEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsMigrationEnabled READ mlsMigrationEnabled NOTIFY mlsEnabledChanged)
    Q_PROPERTY(bool mlsProtocolEnabled READ mlsProtocolEnabled NOTIFY mlsProtocolEnabledChanged)
    Q_PROPERTY(bool isMetricsAvailable READ isMetricsAvailable WRITE setIsMetricsAvailable NOTIFY isMetricsAvailableChanged)
    Q_PROPERTY(bool isMetricsEnabled READ isMetricsEnabled WRITE setIsMetricsEnabled NOTIFY isMetricsEnabledChanged)
    Q_PROPERTY(bool nightlyBetaRing READ nightlyBetaRing WRITE setNightlyBetaRing NOTIFY nightlyBetaRingChanged)
    Q_PROPERTY(bool autoMsgResendEnabled READ autoMsgResendEnabled WRITE setAutoMsgResendEnabled NOTIFY autoMsgResendEnabledChanged)
    Q_PROPERTY(int autoMsgResendPeriod READ autoMsgResendPeriod WRITE setAutoMsgResendPeriod NOTIFY autoMsgResendPeriodChanged)
    Q_PROPERTY(bool cacheSettingsEnabled READ cacheSettingsEnabled NOTIFY cacheSettingsEnabledChanged)
    Q_PROPERTY(bool botButtonFeatureEnabled READ botButtonFeatureEnabled WRITE setBotButtonFeatureEnabled NOTIFY botButtonFeatureEnabledChanged)
    Q_PROPERTY(bool isCleanAttachmentsEnabled READ isCleanAttachmentsEnabled WRITE setEnableCleanAttachments NOTIFY enableCleanAttachmentsChanged)

    // Notifications, maps, language and screen security.
    Q_PROPERTY(bool enableNotifications READ enableNotifications WRITE setEnableNotifications NOTIFY enableNotificationsChanged)
    Q_PROPERTY(bool onlyShow1To1Notifications READ onlyShow1To1Notifications WRITE setOnlyShow1To1Notifications NOTIFY onlyShow1To1NotificationsChanged)
    Q_PROPERTY(bool showAnonymousNotifications READ showAnonymousNotifications WRITE setShowAnonymousNotifications NOTIFY showAnonymousNotificationsChanged)
    Q_PROPERTY(bool visualNotification READ visualNotification WRITE setVisualNotification NOTIFY visualNotificationChanged)
    Q_PROPERTY(bool audioNotification READ audioNotification WRITE setAudioNotification NOTIFY audioNotificationChanged)
    Q_PROPERTY(bool enhancedNotificationControlsEnabled READ alwaysTrue WRITE setEnhancedNotificationControlsEnabled NOTIFY enhancedNotificationControlsEnabledChanged)
    Q_PROPERTY(bool linkPreviewsEnabled READ linkPreviewsEnabled WRITE setLinkPreviewsEnabled NOTIFY linkPreviewsEnabledChanged)
    Q_PROPERTY(bool displayMaps READ displayMaps WRITE setDisplayMaps NOTIFY displayMapsChanged)
    Q_PROPERTY(int zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(int mapType READ mapType WRITE setMapType NOTIFY mapTypeChanged)
    Q_PROPERTY(bool isPresenceEnabled READ isPresenceEnabled WRITE setPresenceEnabled NOTIFY presenceEnabledChanged)
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode NOTIFY languageCodeChanged)
    Q_PROPERTY(bool isTranslationEnabled READ isTranslationEnabled WRITE setIsTranslationEnabled NOTIFY isTranslationEnabledChanged)
    Q_PROPERTY(bool isTranslationAvailable READ isTranslationAvailable WRITE setIsTranslationAvailable NOTIFY isTranslationAvailableChanged)
    Q_PROPERTY(bool screenSecurityEnabled READ screenSecurityEnabled WRITE setScreenSecurityEnabled NOTIFY screenSecurityEnabledChanged)
    Q_PROPERTY(bool lastEnableScreenCaptureState READ lastEnableScreenCaptureState WRITE setLastEnableScreenCaptureState NOTIFY lastEnableScreenCaptureStateChanged)
    Q_PROPERTY(bool ignoreOutOfNetworkAlert READ ignoreOutOfNetworkAlert WRITE setIgnoreOutOfNetworkAlert NOTIFY ignoreOutOfNetworkAlertChanged)
    Q_PROPERTY(bool fileTransfer READ fileTransfer WRITE setFileTransfer NOTIFY fileTransferChanged)
    Q_PROPERTY(bool fileManager READ fileManager NOTIFY fileManagerChanged)

public:
    static constexpr int kDefaultLeftSideWidth = 320;
    static constexpr int kMinimumLeftSideWidth = 215;

    // The shared object, created without parent when there is none.
    static KorvoClientSettings *instance(bool isDebug = false);
    // Schedules the shared object for deletion and forgets it.
    static void releaseInstance();
    static void release() { releaseInstance(); }

    explicit KorvoClientSettings(bool isDebug, QObject *parent = nullptr);
    ~KorvoClientSettings() override;

    // The query interfaces of the layers above; not owned, kept alive by
    // whoever hands them in. Null returns to the fallbacks. Handing in a
    // policy connects its change notifier (connectPolicy()).
    void setNetworkPolicy(KorvoNetworkPolicy *policy);
    void setSessionCodec(KorvoSessionCodec *codec);
    void setRuntime(KorvoSettingsRuntime *runtime);
    const KorvoSettingsQueries &queries() const { return m_queries; }

    // Connects the network policy's change signals (by name).
    void connectPolicy(QObject *policy);

    // The clean-attachments switch as the policy must see it. The object
    // reads it from the test switches while it is built, before anyone can
    // connect signalPolicyCleanAttachmentsRequested: the runtime reads it here
    // once after connecting; later changes come through the signal.
    bool policyCleanAttachments() const { return m_enableCleanAttachments; }

    // Constant facts.
    bool isAutoUpdateSupported() const { return true; }
    bool isWindows() const { return true; }
    bool isMessenger() const { return false; }
    bool isMac() const { return false; }
    bool isLinux() const { return false; }
    bool isMultiRegionEnabled() const { return false; }
    bool isAlpha() const;
    bool isBeta() const;
    bool isProduction() const;
    bool isEnterprise() const;
    bool showSupportLinks() const;
    bool isPro() const;
    bool isStelvaneEnabled() const;
    bool isStelvaneOzkEnabled() const;
    bool isWindows7() const;
    bool isWindows8() const;
    int minTTL() const { return 60; }
    bool configFileOptionEnabled() const;
    QUrl configFilePath() const;
    QString oidcURLProtocol() const;
    bool alwaysTrue() const { return true; }

    bool isDebug() const { return m_isDebug; }
    int verificationVideoTimeUnit() const { return m_verificationVideoTimeUnit; }

    // Bookkeeping values of other subsystems.
    QString analyticsUniqueId();
    QDateTime lastPreferenceEventTime() const;
    void setLastPreferenceEventTime(const QDateTime &time);
    QDateTime lastAnalyticsUpdate() const { return lastPreferenceEventTime(); }
    void setLastAnalyticsUpdate(const QDateTime &time) { setLastPreferenceEventTime(time); }
    int productVersion() const;
    bool setProductVersion(int version);
    int ratingGuardCounter() const;
    void setRatingGuardCounter(int count);
    double messageDownloadRate() const;
    int messageDownloadRateCounter() const;
    QStringList recentSearch() const;
    void addRecentSearch(const QStringList &searches);
    void setRecentSearch(const QStringList &searches) { addRecentSearch(searches); }
    QStringList quickResponses() const;
    void setQuickResponses(const QStringList &responses);
    Q_INVOKABLE QString snapStoreName() const { return QString(); }

    // Sign-in.
    bool is2FAEnabled() const;
    bool is2FAActive() const;
    bool isAutoLoginEnabled() const;
    bool isAutoLoginCheckEnable() const;
    bool isPasswordConfigured() const;
    bool rememberPassword() const;
    bool alwaysReauthenticate() const;
    bool isAlwaysReauthDisplayEnabled() const;
    bool ssoEnabled() const;
    QString ssoNetworkId() const;
    void setSsoNetworkId(const QString &id);
    bool enableChangePW() const { return m_enableChangePW; }
    int autoLogoutTime() const { return m_autoLogoutTime; }
    bool isAutoUnlockMessages() const;
    Q_INVOKABLE QString getLastLoggedInUser() const;

    // Calls, devices and network.
    bool avShowTestWhenJoining() const;
    bool avJoinMicMuted() const;
    bool avJoinCameraMuted() const;
    QString avPreferredCameraDevice() const;
    QString avPreferredMicDevice() const;
    QString avPreferredSpeakerDevice() const;
    bool participantLeaveSound() const;
    Q_INVOKABLE void setParticipantLeaveSound(bool participantLeaveSound);
    bool HDVideo() const;
    bool isTcpCalling() const;
    bool isEnableKOAProxy() const;
    bool forceKOA() const;
    bool randomizeDomains() const;
    QString quillonOverrideAddress() const { return m_quillonOverrideAddress; }
    bool socksUDPCalling() const;
    bool plomeLauncherIntegUserEnabled() const;
    bool isAutoAcceptCallsEnabled() const;
    bool isAutoStartCallsEnabled() const;
    bool isAutoStartCameraEnabled() const;
    bool isApplicationSharingEnabled() const { return true; }
    bool isForceSimplexAudioEnabled() const;
    bool isMacNativeAudioProcEnabled() const;
    bool enableMacVPIO() const;
    bool disableCrop() const;
    bool rvxBandwidthLogging() const;
    bool isCallStatsEnabled() const;
    bool screenShareWindowExclusion() const;

    // Window, layout and conversation list.
    Q_INVOKABLE bool hasSavedWindowGeometry() const;
    Q_INVOKABLE int windowX() const;
    Q_INVOKABLE int windowY() const;
    Q_INVOKABLE int windowWidth() const;
    Q_INVOKABLE int windowHeight() const;
    Q_INVOKABLE bool windowMaximized() const;
    Q_INVOKABLE void saveWindowGeometry(int x, int y, int width, int height, bool maximized);
    int leftSideWidth();
    int defaultLeftSideWidth() const { return kDefaultLeftSideWidth; }
    int minimumLeftSideWidth() const { return kMinimumLeftSideWidth; }
    bool convoListMessagePreview() const;
    Q_INVOKABLE void setConvoListMessagePreview(bool flag);
    bool dmConvoList() const;
    Q_INVOKABLE void setDmConvoList(bool flag);
    bool showUnreadSection() const;
    Q_INVOKABLE void setShowUnreadSection(bool flag);
    bool combinedConvoList() const { return true; }
    void setCombinedConvoList(bool flag);
    bool showLastMessageConvoPreview() const;
    QString convoSorting() const;
    bool messagesRightSide() const;
    bool saveDraftMessage() const { return m_saveDraftMessage; }
    bool typingIndicator() const;
    bool useTransientScrollbars() const { return true; }
    Q_INVOKABLE void setUseTransientScrollbars(bool flag);
    bool useOpenGLES() const;
    double winTextScaleFactor() const;
    QJsonObject uiSettingsStore() const;
    QString webViewAddress() const;
    bool webViewPopout() const;
    QString webViewVersion() const { return m_webViewVersion; }
    bool showWebViewImmediately() const;
    Q_INVOKABLE void setShowWebViewImmediately(bool flag);

    // Logging, diagnostics and feature switches.
    bool loggingEnabledForce() const;
    bool loggingEnabled() const;
    bool loggingExtendedEnabled() const;
    bool loggingEmulateProduction() const;
    bool developerLogging() const;
    bool uiLoggingEnabled() const;
    bool mlsLoggingEnabled() const;
    bool switchboardDiagnostics() const;
    bool mlsEnabled() const;
    bool mlsMigrationEnabled() const { return false; }
    bool mlsProtocolEnabled() const;
    bool isMetricsAvailable() const { return m_metricsAvailable; }
    bool isMetricsEnabled() const;
    bool nightlyBetaRing() const;
    bool autoMsgResendEnabled() const;
    int autoMsgResendPeriod() const;
    bool cacheSettingsEnabled() const;
    bool botButtonFeatureEnabled() const;
    bool isCleanAttachmentsEnabled() const;

    // Notifications, maps, language and screen security.
    bool enableNotifications() const;
    bool onlyShow1To1Notifications() const;
    bool showAnonymousNotifications() const;
    bool visualNotification() const { return m_visualNotification; }
    bool audioNotification() const { return m_audioNotification; }
    bool linkPreviewsEnabled() const;
    bool displayMaps() const;
    int zoomLevel() const;
    int mapType() const;
    bool isPresenceEnabled() const;
    QString languageCode() const;
    bool isTranslationEnabled() const;
    bool isTranslationAvailable() const { return m_translationAvailable; }
    bool screenSecurityEnabled() const;
    bool lastEnableScreenCaptureState() const;
    bool ignoreOutOfNetworkAlert() const;
    bool fileTransfer() const { return m_fileTransfer; }
    bool fileManager() const;

public slots:
    void setIsDebug(bool isdebug);
    void setVerificationVideoTimeUnit(int timeUnit);
    void setAnalyticsUniqueID(const QString &analyticsUniqueID);
    void setMessageDownloadRate(double messageDownloadRate);
    void setMessageDownloadRateCounter(double messageDownloadRateCounter);

    void set2FAEnabled(bool flag);
    void set2FAActive(bool flag, const QString &code = QString());
    void setAutoLoginEnabled(bool flag);
    void setIsAutoLoginCheckEnable(bool flag);
    void setIsPasswordConfigured(bool flag);
    void setRememberPassword(bool flag);
    void setEnableChangePW(bool enabled);
    void setAutoLogoutTime(int a);
    void setAutoUnlockMessages(bool flag);
    void setRegionDisplayName(const QString &regionDisplayName);

    void setAvShowTestWhenJoining(bool avShowTestWhenJoining);
    void setAvJoinMicMuted(bool avJoinMicMuted);
    void setAvJoinCameraMuted(bool avJoinCameraMuted);
    void setAvPreferredCameraDevice(const QString &avPreferredCameraDevice);
    void setAvPreferredMicDevice(const QString &avPreferredMicDevice);
    void setAvPreferredSpeakerDevice(const QString &avPreferredSpeakerDevice);
    void setHDVideo(bool flag);
    void setTcpCalling(bool flag);
    void setEnableKOAProxy(bool flag);
    void setForceKOA(bool flag);
    void setRandomizeDomains(bool flag);
    void setQuillonOverrideAddress(const QString &addr);
    void setSocksUDPCalling(bool flag);
    void setPlomeLauncherIntegUserEnabled(bool flag);
    void setEnableAutoAcceptCalls(bool flag);
    void setEnableAutoStartCalls(bool flag);
    void setEnableAutoStartCamera(bool flag);
    void setEnableApplicationSharing(bool flag);
    void setEnableForceSimplexAudio(bool flag);
    void setEnableMacNativeAudioProc(bool flag);
    void setEnableMacVPIO(bool flag);
    void setRvxBandwidthLogging(bool flag);
    void setEnableCallStats(bool flag);
    void setScreenShareWindowExclusion(bool flag);

    void setLeftSideWidth(int leftSideWidth, bool forceSave = false);
    void setShowLastMessageConvoPreview(bool flag);
    void setConvoSorting(const QString &convoSorting);
    void setMessagesRightSide(bool messagesRightSide);
    void setSaveDraftMessage(bool saveDraftMessage);
    void setTypingIndicator(bool flag);
    void setUseOpenGLES(bool flag);
    void setWinTextScaleFactor(double winTextScaleFactor);
    void setUiSettingsStore(const QJsonObject &flag);
    void setWebViewAddress(const QString &flag);
    void setWebViewPopout(bool flag);
    void setWebViewVersion(const QString &version);
    void setWebMenusActive(bool flag);
    void reset();

    void setLoggingEnabled(bool flag);
    void setLoggingExtendedEnabled(bool flag);
    void setLoggingEmulateProduction(bool flag);
    void setDeveloperLogging(bool flag);
    void setUILoggingEnabled(bool flag);
    void setMlsLoggingEnabled(bool flag);
    void setSwitchboardDiagnostics(bool flag);
    void setIsMetricsAvailable(bool flag);
    void setIsMetricsEnabled(bool flag);
    void setNightlyBetaRing(bool flag);
    void setAutoMsgResendEnabled(bool flag);
    void setAutoMsgResendPeriod(int value);
    void setBotButtonFeatureEnabled(bool flag);
    void setEnableCleanAttachments(bool flag);
    void setEnableDirectorySearch(bool flag);
    void logMlsEnabledStateChange();
    void logMlsProtocolEnabledStateChange();

    void setEnableNotifications(bool enableNotifications);
    void setOnlyShow1To1Notifications(bool onlyShow1To1Notifications);
    void setShowAnonymousNotifications(bool showAnonymousNotifications);
    void setVisualNotification(bool enabled);
    void setAudioNotification(bool enabled);
    void setEnhancedNotificationControlsEnabled(bool flag);
    void setLinkPreviewsEnabled(bool flag);
    void setDisplayMaps(bool flag);
    void setZoomLevel(int value);
    void setMapType(int value);
    void setPresenceEnabled(bool flag);
    void setLanguageCode(const QString &languageCode);
    void setIsTranslationEnabled(bool isTranslationEnabled);
    void setIsTranslationAvailable(bool isTranslationAvailable);
    void setScreenSecurityEnabled(bool flag);
    void setLastEnableScreenCaptureState(bool flag);
    void setIgnoreOutOfNetworkAlert(bool flag);
    void setFileTransfer(bool enabled);

    // The answer to signalTwoFactorSecretRequested: whether the enrolment
    // secret was obtained, and the secret. From any thread through a queued
    // connection; an answer that no request waits for is ignored.
    void twoFactorSecretDone(bool ok, const QString &secret);
    // The answer to signalTwoFactorConfirmRequested: whether the server took
    // the code. As above.
    void twoFactorConfirmDone(bool ok);

signals:
    // ---- Commands to the layers above ------------------------------------
    // Logger: start or stop writing the log, emulate production (hide user
    // data) and extended logging.
    void signalStartLoggingRequested();
    void signalStopLoggingRequested();
    void signalLoggerEmulateProductionRequested(bool enabled);
    void signalLoggerExtendedRequested(bool enabled);
    // The message service's resend manager: true starts its scan, false shuts
    // it down.
    void signalResendManagerRequested(bool start);
    // Network policy: the clean-attachments switch (start value: see
    // policyCleanAttachments()), and the two-factor state to persist with
    // the account.
    void signalPolicyCleanAttachmentsRequested(bool enabled);
    void signalSetEnabled2FARequested(bool enabled);
    void signalSetActive2FARequested(bool active);
    // Two-factor requests through the runtime. Without a connection the
    // request fails at once (is2FAEnabledChanged(true, "GetQRCode"), or
    // is2FAActiveChanged(true)); with one, the answer must come back through
    // twoFactorSecretDone() / twoFactorConfirmDone() exactly once.
    void signalTwoFactorSecretRequested();
    // `disable`: the code confirms switching two-factor sign-in off.
    void signalTwoFactorConfirmRequested(const QString &code, bool disable);
    // KOA vendor: remove its locally stored files.
    void signalClearVendorFilesRequested();

    // ---- Property and state changes --------------------------------------
    void isDebugChanged();
    void verificationVideoTimeUnitChanged();
    void productVersionChanged();

    void is2FAEnabledChanged(bool isError, const QString &secret);
    void is2FAActiveChanged(bool isError);
    void isAutoLoginEnabledChanged(bool isError, bool passwordFail, const QString &errMsg1, const QString &errMsg2);
    void isAutoLoginCheckEnableChanged();
    void isPasswordConfiguredChanged();
    void rememberPasswordChanged();
    void isAlwaysReauthDisplayEnabledChanged();
    void ssoEnabledChanged();
    void enableChangePWChanged();
    void autoLogoutTimeChanged();
    void isAutoUnlockMessagesChanged();

    void avShowTestWhenJoiningChanged();
    void avJoinMicMutedChanged();
    void avJoinCameraMutedChanged();
    void avPreferredCameraDeviceChanged();
    void avPreferredMicDeviceChanged();
    void avPreferredSpeakerDeviceChanged();
    void participantLeaveSoundChanged();
    void HDVideoChanged();
    void isTcpCallingChanged();
    void enableProxyChanged();
    void onForceKOAChanged();
    void onRandomizeDomainsChanged();
    void quillonOverrideAddressChanged();
    void socksUDPCallingChanged();
    void plomeLauncherIntegUserEnabledChanged();
    void enableAutoAcceptCallsChanged();
    void enableAutoStartCallsChanged();
    void enableAutoStartCameraChanged();
    void enableApplicationSharingChanged();
    void enableForceSimplexAudioChanged();
    void enableMacNativeAudioProcChanged();
    void enableMacVPIOChanged();
    void disableCropChanged();
    void rvxBandwidthLoggingChanged();
    void enableCallStatsChanged();
    void screenShareWindowExclusionChanged();
    void onKoaVendorIdChanged();

    void leftSideWidthChanged();
    void convoListMessagePreviewChanged();
    void dmConvoListChanged();
    void showUnreadSectionChanged();
    void combinedConvoListChanged();
    void showLastMessageConvoPreviewChanged();
    void convoSortingChanged();
    void messagesRightSideChanged();
    void saveDraftMessageChanged();
    void typingIndicatorChanged();
    void useTransientScrollbarsChanged();
    void useOpenGLESChanged();
    void winTextScaleFactorChanged();
    void uiSettingsStoreChanged();
    void webViewAddressChanged();
    void webViewPopoutChanged();
    void webViewVersionChanged();
    void webMenusActiveChanged();
    void showWebViewImmediatelyChanged();

    void onLoggingEnabledChanged();
    void onLoggingExtendedEnabledChanged();
    void onLoggingEmulateProductionChanged();
    void developerLoggingChanged();
    void uiLoggingEnabledChanged();
    void mlsLoggingEnabledChanged();
    void switchboardDiagnosticsChanged();
    void mlsEnabledChanged();
    void mlsProtocolEnabledChanged();
    void isMetricsAvailableChanged();
    void isMetricsEnabledChanged();
    void nightlyBetaRingChanged();
    void autoMsgResendEnabledChanged();
    void autoMsgResendPeriodChanged();
    void cacheSettingsEnabledChanged();
    void botButtonFeatureEnabledChanged();
    void enableCleanAttachmentsChanged();
    void enableDirectorySearchChanged();

    void enableNotificationsChanged();
    void onlyShow1To1NotificationsChanged();
    void showAnonymousNotificationsChanged();
    void visualNotificationChanged();
    void audioNotificationChanged();
    void enhancedNotificationControlsEnabledChanged();
    void linkPreviewsEnabledChanged();
    void displayMapsChanged();
    void zoomLevelChanged();
    void mapTypeChanged();
    void presenceEnabledChanged();
    void languageCodeChanged();
    void isTranslationEnabledChanged();
    void isTranslationAvailableChanged();
    void screenSecurityEnabledChanged(bool enabled);
    void lastEnableScreenCaptureStateChanged();
    void ignoreOutOfNetworkAlertChanged();
    void fileTransferChanged();
    void fileManagerChanged();

private:
    using Notify = void (KorvoClientSettings::*)();

    // A switch of the test-switch file ("alphaSettings"), read at start
    // outside production: its key, where it is kept and its default.
    struct TestSwitch
    {
        const char *key;
        bool KorvoClientSettings::*member;
        bool fallback;
    };
    static const QList<TestSwitch> &testSwitches();

    QSettings *mainStore() const;
    QSettings *serverListStore() const;
    bool mapsAllowed() const;
    // Every text encrypted with the session's codec; none, after logging
    // `failure`, when one fails.
    QList<QByteArray> sealAll(const QStringList &texts, const char *failure) const;

    // The setter shapes. Each writes the value and announces it with
    // `changed`; given the `current` reading, only when the value differs.
    // The main-store shapes tell whether they wrote.
    // Preferences file (kept encrypted: the secret form).
    void storePref(const char *key, const QVariant &value, Notify changed);
    template <typename T>
    void storePref(const char *key, const T &value, const T &current, Notify changed);
    // Also kept in memory, in `member`.
    void storePrefMember(const char *key, bool flag, bool &member, Notify changed);
    void storePrefSecret(const char *key, const QString &value, const QString &current, Notify changed);
    // Main store, through its accessor; nothing without a main store.
    template <typename Write, typename T>
    bool storeMain(Write write, const T &value, Notify changed);
    template <typename Write, typename T>
    bool storeMain(Write write, const T &value, const T &current, Notify changed);
    // A test switch: kept in memory, written to the test-switch file outside
    // production, always announced.
    void storeTestSwitch(const char *key, bool flag, bool &member, Notify changed);
    // In memory only.
    template <typename T>
    void assign(T &member, const T &value, Notify changed);

    KorvoSettingsQueries m_queries;
    QPointer<QObject> m_policyNotifier;
    // Outstanding two-factor requests: how many secrets, and per confirmation
    // (oldest first) whether it switches two-factor sign-in on.
    int m_twoFactorSecretRequests = 0;
    QList<bool> m_twoFactorConfirmations;
    QPointer<KorvoSettings> m_mainStore;
    int m_autoLogoutTime = -1;
    bool m_visualNotification = false;
    bool m_audioNotification = false;
    bool m_fileTransfer = false;
    bool m_isDebug = false;
    int m_verificationVideoTimeUnit = 1200;
    bool m_enableChangePW = false;
    QString m_quillonOverrideAddress;
    bool m_enableDirectorySearch = false;
    bool m_enableApplicationSharing = false;
    bool m_enableForceSimplexAudio = false;
    bool m_enableMacNativeAudioProc = true;
    bool m_enableMacVPIO = false;
    bool m_rvxBandwidthLogging = false;
    bool m_enableCleanAttachments = false;
    bool m_enableCallStats = false;
    bool m_ignoreOutOfNetworkAlert = false;
    int m_leftSideWidth = 0;
    QString m_analyticsUniqueID;
    bool m_enableAutoAcceptCalls = false;
    bool m_enableAutoStartCalls = false;
    bool m_enableAutoStartCamera = false;
    bool m_screenShareWindowExclusion = false;
    bool m_combinedConvoList = true;
    bool m_useTransientScrollbars = true;
    bool m_saveDraftMessage = true;
    QString m_webViewVersion;
    bool m_metricsAvailable = false;
    bool m_translationAvailable = false;
};
