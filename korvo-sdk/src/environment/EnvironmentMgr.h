#pragma once

#include "environment/EnvironmentQueries.h"

#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QPair>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QStringList>
#include <QVariant>

#include <memory>

class CertificatePins;
class EnvironmentAccount;
class EnvironmentBootstrap;
class EnvironmentClock;
class EnvironmentMessaging;
class EnvironmentRuntime;
class EnvironmentTransport;
class QNetworkRequest;
class QSettings;
class QNetworkReply;
class QSslSocket;
class QWebSocket;
class QSslConfiguration;

// The network policy of the signed-in network: what the server lets this
// client do, with the values that depend on the edition and the server
// environment, the bootstrap configuration of on-premises networks and the
// certificate pins. One object, owned by the runtime, living on the GUI thread.
//
// The layers above meet it in two ways only. What it asks of them are the
// query interfaces EnvironmentClock, EnvironmentRuntime, EnvironmentTransport
// and EnvironmentMessaging, each handed in through its setter below; while
// one is missing the documented fallback answers. What it tells them to do
// are the command signals ("Commands to the layers above"), which the runtime
// connects; a command nobody has connected does nothing. The two answers a
// command needs come back through an interface function (the read-receipt
// manager's refusal, EnvironmentMessaging::applyReadReceiptConfig) or a slot
// (a finished map session, mapSessionDone()).
class EnvironmentMgr : public QObject
{
    Q_OBJECT
public:
    enum VerificationMode { VerificationRequired = 0, VerificationOptional = 1, VerificationNone = 2 };
    Q_ENUM(VerificationMode)
    enum URLDeniedReason { URLAllowed = 0, URLDenied = 1 };
    Q_ENUM(URLDeniedReason)
    enum InviteUser { NoInvitesAllowed = 0, InvitesToMeAllowed = 1, InvitesToProAllowed = 2 };
    Q_ENUM(InviteUser)

    Q_PROPERTY(bool isOnPrem READ isOnPrem NOTIFY signalHasConfigurationChanged)
    Q_PROPERTY(bool canStart11Call READ canStart11Call WRITE setCanStart11Call NOTIFY signalCanStart11CallChanged)
    Q_PROPERTY(bool canStartGroupCall READ canStartGroupCall WRITE setCanStartGroupCall NOTIFY signalCanStartGroupCallChanged)
    Q_PROPERTY(bool canStartRoomCall READ canStartRoomCall WRITE setCanStartRoomCall NOTIFY signalCanStartRoomCallChanged)
    Q_PROPERTY(bool canAddtoCall READ canAddtoCall WRITE setCanAddtoCall NOTIFY signalCanAddToCallChanged)
    Q_PROPERTY(bool canStartScreenShare READ canStartScreenShare WRITE setCanStartScreenShare NOTIFY signalCanStartScreenShareChanged)
    Q_PROPERTY(bool canVideoCall READ canVideoCall WRITE setCanVideoCall NOTIFY signalCanVideoCallChanged)
    Q_PROPERTY(bool forceTcpCall READ forceTcpCall WRITE setForceTcpCall NOTIFY signalForceTcpCallChanged)
    Q_PROPERTY(bool groupConvoSupported READ groupConvoSupported WRITE setGroupConvoSupported NOTIFY signalGroupConvoSupportedChanged)
    Q_PROPERTY(bool deleteRecallMsgSupported READ deleteRecallMsgSupported WRITE setDeleteRecallMsgSupported NOTIFY signalDeleteRecallMsgSupportedChanged)
    Q_PROPERTY(bool blockedUserSupported READ blockedUserSupported WRITE setBlockedUserSupported NOTIFY signalBlockedUserSupportedChanged)
    Q_PROPERTY(QVariant forceDeviceLockout READ forceDeviceLockout WRITE setForceDeviceLockout NOTIFY signalForceDeviceLockout)
    Q_PROPERTY(int remainingSessionSeconds READ remainingSessionSeconds NOTIFY signalRemainingSessionSecondsChanged)
    Q_PROPERTY(qint64 sessionExpiresAt READ sessionExpiresAt WRITE setSessionExpiresAt NOTIFY signalSessionExpiresAtChanged)
    Q_PROPERTY(int sessionFirstWarningSeconds READ sessionFirstWarningSeconds CONSTANT)
    Q_PROPERTY(int sessionSecondWarningSeconds READ sessionSecondWarningSeconds CONSTANT)
    Q_PROPERTY(QVariant maxUploadSize READ maxUploadSize WRITE setMaxUploadSize NOTIFY signalMaxUploadSizeChanged)
    Q_PROPERTY(QVariant maxAutoDownloadSize READ maxAutoDownloadSize WRITE setMaxAutoDownloadSize NOTIFY signalMaxAutoDownloadSizeChanged)
    Q_PROPERTY(QVariantList availableEnvelopeTTL READ availableEnvelopeTTL WRITE setAvailableEnvelopeTTL NOTIFY onAvailableEnvelopeTTLChanged)
    Q_PROPERTY(QVariantList availableEnvelopeBOR READ availableEnvelopeBOR WRITE setAvailableEnvelopeBOR NOTIFY onAvailableEnvelopeBORChanged)
    Q_PROPERTY(int maxMessageTTL READ maxMessageTTL WRITE setMaxMessageTTL NOTIFY onMaxMessageTTLChanged)
    Q_PROPERTY(int maxMessageBOR READ maxMessageBOR WRITE setMaxMessageBOR NOTIFY onMaxMessageBORChanged)
    Q_PROPERTY(int maxMessageSize READ maxMessageSize CONSTANT)
    Q_PROPERTY(int maxRoomMembers READ maxRoomMembers CONSTANT)
    Q_PROPERTY(int maxGroupMembers READ maxGroupMembers CONSTANT)
    Q_PROPERTY(bool isComplianceConfigValid READ isComplianceConfigValid NOTIFY signalComplianceConfigValidChanged)
    Q_PROPERTY(QString inviteUsername READ inviteUsername WRITE setInviteUsername NOTIFY signalInviteUsernameChanged)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY signalInviteCodeChanged)
    Q_PROPERTY(bool requireEmailVerify READ requireEmailVerify WRITE setRequireEmailVerify NOTIFY signalrequireEmailVerifyChanged)
    Q_PROPERTY(VerificationMode verificationMode READ verificationMode WRITE setVerificationMode NOTIFY verificationModeChanged)
    Q_PROPERTY(bool canChangePassword READ canChangePassword WRITE setCanChangePassword NOTIFY onCanChangePasswordChanged)
    Q_PROPERTY(bool canResetPassword READ canResetPassword WRITE setCanResetPassword NOTIFY signalCanResetPasswordChanged)
    Q_PROPERTY(bool canCreateRoom READ canCreateRoom WRITE setCanCreateRoom NOTIFY signalCanCreateRoomChanged)
    Q_PROPERTY(bool roomsEnabled READ roomsEnabled WRITE setRoomsEnabled NOTIFY onRoomsEnabledChanged)
    Q_PROPERTY(bool canAddContact READ canAddContact WRITE setCanAddContact NOTIFY onCanAddContactChanged)
    Q_PROPERTY(bool alwaysReauthenticate READ alwaysReauthenticate WRITE setAlwaysReauthenticate NOTIFY signalAlwaysReauthenticateChanged)
    Q_PROPERTY(bool requireTransitiveTrust READ requireTransitiveTrust CONSTANT)
    Q_PROPERTY(QString userNameRules READ userNameRules WRITE setUserNameRules NOTIFY signalUserNameRulesChanged)
    Q_PROPERTY(bool onlyShowInNetwork READ onlyShowInNetwork WRITE setOnlyShowInNetwork NOTIFY signalOnlyShowInNetworkChanged)
    Q_PROPERTY(bool canLeaveNetwork READ canLeaveNetwork WRITE setCanLeaveNetwork NOTIFY onCanLeaveNetworkChanged)
    Q_PROPERTY(bool emailAsUserIdMode READ emailAsUserIdMode WRITE setEmailAsUserIdMode NOTIFY signalEmailAsUserIdModeChanged)
    Q_PROPERTY(QString networkToken READ networkToken WRITE setNetworkToken NOTIFY signalNetworkTokenChanged)
    Q_PROPERTY(bool enableCleanAttachments READ enableCleanAttachments WRITE setEnableCleanAttachments NOTIFY onEnableCleanAttachmentsChanged)
    Q_PROPERTY(QString plomeHandoffToken READ plomeHandoffToken WRITE setPlomeHandoffToken NOTIFY signalPlomeHandoffTokenChanged)
    Q_PROPERTY(bool plomeLauncherIntegEnabled READ plomeLauncherIntegEnabled WRITE setPlomeLauncherIntegEnabled NOTIFY signalPlomeLauncherIntegEnabledChanged)
    Q_PROPERTY(bool enableFileDownload READ enableFileDownload WRITE setEnableFileDownload NOTIFY signalEnableFileDownloadChanged)
    Q_PROPERTY(QJsonObject networkBannerConfig READ networkBannerConfig WRITE setNetworkBannerConfig NOTIFY signalNetworkBannerConfigChanged)
    Q_PROPERTY(bool enableScreenCapture READ enableScreenCapture WRITE setEnableScreenCapture NOTIFY signalEnableScreenCaptureChanged)
    Q_PROPERTY(bool enableNotificationSenderInfo READ enableNotificationSenderInfo WRITE setEnableNotificationSenderInfo NOTIFY signalEnableNotificationSenderInfoChanged)
    Q_PROPERTY(bool messageForwardingEnabled READ messageForwardingEnabled WRITE setMessageForwardingEnabled NOTIFY signalMessageForwardingEnabledChanged)
    Q_PROPERTY(qint64 consentPopupUpdatedAt READ consentPopupUpdatedAt WRITE setConsentPopupUpdatedAt NOTIFY signalConsentPopupUpdatedAtChanged)
    Q_PROPERTY(QJsonObject consentPopupConfig READ consentPopupConfig WRITE setConsentPopupConfig NOTIFY signalConsentPopupConfigChanged)
    Q_PROPERTY(bool consentPopupAcknowledged READ consentPopupAcknowledged WRITE setConsentPopupAcknowledged NOTIFY signalConsentPopupAcknowledgedChanged)
    Q_PROPERTY(bool tdfEnabled READ tdfEnabled WRITE setTdfEnabled NOTIFY signalTdfEnabledChanged)
    Q_PROPERTY(bool enforceTdfFiles READ enforceTdfFiles WRITE setEnforceTdfFiles NOTIFY signalEnforceTdfFilesChanged)
    Q_PROPERTY(InviteUser inviteUser READ inviteUser WRITE setInviteUser NOTIFY signalInviteUserChanged)
    Q_PROPERTY(bool locationEnabled READ locationEnabled WRITE setLocationEnabled NOTIFY onLocationEnabledChanged)
    Q_PROPERTY(bool locationAllowMaps READ locationAllowMaps WRITE setLocationAllowMaps NOTIFY onLocationAllowMapsChanged)
    Q_PROPERTY(bool presenceAllowed READ presenceAllowed WRITE setPresenceAllowed NOTIFY onPresenceAllowedChanged)
    Q_PROPERTY(bool enableKOA READ enableKOA WRITE setEnableKOA NOTIFY onEnableKOAChanged)
    Q_PROPERTY(bool forceKOA READ forceKOA WRITE setForceKOA NOTIFY onForceKOAChanged)
    Q_PROPERTY(QString configKOA READ configKOA WRITE setConfigKOA NOTIFY onConfigKOAChanged)
    Q_PROPERTY(QString configKOAVendor READ configKOAVendor WRITE setConfigKOAVendor NOTIFY onConfigKOAVendorChanged)
    Q_PROPERTY(qint64 configTimeKOA READ configTimeKOA WRITE setConfigTimeKOA NOTIFY onConfigTimeKOAChanged)
    Q_PROPERTY(qint64 showHomographWarning READ showHomographWarning WRITE setShowHomographWarning NOTIFY onShowHomographWarningChanged)
    Q_PROPERTY(QString passwordRegex READ passwordRegex WRITE setPasswordRegex NOTIFY onPasswordRegex)
    Q_PROPERTY(int passwordMinLen READ passwordMinLen WRITE setPasswordMinLen NOTIFY onPasswordMinLen)
    Q_PROPERTY(int passwordUppercase READ passwordUppercase WRITE setPasswordUppercase NOTIFY onPasswordUppercase)
    Q_PROPERTY(int passwordLowercase READ passwordLowercase WRITE setPasswordLowercase NOTIFY onPasswordLowercase)
    Q_PROPERTY(int passwordNumbers READ passwordNumbers WRITE setPasswordNumbers NOTIFY onPasswordNumbers)
    Q_PROPERTY(int passwordSymbols READ passwordSymbols WRITE setPasswordSymbols NOTIFY onPasswordSymbols)
    Q_PROPERTY(QString passwordHelp READ passwordHelp WRITE setPasswordHelp NOTIFY onPasswordHelp)
    Q_PROPERTY(bool randomizeDomains READ randomizeDomains WRITE setRandomizeDomains NOTIFY onRandomizeDomainsChanged)
    Q_PROPERTY(QStringList quickResponses READ quickResponses WRITE setQuickResponses NOTIFY onQuickResponsesChanged)
    Q_PROPERTY(bool filesEnabled READ filesEnabled WRITE setFilesEnabled NOTIFY onFilesEnabledChanged)
    Q_PROPERTY(bool msgUploadV2Enabled READ msgUploadV2Enabled WRITE setMsgUploadV2Enabled NOTIFY onMsgUploadV2EnabledChanged)
    Q_PROPERTY(bool shredderCanProcessManually READ shredderCanProcessManually WRITE setShredderCanProcessManually NOTIFY signalShredderCanProcessManuallyChanged)
    Q_PROPERTY(bool shredderCanProcessInBackground READ shredderCanProcessInBackground WRITE setShredderCanProcessInBackground NOTIFY signalShredderCanProcessInBackgroundChanged)
    Q_PROPERTY(int shredderIntensity READ shredderIntensity WRITE setShredderIntensity NOTIFY signalShredderIntensityChanged)
    Q_PROPERTY(bool allowLinkPreview READ allowLinkPreview WRITE setAllowLinkPreview NOTIFY signalAllowLinkPreviewChanged)
    Q_PROPERTY(bool checkForUpdates READ checkForUpdates WRITE setCheckForUpdates NOTIFY signalCheckForUpdatesChanged)
    Q_PROPERTY(bool allowCombinedDashboard READ allowCombinedDashboard WRITE setAllowCombinedDashboard NOTIFY signalAllowCombinedDashboardChanged)
    Q_PROPERTY(bool enableRichProfileCard READ enableRichProfileCard WRITE setEnableRichProfileCard NOTIFY onEnableRichProfileCardChanged)
    Q_PROPERTY(bool enableBotButtonsInRooms READ enableBotButtonsInRooms WRITE setEnableBotButtonsInRooms NOTIFY onEnableBotButtonsInRoomsChanged)
    Q_PROPERTY(bool enableFileManagement READ enableFileManagement WRITE setEnableFileManagement NOTIFY signalEnableFileManagementChanged)
    Q_PROPERTY(bool allowHybridView READ allowHybridView WRITE setAllowHybridView NOTIFY onAllowHybridViewChanged)
    Q_PROPERTY(bool deviceSyncAltSecEnabled READ deviceSyncAltSecEnabled CONSTANT)
    Q_PROPERTY(bool rrInterfaceEnabled READ rrInterfaceEnabled NOTIFY onRrInterfaceEnabledChanged)
    Q_PROPERTY(bool typingIndicatorAllowedRemotely READ typingIndicatorAllowedRemotely NOTIFY signalTypingIndicatorAllowedRemotely)
    Q_PROPERTY(bool mlsServiceEnabled READ mlsServiceEnabled NOTIFY signalMlsServiceEnabledChanged)
    Q_PROPERTY(bool mlsProtocolEnabled READ mlsProtocolEnabled NOTIFY signalMlsProtocolEnabledChanged)
    Q_PROPERTY(bool federatedCalling READ federatedCalling WRITE setFederatedCalling NOTIFY signalFederatedCallingChanged)
    // A compliance-bot key that differs from the one the account trusts was
    // refused; the screens warn about it.
    Q_PROPERTY(bool complianceBotKeyConflict READ complianceBotKeyConflict NOTIFY signalComplianceBotKeyConflictChanged)

    explicit EnvironmentMgr(QObject *parent = nullptr);
    ~EnvironmentMgr() override;

    // The query interfaces of the layers above; not owned, kept alive by
    // whoever hands them in. Null returns to the fallbacks.
    void setClock(EnvironmentClock *clock);
    void setRuntime(EnvironmentRuntime *runtime);
    void setTransport(EnvironmentTransport *transport);
    void setMessaging(EnvironmentMessaging *messaging);

    // ---- Policy properties --------------------------------------------
    bool isOnPrem() const { return m_hasConfiguration; }
    bool hasConfiguration() const { return m_hasConfiguration; }
    bool canStart11Call() const { return m_canStart11Call; }
    void setCanStart11Call(bool v);
    bool canStartGroupCall() const { return m_canStartGroupCall; }
    void setCanStartGroupCall(bool v);
    bool canStartRoomCall() const { return m_canStartRoomCall; }
    void setCanStartRoomCall(bool v);
    bool canAddtoCall() const { return m_canAddtoCall; }
    void setCanAddtoCall(bool v);
    bool canStartScreenShare() const { return m_canStartScreenShare; }
    void setCanStartScreenShare(bool v);
    bool canVideoCall() const { return m_canVideoCall; }
    void setCanVideoCall(bool v);
    bool forceTcpCall() const { return m_forceTcpCall; }
    void setForceTcpCall(bool v);
    bool groupConvoSupported() const { return m_groupConvoSupported; }
    void setGroupConvoSupported(bool v);
    bool deleteRecallMsgSupported() const { return m_deleteRecallMsgSupported; }
    void setDeleteRecallMsgSupported(bool v);
    bool blockedUserSupported() const { return m_blockedUserSupported; }
    void setBlockedUserSupported(bool v);
    QVariant forceDeviceLockout() const;
    void setForceDeviceLockout(const QVariant &v);
    QVariant lockoutFallback() const { return m_lockoutFallback; }
    int remainingSessionSeconds() const;
    qint64 sessionExpiresAt() const { return m_sessionExpiresAt; }
    void setSessionExpiresAt(qint64 v);
    int sessionFirstWarningSeconds() const;
    int sessionSecondWarningSeconds() const;
    QVariant maxUploadSize() const { return m_maxUploadSize; }
    void setMaxUploadSize(const QVariant &v);
    QVariant maxAutoDownloadSize() const { return m_maxAutoDownloadSize; }
    void setMaxAutoDownloadSize(const QVariant &v);
    QVariantList availableEnvelopeTTL() const { return m_availableEnvelopeTTL; }
    void setAvailableEnvelopeTTL(const QVariantList &v);
    QVariantList availableEnvelopeBOR() const { return m_availableEnvelopeBOR; }
    void setAvailableEnvelopeBOR(const QVariantList &v);
    int maxMessageTTL() const { return m_maxMessageTTL; }
    void setMaxMessageTTL(int v);
    int maxMessageBOR() const { return m_maxMessageBOR; }
    void setMaxMessageBOR(int v);
    int maxMessageSize() const { return 10000; }
    int maxRoomMembers() const;
    int maxGroupMembers() const { return maxRoomMembers(); }
    bool isComplianceConfigValid() const;
    QString inviteUsername() const { return m_inviteUsername; }
    void setInviteUsername(const QString &v);
    QString inviteCode() const { return m_inviteCode; }
    void setInviteCode(const QString &v);
    bool requireEmailVerify() const { return m_requireEmailVerify; }
    void setRequireEmailVerify(bool v);
    VerificationMode verificationMode() const { return m_verificationMode; }
    void setVerificationMode(VerificationMode v);
    bool canChangePassword() const { return m_canChangePassword; }
    void setCanChangePassword(bool v);
    bool canResetPassword() const { return m_canResetPassword; }
    void setCanResetPassword(bool v);
    bool canCreateRoom() const { return m_canCreateRoom; }
    void setCanCreateRoom(bool v);
    bool roomsEnabled() const { return m_roomsEnabled; }
    void setRoomsEnabled(bool v);
    bool canAddContact() const { return m_canAddContact; }
    void setCanAddContact(bool v);
    bool alwaysReauthenticate() const { return m_alwaysReauthenticate; }
    void setAlwaysReauthenticate(bool v);
    bool requireTransitiveTrust() const { return true; }
    QString userNameRules() const { return m_userNameRules; }
    void setUserNameRules(const QString &v);
    bool onlyShowInNetwork() const { return m_onlyShowInNetwork; }
    void setOnlyShowInNetwork(bool v);
    bool canLeaveNetwork() const { return m_canLeaveNetwork; }
    void setCanLeaveNetwork(bool v);
    bool emailAsUserIdMode() const { return m_emailAsUserIdMode; }
    void setEmailAsUserIdMode(bool v);
    QString networkToken() const { return m_networkToken; }
    void setNetworkToken(const QString &v);
    bool enableCleanAttachments() const { return m_enableCleanAttachments; }
    void setEnableCleanAttachments(bool v);
    QString plomeHandoffToken() const { return m_plomeHandoffToken; }
    void setPlomeHandoffToken(const QString &v);
    bool plomeLauncherIntegEnabled() const { return m_plomeLauncherIntegEnabled; }
    void setPlomeLauncherIntegEnabled(bool v);
    bool enableFileDownload() const { return m_enableFileDownload; }
    void setEnableFileDownload(bool v);
    QJsonObject networkBannerConfig() const { return m_networkBannerConfig; }
    void setNetworkBannerConfig(const QJsonObject &v);
    bool enableScreenCapture() const;
    void setEnableScreenCapture(bool v);
    bool enableNotificationSenderInfo() const;
    void setEnableNotificationSenderInfo(bool v);
    bool messageForwardingEnabled() const;
    void setMessageForwardingEnabled(bool v);
    qint64 consentPopupUpdatedAt() const { return m_consentPopupUpdatedAt; }
    void setConsentPopupUpdatedAt(qint64 v);
    QJsonObject consentPopupConfig() const { return m_consentPopupConfig; }
    void setConsentPopupConfig(const QJsonObject &v);
    bool consentPopupAcknowledged() const { return m_consentPopupAcknowledged; }
    void setConsentPopupAcknowledged(bool v);
    bool tdfEnabled() const;
    void setTdfEnabled(bool v);
    bool enforceTdfFiles() const { return m_enforceTdfFiles; }
    void setEnforceTdfFiles(bool v);
    InviteUser inviteUser() const { return m_inviteUser; }
    void setInviteUser(InviteUser v);
    bool locationEnabled() const { return m_locationEnabled; }
    void setLocationEnabled(bool v);
    bool locationAllowMaps() const { return m_locationAllowMaps; }
    void setLocationAllowMaps(bool v);
    bool presenceAllowed() const { return m_presenceAllowed; }
    void setPresenceAllowed(bool v);
    bool enableKOA() const { return m_enableKOA; }
    void setEnableKOA(bool v);
    bool forceKOA() const { return m_forceKOA; }
    void setForceKOA(bool v);
    QString configKOA() const { return m_configKOA; }
    void setConfigKOA(const QString &v);
    QString configKOAVendor() const { return m_configKOAVendor; }
    void setConfigKOAVendor(const QString &v);
    qint64 configTimeKOA() const { return m_configTimeKOA; }
    void setConfigTimeKOA(qint64 v);
    qint64 showHomographWarning() const { return m_showHomographWarning; }
    void setShowHomographWarning(qint64 v);
    QString passwordRegex() const { return m_passwordRegex; }
    void setPasswordRegex(const QString &v);
    int passwordMinLen() const { return m_passwordMinLen; }
    void setPasswordMinLen(int v);
    int passwordUppercase() const { return m_passwordUppercase; }
    void setPasswordUppercase(int v);
    int passwordLowercase() const { return m_passwordLowercase; }
    void setPasswordLowercase(int v);
    int passwordNumbers() const { return m_passwordNumbers; }
    void setPasswordNumbers(int v);
    int passwordSymbols() const { return m_passwordSymbols; }
    void setPasswordSymbols(int v);
    QString passwordHelp() const { return m_passwordHelp; }
    // The argument is ignored: the text is rebuilt from the rules.
    void setPasswordHelp(const QString &ignored = QString());
    bool randomizeDomains() const;
    void setRandomizeDomains(bool v);
    QStringList quickResponses() const { return m_quickResponses; }
    void setQuickResponses(const QStringList &v);
    bool filesEnabled() const { return m_filesEnabled; }
    void setFilesEnabled(bool v);
    bool msgUploadV2Enabled() const { return m_msgUploadV2Enabled; }
    void setMsgUploadV2Enabled(bool v);
    bool shredderCanProcessManually() const { return m_shredderCanProcessManually; }
    void setShredderCanProcessManually(bool v);
    bool shredderCanProcessInBackground() const { return m_shredderCanProcessInBackground; }
    void setShredderCanProcessInBackground(bool v);
    int shredderIntensity() const { return m_shredderIntensity; }
    void setShredderIntensity(int v);
    bool allowLinkPreview() const { return m_allowLinkPreview; }
    void setAllowLinkPreview(bool v);
    bool checkForUpdates() const { return m_checkForUpdates; }
    void setCheckForUpdates(bool v);
    bool allowCombinedDashboard() const;
    void setAllowCombinedDashboard(bool v);
    bool enableRichProfileCard() const { return m_enableRichProfileCard; }
    void setEnableRichProfileCard(int v); // on only for 1
    bool enableBotButtonsInRooms() const { return m_enableBotButtonsInRooms; }
    void setEnableBotButtonsInRooms(int v); // on only for 1
    bool enableFileManagement() const { return m_enableFileManagement; }
    void setEnableFileManagement(bool v);
    bool allowHybridView() const { return m_allowHybridView; }
    void setAllowHybridView(bool v);
    bool deviceSyncAltSecEnabled() const { return true; }
    bool rrInterfaceEnabled() const;
    bool typingIndicatorAllowedRemotely() const;
    bool mlsServiceEnabled() const { return m_mlsServiceStatus == 0; }
    bool mlsProtocolEnabled() const { return m_mlsProtocolSwitch && !m_mlsIdentityOnly; }
    bool federatedCalling() const { return m_federatedCalling; }
    void setFederatedCalling(bool v);
    bool complianceBotKeyConflict() const { return m_complianceBotKeyConflict; }

    // ---- Invokables ----------------------------------------------------
    Q_INVOKABLE bool isFileFormatAllowed(const QString &typeOrName) const;
    Q_INVOKABLE EnvironmentMgr::URLDeniedReason isURLDenied(const QString &link) const;
    Q_INVOKABLE QString complianceBotKey() const;
    Q_INVOKABLE void clearConsentPopupConfig();
    Q_INVOKABLE QString getRemainingStringFromTTL(int ttl) const;
    Q_INVOKABLE QString getShortStringFromTTL(int ttl) const;

    // ---- Operations ----------------------------------------------------
    void resetConfiguration();
    void setSession(EnvironmentAccount *account);
    EnvironmentAccount *session() const { return m_session; }
    int effectiveBOR(int seconds) const;
    int effectiveTTL(int seconds) const;
    bool isBORAllowed(int seconds) const;
    bool isTTLAllowed(int seconds) const;
    bool enabled2FA() const { return m_enabled2FA; }
    bool active2FA() const { return m_active2FA; }
    void setEnabled2FA(bool v, bool persist);
    void setActive2FA(bool v, bool persist);
    QString readReceiptState();
    void setReadReceiptState(const QString &state, bool persist);
    QJsonObject readReceiptConfig() const { return m_readReceiptConfig; }
    int mlsServiceStatus() const { return m_mlsServiceStatus; }
    void setMlsServiceStatus(int status);
    bool mlsProtocolSwitch() const { return m_mlsProtocolSwitch; }
    bool mlsIdentityOnly() const { return m_mlsIdentityOnly; }
    // The log-on answer's identity-only flag; announces a change of the
    // effective protocol switch.
    void setMlsIdentityOnly(bool identityOnly);
    void setUserVerificationFlow(int value);
    void setMapsApiKey(const QString &key);
    QString mapsApiKey() const { return m_mapsApiKey; }
    void refreshMapSessions();
    QString mapSession(const QString &mapType) const;
    void connectServices();
    quint32 lastPermmod() const { return m_lastPermmod; }
    void setLastPermmod(quint32 stamp) { m_lastPermmod = stamp; }
    QJsonObject storedSettings() const { return m_storedSettings; }
    bool translationAvailable() const { return m_translationAvailable; }
    bool metricsAvailable() const { return m_metricsAvailable; }
    QJsonObject tdfSettings() const { return m_tdfSettings; }
    QString tdfProvider() const { return m_tdfProvider; }
    QString tdfProviderEndpoint() const { return m_tdfProviderEndpoint; }
    void setTdfSettings(const QJsonObject &settings);
    QSet<QString> allowedFileFormats() const { return m_allowedFileFormats; }
    QList<int> allTTLChoices() const { return m_allTTLChoices; }
    QList<int> allBORChoices() const { return m_allBORChoices; }
    QString companyId() const;
    QString serviceHost() const;
    QStringList pinnedCertificateTexts() const;
    QStringList registrationKeys() const;
    bool usernameModePending() const;
    QString lastConfigError() const;

    // ---- Names the neighbouring subsystems use for the same things -------
    int mlsServiceState() const { return m_mlsServiceStatus; }
    void checkComplianceAttestation() { attestComplianceBot(); }
    QString complianceBotUserId() const { return m_complianceBotUname; }
    void setPasswordRequirements(const QJsonObject &rules) { setPasswordRules(rules); }
    void saveBootstrapSettings(QSettings *store) { saveNetworkConfig(store); }
    void replacePinnedCertificates(const QList<QSslCertificate> &c) { setPinnedCertificateList(c); }
    // Installs server registration keys on the transport; an empty list is ignored.
    void setRegistrationKeys(const QStringList &pemKeys);
    QString roadmapMapSessionToken() const { return mapSession(QStringLiteral("roadmap")); }
    QString satelliteMapSessionToken() const { return mapSession(QStringLiteral("satellite")); }
    QString terrainMapSessionToken() const { return mapSession(QStringLiteral("terrain")); }
    QString hybridMapSessionToken() const { return mapSession(QStringLiteral("hybrid")); }
    // Seconds between profile and member-status refreshes, from the login answer.
    int profileRefreshInterval() const { return m_profileRefreshInterval; }
    void setProfileRefreshInterval(int seconds) { m_profileRefreshInterval = seconds; }
    int memberStatusRefreshInterval() const { return m_memberStatusRefreshInterval; }
    void setMemberStatusRefreshInterval(int seconds) { m_memberStatusRefreshInterval = seconds; }

    // ---- Network policy updates ---------------------------------------
    bool applyUserSettings(const QJsonObject &settings, bool save);
    bool applyUserSettingsText(const QString &text, bool save);

    // ---- Password rules --------------------------------------------------
    void setPasswordRules(const QJsonObject &rules);

    // ---- Session expiry, consent banner, compliance bot ---------------
    void checkSessionExpiry();
    void onSessionExpired(int reason);
    bool sessionExpirySuppressed() const { return m_sessionExpirySuppressed; }
    void setSessionExpirySuppressed(bool suppressed);
    QString complianceBotName() const { return m_complianceBotName; }
    QString complianceBotUname() const { return m_complianceBotUname; }
    bool complianceEnabled() const { return m_complianceEnabled; }
    bool complianceNotify() const { return m_complianceNotify; }
    bool setComplianceBot(const QString &name, const QString &uname, const QString &key,
                          bool enabled, bool notify, const QString &network = QString());
    bool updateDataRetentionBot();
    void restoreComplianceBot();
    void attestComplianceBot();
    void clearComplianceBot();

    // ---- Bootstrap configuration and pinning --------------------------
    bool loadBootStrapJson(const QJsonDocument &document);
    bool loadNetworkConfigFromSettings(QSettings *store);
    bool refreshNetworkConfigFromSettings(QSettings *store);
    void saveNetworkConfig(QSettings *store);
    bool patchEmailAsUserIdAtLogin(const QString &userId, QSettings *store, QSettings *defaultStore);
    void applyBaseUrl(QSettings *store, const QString &url);
    void applyDefaultBaseUrl(QSettings *store, const QString &url);
    void setPinnedCertificates(const QStringList &texts, const QString &sourceLabel);
    void setPinnedCertificateList(const QList<QSslCertificate> &certificates);
    QList<QSslCertificate> pinnedCertificates() const;
    bool isPinningOn() const;
    bool isPinningActive() const;
    // The process default TLS configuration with the pins as its only CAs.
    QSslConfiguration pinnedSslConfiguration() const;
    void applyPinnedCaCertificates(QNetworkRequest &request, bool exempt) const;
    void applyPinnedCaCertificatesToSocket(QWebSocket *socket, bool exempt) const;
    // The same, with the caller's name for the logs first.
    void applyPinnedCaCertificates(const QString &, QNetworkRequest &request, bool exempt) const
    {
        applyPinnedCaCertificates(request, exempt);
    }
    void applyPinnedCaCertificatesToSocket(const QString &, QWebSocket *socket, bool exempt) const
    {
        applyPinnedCaCertificatesToSocket(socket, exempt);
    }
    // The chain must verify from the leaf up to a certificate carrying a
    // pinned public key, whatever its dates; `hostName`, when given, must
    // match the leaf.
    bool isPeerChainPinned(const QList<QSslCertificate> &peerChain, bool exempt,
                           const QString &hostName = QString()) const;
    // Lets the pin check decide the handshake's certificate errors on a
    // reply or socket that took the pinned configuration (an expired pinned
    // certificate, one re-issued for the pinned key); anything the pin check
    // refuses still ends the handshake.
    void guardPinnedHandshake(QNetworkReply *reply, bool exempt) const;
    void guardPinnedHandshake(QWebSocket *socket, bool exempt) const;
    void guardPinnedHandshake(QSslSocket *socket, bool exempt) const;

public slots:
    // The answer to signalMapSessionRequested: the token ("invalid" after a
    // failure), its expiry in epoch seconds and whether the requests for
    // this key have given up (the key is then dropped).
    void mapSessionDone(const QString &mapType, const QString &token, qint64 expiry, bool gaveUp);
    // The typing-indicator manager's remote switches changed.
    void typingConfigurationChanged();

signals:
    // ---- Commands to the layers above ------------------------------------
    // Request transport: the configured (not forced) base URL, the default
    // base URL and the server registration keys to use; an empty URL or list
    // puts the transport back to its default.
    void signalSetConfiguredBaseUrl(const QString &url);
    void signalSetDefaultBaseUrl(const QString &url);
    void signalSetServerKeys(const QStringList &pemKeys);
    // New pins are in force: the task service reconnects (when signed in),
    // then the message service (when ready).
    void signalNetworkResetRequested();
    void signalMessageNetworkResetRequested();
    // Message service: switch the MLS service on, or off with the kind of
    // reset (1 soft, 2 hard).
    void signalMlsServiceEnableRequested();
    void signalMlsServiceDisableRequested(int kind);
    // signalDataRetentionUpdate for the message service; connected by
    // connectServices() only when the message service exists and MLS is on.
    void signalDataRetentionForwarded(bool enabled);
    // Client metrics manager: the metrics switch and its configuration.
    void signalClientMetricsConfigured(bool enabled, const QJsonObject &config);
    // The data-retention bot user: make sure it exists with this key, or let
    // it go; then the bot's attestation (server API version 2 and above).
    void signalDataRetentionBotUserRequested(const QString &name, const QString &key,
                                             const QString &uname);
    void signalDataRetentionBotUserReleased();
    void signalComplianceAttestationRequested(const QString &uname, const QString &key);
    // KOA vendor: stop its proxy.
    void signalKoaProxyStopRequested();
    // Map tiles: ask for a session token of `mapType`; the answer comes back
    // through mapSessionDone().
    void signalMapSessionRequested(const QString &key, const QString &mapType);

    // ---- Property and state changes --------------------------------------
    void signalHasConfigurationChanged();
    void signalCanStart11CallChanged();
    void signalCanStartGroupCallChanged();
    void signalCanStartRoomCallChanged();
    void signalCanAddToCallChanged();
    void signalCanStartScreenShareChanged();
    void signalCanVideoCallChanged();
    void signalForceTcpCallChanged();
    void signalGroupConvoSupportedChanged();
    void signalDeleteRecallMsgSupportedChanged();
    void signalBlockedUserSupportedChanged();
    void signalForceDeviceLockout();
    void signalRemainingSessionSecondsChanged();
    void signalSessionExpiresAtChanged();
    void signalMaxUploadSizeChanged();
    void signalMaxAutoDownloadSizeChanged();
    void onAvailableEnvelopeTTLChanged();
    void onAvailableEnvelopeBORChanged();
    void onMaxMessageTTLChanged();
    void onMaxMessageBORChanged();
    void signalComplianceConfigValidChanged();
    void signalInviteUsernameChanged();
    void signalInviteCodeChanged();
    void signalrequireEmailVerifyChanged();
    void verificationModeChanged();
    void onCanChangePasswordChanged();
    void signalCanResetPasswordChanged();
    void signalCanCreateRoomChanged();
    void onRoomsEnabledChanged();
    void onCanAddContactChanged();
    void signalAlwaysReauthenticateChanged();
    void signalUserNameRulesChanged();
    void signalOnlyShowInNetworkChanged();
    void onCanLeaveNetworkChanged();
    void signalEmailAsUserIdModeChanged();
    void signalNetworkTokenChanged();
    void onEnableCleanAttachmentsChanged();
    void signalPlomeHandoffTokenChanged();
    void signalPlomeLauncherIntegEnabledChanged();
    void signalEnableFileDownloadChanged();
    void signalNetworkBannerConfigChanged();
    void signalEnableScreenCaptureChanged();
    void signalEnableNotificationSenderInfoChanged();
    void signalMessageForwardingEnabledChanged();
    void signalConsentPopupUpdatedAtChanged();
    void signalConsentPopupConfigChanged();
    void signalConsentPopupAcknowledgedChanged();
    void signalTdfEnabledChanged();
    void signalEnforceTdfFilesChanged();
    void signalInviteUserChanged();
    void onLocationEnabledChanged();
    void onLocationAllowMapsChanged();
    void onPresenceAllowedChanged();
    void onEnableKOAChanged(bool enabled);
    void onForceKOAChanged();
    void onConfigKOAChanged();
    void onConfigKOAVendorChanged();
    void onConfigTimeKOAChanged();
    void onShowHomographWarningChanged();
    void onPasswordRegex();
    void onPasswordMinLen();
    void onPasswordUppercase();
    void onPasswordLowercase();
    void onPasswordNumbers();
    void onPasswordSymbols();
    void onPasswordHelp();
    void onRandomizeDomainsChanged();
    void onQuickResponsesChanged();
    void onFilesEnabledChanged();
    void onMsgUploadV2EnabledChanged();
    void signalShredderCanProcessManuallyChanged();
    void signalShredderCanProcessInBackgroundChanged();
    void signalShredderIntensityChanged();
    void signalAllowLinkPreviewChanged();
    void signalCheckForUpdatesChanged();
    void signalAllowCombinedDashboardChanged();
    void onEnableRichProfileCardChanged();
    void onEnableBotButtonsInRoomsChanged();
    void signalEnableFileManagementChanged();
    void onAllowHybridViewChanged();
    void onRrInterfaceEnabledChanged();
    void signalTypingIndicatorAllowedRemotely();
    void signalMlsServiceEnabledChanged();
    void signalMlsProtocolEnabledChanged();
    void signalFederatedCallingChanged();
    void signalComplianceBotKeyConflictChanged();

    void signalComplianceBotFirstSet();
    void signalComplianceBotInvalidName();
    void signalDataRetentionUpdate(bool enabled);
    void signalAutoUpdateUrlChanged();
    void onUseDirectorySearchChanged();
    void onSSOEnabledChanged();
    void signalChaosBuildChanged();
    void isTranslationAvailableChanged(bool available);
    void isMetricsAvailableChanged(bool available);
    void signalUserVerificationFlowChanged();
    void signalTdfSettingsChanged();
    void signalTdfProviderChanged();
    void signalTdfProviderEndpointChanged();
    void signalRefreshNetworkConfig();
    void signalSessionWarning(bool isUrgent);
    void signalSessionExpired();

private:
    template <typename T, typename Signal>
    bool assign(T &member, const T &value, Signal signal)
    {
        if (member == value)
            return false;
        member = value;
        emit(this->*signal)();
        return true;
    }

    int clientType() const;
    int environment() const;
    bool ozk() const;
    bool tdfAllowedHere() const;
    qint64 clockNow() const;
    bool redact() const;
    void rebuildChoiceLists();
    void rebuildStoredSettings();
    void persistStoredSettings();
    void applyTdfSwitch(bool on);
    void applyKoaBlock(const QJsonObject &settings, bool save);
    void applyShredder(const QJsonObject &settings);
    void applyReadReceipts(const QJsonObject &config);
    void applyClientMetrics(const QJsonObject &settings);
    void rebuildPasswordHelp();
    bool acceptComplianceKey(const QString &key);
    void applyBootstrapPolicy(const QJsonObject &doc);
    void applyBootstrapCompliance(const QJsonObject &doc);
    void applyBootstrapKoa(const QJsonObject &doc);

    EnvironmentQueries m_queries;
    std::unique_ptr<CertificatePins> m_pins;
    std::unique_ptr<EnvironmentBootstrap> m_bootstrap;
    EnvironmentAccount *m_session = nullptr;

    bool m_hasConfiguration = false;
    quint32 m_lastPermmod = 0;
    bool m_canStart11Call = false;
    bool m_canStartGroupCall = false;
    bool m_canStartRoomCall = false;
    bool m_canAddtoCall = false;
    bool m_canStartScreenShare = false;
    bool m_canVideoCall = false;
    bool m_forceTcpCall = false;
    bool m_groupConvoSupported = true;
    bool m_deleteRecallMsgSupported = true;
    bool m_blockedUserSupported = true;
    QVariant m_forceDeviceLockout;
    QVariant m_lockoutFallback;
    qint64 m_sessionExpiresAt = -1;
    QVariant m_maxUploadSize;
    QVariant m_rawMaxUploadSize; // as the policy gave it, before conversion
    QVariant m_maxAutoDownloadSize;
    QList<int> m_allTTLChoices;
    QList<int> m_allBORChoices;
    QVariantList m_availableEnvelopeTTL;
    QVariantList m_availableEnvelopeBOR;
    int m_maxMessageTTL = 2592000;
    int m_maxMessageBOR = 0;
    QString m_inviteUsername;
    QString m_inviteCode;
    bool m_requireEmailVerify = true;
    VerificationMode m_verificationMode = VerificationOptional;
    bool m_canChangePassword = true;
    bool m_canResetPassword = false;
    bool m_canCreateRoom = true;
    bool m_roomsEnabled = true;
    bool m_canAddContact = false;
    bool m_alwaysReauthenticate = false;
    QString m_userNameRules;
    bool m_onlyShowInNetwork = true;
    bool m_canLeaveNetwork = false;
    bool m_emailAsUserIdMode = false;
    QString m_networkToken;
    bool m_enableCleanAttachments = false;
    QString m_plomeHandoffToken;
    bool m_plomeLauncherIntegEnabled = false;
    bool m_enableFileDownload = true;
    QJsonObject m_networkBannerConfig;
    bool m_enableScreenCapture = true;
    bool m_enableNotificationSenderInfo = true;
    bool m_messageForwardingEnabled = false;
    qint64 m_consentPopupUpdatedAt = 0;
    QJsonObject m_consentPopupConfig;
    bool m_consentPopupAcknowledged = false;
    bool m_tdfSwitch = false;
    bool m_enforceTdfFiles = false;
    InviteUser m_inviteUser = InvitesToMeAllowed;
    bool m_locationEnabled = false;
    bool m_locationAllowMaps = false;
    bool m_presenceAllowed = false;
    bool m_enableKOA = false;
    bool m_forceKOA = false;
    QString m_configKOA;
    QString m_configKOAVendor;
    qint64 m_configTimeKOA = 0;
    qint64 m_showHomographWarning = 0;
    QString m_passwordRegex;
    int m_passwordMinLen = 8;
    int m_passwordUppercase = 0;
    int m_passwordLowercase = 0;
    int m_passwordNumbers = 0;
    int m_passwordSymbols = 0;
    QString m_passwordHelp;
    bool m_randomizeDomains = false;
    QStringList m_quickResponses;
    bool m_filesEnabled = true;
    bool m_msgUploadV2Enabled = false;
    bool m_shredderCanProcessManually = false;
    bool m_shredderCanProcessInBackground = false;
    int m_shredderIntensity = 0;
    bool m_allowLinkPreview = false;
    bool m_checkForUpdates = true;
    bool m_allowCombinedDashboard = false;
    bool m_enableRichProfileCard = false;
    bool m_enableBotButtonsInRooms = false;
    bool m_enableFileManagement = false;
    bool m_allowHybridView = true;
    bool m_federatedCalling = false;
    bool m_complianceBotKeyConflict = false;

    bool m_enabled2FA = false;
    bool m_active2FA = false;
    QSet<QString> m_allowedFileFormats;
    QJsonObject m_storedSettings;
    QJsonObject m_tdfSettings;
    QString m_tdfProvider;
    QString m_tdfProviderEndpoint;
    QString m_complianceBotName;
    QString m_complianceBotKey;
    QString m_complianceBotUname;
    bool m_complianceEnabled = false;
    bool m_complianceNotify = false;
    QJsonObject m_readReceiptConfig;
    QString m_readReceiptState;
    bool m_translationAvailable = false;
    bool m_metricsAvailable = false;
    int m_mlsServiceStatus = 1;
    bool m_mlsProtocolSwitch = false;
    bool m_mlsIdentityOnly = false;
    bool m_sessionWarned1 = false;
    bool m_sessionWarned2 = false;
    bool m_sessionExpirySuppressed = true;
    QString m_mapsApiKey;
    QHash<QString, QPair<QString, qint64>> m_mapSessions;
    bool m_servicesConnected = false;
    int m_profileRefreshInterval = 1800;
    int m_memberStatusRefreshInterval = 1800;
};
