#include "environment/EnvironmentMgr.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentAccount.h"
#include "environment/EnvironmentBootstrap.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSslConfiguration>
#include <QtDebug>

#include <cmath>

namespace {

const QStringList kFileFormats = {
    QStringLiteral("AAC"),  QStringLiteral("BMP"),  QStringLiteral("CSV"),  QStringLiteral("PDF"),
    QStringLiteral("DOC"),  QStringLiteral("DOCX"), QStringLiteral("GIF"),  QStringLiteral("HEIC"),
    QStringLiteral("HTML"), QStringLiteral("JPEG"), QStringLiteral("JPG"),  QStringLiteral("MP3"),
    QStringLiteral("MP4"),  QStringLiteral("PNG"),  QStringLiteral("PPT"),  QStringLiteral("PPTX"),
    QStringLiteral("RTF"),  QStringLiteral("TXT"),  QStringLiteral("WAV"),  QStringLiteral("WMV"),
    QStringLiteral("XLS"),  QStringLiteral("XLSX"), QStringLiteral("XML"),  QStringLiteral("ZIP"),
    QStringLiteral("MOV"),  QStringLiteral("LOG"),  QStringLiteral("WEBP")};

const QStringList kMapTypes = {QStringLiteral("roadmap"), QStringLiteral("satellite"),
                               QStringLiteral("terrain"), QStringLiteral("hybrid")};

constexpr int kMessengerTtlCap = 518400;

QVariantList toVariantList(const QList<int> &values)
{
    QVariantList out;
    for (int v : values)
        out << v;
    return out;
}

QJsonArray toJsonArray(const QVariantList &values)
{
    QJsonArray out;
    for (const QVariant &v : values)
        out.append(v.toInt());
    return out;
}

const char *boolText(bool b) { return b ? "true" : "false"; }

// A limit from a policy document: a whole JSON number within [low, high].
// Anything else (a text, a fraction, a number too large for the limit's
// type) is refused, so the previous limit stays in force; taken as 0 it
// would mean "no cap".
bool limitFrom(const QJsonValue &value, const char *key, double low, double high, qint64 *out)
{
    const double x = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::isnan(x) || x != std::floor(x) || x < low || x > high) {
        qWarning() << "ENVIRONMENT MANAGER: Ignoring invalid" << key << "in the policy; the previous value stays";
        return false;
    }
    *out = qint64(x);
    return true;
}

// An enumeration value from a policy document; unknown values become the
// documented default instead of an out-of-range enumerator.
int enumFrom(const QJsonValue &value, const char *key, int count, int fallback)
{
    const double x = value.toDouble(-1);
    if (value.isDouble() && x == std::floor(x) && x >= 0 && x < count)
        return int(x);
    qWarning() << "ENVIRONMENT MANAGER: Unknown" << key << "in the policy; using the default";
    return fallback;
}

constexpr double kIntMax = 2147483647.0;
constexpr double kSizeMax = 9007199254740992.0; // 2^53: every whole number a JSON double holds exactly

} // namespace

EnvironmentMgr::EnvironmentMgr(QObject *parent)
    : QObject(parent)
    , m_pins(std::make_unique<CertificatePins>())
    , m_bootstrap(std::make_unique<EnvironmentBootstrap>(*this, *m_pins, m_queries))
{
    // New pins drop the connections made with the old ones, the task
    // service's first.
    connect(m_pins.get(), &CertificatePins::pinsReplaced, this,
            &EnvironmentMgr::signalNetworkResetRequested);
    connect(m_pins.get(), &CertificatePins::pinsReplaced, this,
            &EnvironmentMgr::signalMessageNetworkResetRequested);
    connect(m_bootstrap.get(), &EnvironmentBootstrap::configuredBaseUrlSet, this,
            &EnvironmentMgr::signalSetConfiguredBaseUrl);
    connect(m_bootstrap.get(), &EnvironmentBootstrap::defaultBaseUrlSet, this,
            &EnvironmentMgr::signalSetDefaultBaseUrl);
    connect(m_bootstrap.get(), &EnvironmentBootstrap::serverKeysSet, this,
            &EnvironmentMgr::signalSetServerKeys);
    for (const QString &format : kFileFormats)
        m_allowedFileFormats.insert(format);
    const bool standard = clientType() == KorvoStartValues::Standard;
    m_canResetPassword = standard;
    m_canAddContact = standard;
    m_onlyShowInNetwork = !standard;
    m_emailAsUserIdMode = standard;
    resetConfiguration();
    if (clientType() == KorvoStartValues::Messenger)
        rebuildPasswordHelp();
    m_checkForUpdates = clientType() != KorvoStartValues::Enterprise;
}

EnvironmentMgr::~EnvironmentMgr() = default;

void EnvironmentMgr::setClock(EnvironmentClock *clock) { m_queries.setClock(clock); }
void EnvironmentMgr::setRuntime(EnvironmentRuntime *runtime) { m_queries.setRuntime(runtime); }
void EnvironmentMgr::setTransport(EnvironmentTransport *transport) { m_queries.setTransport(transport); }
void EnvironmentMgr::setMessaging(EnvironmentMessaging *messaging) { m_queries.setMessaging(messaging); }

int EnvironmentMgr::clientType() const { return KorvoStartValues::clientType(); }
int EnvironmentMgr::environment() const { return KorvoStartValues::environment(); }
bool EnvironmentMgr::ozk() const { return KorvoStartValues::editionFlags() & KorvoStartValues::FlagOzk; }

bool EnvironmentMgr::tdfAllowedHere() const
{
    return ozk() || environment() == KorvoStartValues::Alpha || environment() == KorvoStartValues::Gamma;
}

qint64 EnvironmentMgr::clockNow() const { return m_queries.clockSeconds(); }

bool EnvironmentMgr::redact() const { return m_queries.logRedaction(); }

// ---------------------------------------------------------------------------
// Plain setters

void EnvironmentMgr::setCanStart11Call(bool v) { assign(m_canStart11Call, v, &EnvironmentMgr::signalCanStart11CallChanged); }
void EnvironmentMgr::setCanStartGroupCall(bool v) { assign(m_canStartGroupCall, v, &EnvironmentMgr::signalCanStartGroupCallChanged); }
void EnvironmentMgr::setCanStartRoomCall(bool v) { assign(m_canStartRoomCall, v, &EnvironmentMgr::signalCanStartRoomCallChanged); }
void EnvironmentMgr::setCanAddtoCall(bool v) { assign(m_canAddtoCall, v, &EnvironmentMgr::signalCanAddToCallChanged); }
void EnvironmentMgr::setCanStartScreenShare(bool v) { assign(m_canStartScreenShare, v, &EnvironmentMgr::signalCanStartScreenShareChanged); }
void EnvironmentMgr::setCanVideoCall(bool v) { assign(m_canVideoCall, v, &EnvironmentMgr::signalCanVideoCallChanged); }
void EnvironmentMgr::setForceTcpCall(bool v) { assign(m_forceTcpCall, v, &EnvironmentMgr::signalForceTcpCallChanged); }
void EnvironmentMgr::setGroupConvoSupported(bool v) { assign(m_groupConvoSupported, v, &EnvironmentMgr::signalGroupConvoSupportedChanged); }
void EnvironmentMgr::setDeleteRecallMsgSupported(bool v) { assign(m_deleteRecallMsgSupported, v, &EnvironmentMgr::signalDeleteRecallMsgSupportedChanged); }
void EnvironmentMgr::setBlockedUserSupported(bool v) { assign(m_blockedUserSupported, v, &EnvironmentMgr::signalBlockedUserSupportedChanged); }
void EnvironmentMgr::setMaxAutoDownloadSize(const QVariant &v) { assign(m_maxAutoDownloadSize, v, &EnvironmentMgr::signalMaxAutoDownloadSizeChanged); }
void EnvironmentMgr::setAvailableEnvelopeTTL(const QVariantList &v) { assign(m_availableEnvelopeTTL, v, &EnvironmentMgr::onAvailableEnvelopeTTLChanged); }
void EnvironmentMgr::setAvailableEnvelopeBOR(const QVariantList &v) { assign(m_availableEnvelopeBOR, v, &EnvironmentMgr::onAvailableEnvelopeBORChanged); }
void EnvironmentMgr::setRequireEmailVerify(bool v) { assign(m_requireEmailVerify, v, &EnvironmentMgr::signalrequireEmailVerifyChanged); }
void EnvironmentMgr::setVerificationMode(VerificationMode v) { assign(m_verificationMode, v, &EnvironmentMgr::verificationModeChanged); }
void EnvironmentMgr::setCanChangePassword(bool v) { assign(m_canChangePassword, v, &EnvironmentMgr::onCanChangePasswordChanged); }
void EnvironmentMgr::setCanResetPassword(bool v) { assign(m_canResetPassword, v, &EnvironmentMgr::signalCanResetPasswordChanged); }
void EnvironmentMgr::setCanCreateRoom(bool v) { assign(m_canCreateRoom, v, &EnvironmentMgr::signalCanCreateRoomChanged); }
void EnvironmentMgr::setCanAddContact(bool v) { assign(m_canAddContact, v, &EnvironmentMgr::onCanAddContactChanged); }
void EnvironmentMgr::setAlwaysReauthenticate(bool v) { assign(m_alwaysReauthenticate, v, &EnvironmentMgr::signalAlwaysReauthenticateChanged); }
void EnvironmentMgr::setUserNameRules(const QString &v) { assign(m_userNameRules, v, &EnvironmentMgr::signalUserNameRulesChanged); }
void EnvironmentMgr::setOnlyShowInNetwork(bool v) { assign(m_onlyShowInNetwork, v, &EnvironmentMgr::signalOnlyShowInNetworkChanged); }
void EnvironmentMgr::setCanLeaveNetwork(bool v) { assign(m_canLeaveNetwork, v, &EnvironmentMgr::onCanLeaveNetworkChanged); }
void EnvironmentMgr::setNetworkToken(const QString &v) { assign(m_networkToken, v, &EnvironmentMgr::signalNetworkTokenChanged); }
void EnvironmentMgr::setEnableCleanAttachments(bool v) { assign(m_enableCleanAttachments, v, &EnvironmentMgr::onEnableCleanAttachmentsChanged); }
void EnvironmentMgr::setPlomeHandoffToken(const QString &v) { assign(m_plomeHandoffToken, v, &EnvironmentMgr::signalPlomeHandoffTokenChanged); }
void EnvironmentMgr::setPlomeLauncherIntegEnabled(bool v) { assign(m_plomeLauncherIntegEnabled, v, &EnvironmentMgr::signalPlomeLauncherIntegEnabledChanged); }
void EnvironmentMgr::setEnableFileDownload(bool v) { assign(m_enableFileDownload, v, &EnvironmentMgr::signalEnableFileDownloadChanged); }
void EnvironmentMgr::setNetworkBannerConfig(const QJsonObject &v) { assign(m_networkBannerConfig, v, &EnvironmentMgr::signalNetworkBannerConfigChanged); }
void EnvironmentMgr::setMessageForwardingEnabled(bool v) { assign(m_messageForwardingEnabled, v, &EnvironmentMgr::signalMessageForwardingEnabledChanged); }
void EnvironmentMgr::setConsentPopupAcknowledged(bool v) { assign(m_consentPopupAcknowledged, v, &EnvironmentMgr::signalConsentPopupAcknowledgedChanged); }
void EnvironmentMgr::setEnforceTdfFiles(bool v) { assign(m_enforceTdfFiles, v, &EnvironmentMgr::signalEnforceTdfFilesChanged); }
void EnvironmentMgr::setInviteUser(InviteUser v) { assign(m_inviteUser, v, &EnvironmentMgr::signalInviteUserChanged); }
void EnvironmentMgr::setLocationEnabled(bool v) { assign(m_locationEnabled, v, &EnvironmentMgr::onLocationEnabledChanged); }
void EnvironmentMgr::setLocationAllowMaps(bool v) { assign(m_locationAllowMaps, v, &EnvironmentMgr::onLocationAllowMapsChanged); }
void EnvironmentMgr::setPresenceAllowed(bool v) { assign(m_presenceAllowed, v, &EnvironmentMgr::onPresenceAllowedChanged); }
void EnvironmentMgr::setForceKOA(bool v) { assign(m_forceKOA, v, &EnvironmentMgr::onForceKOAChanged); }
void EnvironmentMgr::setConfigKOA(const QString &v) { assign(m_configKOA, v, &EnvironmentMgr::onConfigKOAChanged); }
void EnvironmentMgr::setConfigKOAVendor(const QString &v) { assign(m_configKOAVendor, v, &EnvironmentMgr::onConfigKOAVendorChanged); }
void EnvironmentMgr::setConfigTimeKOA(qint64 v) { assign(m_configTimeKOA, v, &EnvironmentMgr::onConfigTimeKOAChanged); }
void EnvironmentMgr::setShowHomographWarning(qint64 v) { assign(m_showHomographWarning, v, &EnvironmentMgr::onShowHomographWarningChanged); }
void EnvironmentMgr::setPasswordRegex(const QString &v) { assign(m_passwordRegex, v, &EnvironmentMgr::onPasswordRegex); }
void EnvironmentMgr::setPasswordMinLen(int v) { assign(m_passwordMinLen, v, &EnvironmentMgr::onPasswordMinLen); }
void EnvironmentMgr::setPasswordUppercase(int v) { assign(m_passwordUppercase, v, &EnvironmentMgr::onPasswordUppercase); }
void EnvironmentMgr::setPasswordLowercase(int v) { assign(m_passwordLowercase, v, &EnvironmentMgr::onPasswordLowercase); }
void EnvironmentMgr::setPasswordNumbers(int v) { assign(m_passwordNumbers, v, &EnvironmentMgr::onPasswordNumbers); }
void EnvironmentMgr::setPasswordSymbols(int v) { assign(m_passwordSymbols, v, &EnvironmentMgr::onPasswordSymbols); }
void EnvironmentMgr::setRandomizeDomains(bool v) { assign(m_randomizeDomains, v, &EnvironmentMgr::onRandomizeDomainsChanged); }
void EnvironmentMgr::setQuickResponses(const QStringList &v) { assign(m_quickResponses, v, &EnvironmentMgr::onQuickResponsesChanged); }
void EnvironmentMgr::setFilesEnabled(bool v) { assign(m_filesEnabled, v, &EnvironmentMgr::onFilesEnabledChanged); }
void EnvironmentMgr::setMsgUploadV2Enabled(bool v) { assign(m_msgUploadV2Enabled, v, &EnvironmentMgr::onMsgUploadV2EnabledChanged); }
void EnvironmentMgr::setShredderCanProcessManually(bool v) { assign(m_shredderCanProcessManually, v, &EnvironmentMgr::signalShredderCanProcessManuallyChanged); }
void EnvironmentMgr::setShredderCanProcessInBackground(bool v) { assign(m_shredderCanProcessInBackground, v, &EnvironmentMgr::signalShredderCanProcessInBackgroundChanged); }
void EnvironmentMgr::setShredderIntensity(int v) { assign(m_shredderIntensity, v, &EnvironmentMgr::signalShredderIntensityChanged); }
void EnvironmentMgr::setAllowLinkPreview(bool v) { assign(m_allowLinkPreview, v, &EnvironmentMgr::signalAllowLinkPreviewChanged); }
void EnvironmentMgr::setCheckForUpdates(bool v) { assign(m_checkForUpdates, v, &EnvironmentMgr::signalCheckForUpdatesChanged); }
void EnvironmentMgr::setAllowCombinedDashboard(bool v) { assign(m_allowCombinedDashboard, v, &EnvironmentMgr::signalAllowCombinedDashboardChanged); }
void EnvironmentMgr::setEnableRichProfileCard(int v) { assign(m_enableRichProfileCard, v == 1, &EnvironmentMgr::onEnableRichProfileCardChanged); }
void EnvironmentMgr::setEnableBotButtonsInRooms(int v) { assign(m_enableBotButtonsInRooms, v == 1, &EnvironmentMgr::onEnableBotButtonsInRoomsChanged); }
void EnvironmentMgr::setEnableFileManagement(bool v) { assign(m_enableFileManagement, v, &EnvironmentMgr::signalEnableFileManagementChanged); }
void EnvironmentMgr::setAllowHybridView(bool v) { assign(m_allowHybridView, v, &EnvironmentMgr::onAllowHybridViewChanged); }
void EnvironmentMgr::setFederatedCalling(bool v) { assign(m_federatedCalling, v, &EnvironmentMgr::signalFederatedCallingChanged); }

void EnvironmentMgr::setEnableKOA(bool v)
{
    if (m_enableKOA == v)
        return;
    m_enableKOA = v;
    emit onEnableKOAChanged(v);
}

void EnvironmentMgr::setInviteUsername(const QString &v)
{
    m_inviteUsername = v;
    emit signalInviteUsernameChanged();
}

void EnvironmentMgr::setInviteCode(const QString &v)
{
    m_inviteCode = v;
    emit signalInviteCodeChanged();
}

// ---------------------------------------------------------------------------
// Setters and getters with rules

QVariant EnvironmentMgr::forceDeviceLockout() const
{
    return m_forceDeviceLockout.isValid() ? m_forceDeviceLockout : QVariant(0);
}

void EnvironmentMgr::setForceDeviceLockout(const QVariant &v)
{
    bool ok = false;
    const double number = v.toDouble(&ok);
    const QVariant taken = (ok && number >= 0) ? v : m_lockoutFallback;
    if (taken == m_forceDeviceLockout)
        return;
    m_forceDeviceLockout = taken;
    emit signalForceDeviceLockout();
}

void EnvironmentMgr::setMaxUploadSize(const QVariant &v)
{
    if (v.isNull() ? m_maxUploadSize.isNull()
                   : (v == m_maxUploadSize || (v == m_rawMaxUploadSize && !m_maxUploadSize.isNull())))
        return;
    m_rawMaxUploadSize = v;
    if (v.isNull()) {
        m_maxUploadSize = QVariant();
    } else {
        // Decimal size units as the administrator writes them, turned into
        // binary ones: one step of 1024/1000 per unit above 1000.
        double x = v.toDouble();
        for (double limit : {1e12, 1e9, 1e6, 1e3}) {
            if (x > limit)
                x = x * 1024 / 1000;
        }
        m_maxUploadSize = QVariant::fromValue<qint64>(static_cast<qint64>(x));
    }
    emit signalMaxUploadSizeChanged();
}

void EnvironmentMgr::setMaxMessageBOR(int v)
{
    if (v == m_maxMessageBOR)
        return;
    if (clientType() == KorvoStartValues::Messenger && v > kMessengerTtlCap)
        v = kMessengerTtlCap;
    m_maxMessageBOR = v;
    QVariantList list;
    for (int choice : m_allBORChoices) {
        if (v != 0 && choice > v)
            break;
        list << choice;
    }
    if (list != m_availableEnvelopeBOR) {
        m_availableEnvelopeBOR = list;
        emit onAvailableEnvelopeBORChanged();
    }
    emit onMaxMessageBORChanged();
}

void EnvironmentMgr::setMaxMessageTTL(int v)
{
    if (v == m_maxMessageTTL)
        return;
    if (clientType() == KorvoStartValues::Messenger && v > kMessengerTtlCap)
        v = kMessengerTtlCap;
    m_maxMessageTTL = v;
    QVariantList list;
    for (int choice : m_allTTLChoices) {
        if (choice > v)
            break;
        list << choice;
    }
    m_availableEnvelopeTTL = list;
    emit onAvailableEnvelopeTTLChanged();
    emit onMaxMessageTTLChanged();
}

void EnvironmentMgr::setRoomsEnabled(bool v)
{
    if (!assign(m_roomsEnabled, v, &EnvironmentMgr::onRoomsEnabledChanged))
        return;
    if (!v)
        setCanCreateRoom(false);
}

void EnvironmentMgr::setEmailAsUserIdMode(bool v)
{
    if (m_emailAsUserIdMode != v) {
        qInfo() << "SET EMAIL-AS-USERID = " << boolText(v);
        m_emailAsUserIdMode = v;
        emit signalEmailAsUserIdModeChanged();
    }
    if (!m_emailAsUserIdMode) {
        setOnlyShowInNetwork(true);
        setCanAddContact(false);
    }
}

int EnvironmentMgr::maxRoomMembers() const
{
    return (clientType() == KorvoStartValues::Standard && environment() != KorvoStartValues::Production)
        ? 1000
        : 500;
}

bool EnvironmentMgr::allowCombinedDashboard() const
{
    return environment() == KorvoStartValues::Production ? m_allowCombinedDashboard : true;
}

bool EnvironmentMgr::enableScreenCapture() const
{
    return environment() == KorvoStartValues::Production ? true : m_enableScreenCapture;
}

void EnvironmentMgr::setEnableScreenCapture(bool v)
{
    if (environment() == KorvoStartValues::Production)
        return;
    assign(m_enableScreenCapture, v, &EnvironmentMgr::signalEnableScreenCaptureChanged);
}

bool EnvironmentMgr::enableNotificationSenderInfo() const
{
    return environment() == KorvoStartValues::Production ? true : m_enableNotificationSenderInfo;
}

void EnvironmentMgr::setEnableNotificationSenderInfo(bool v)
{
    if (environment() == KorvoStartValues::Production)
        return;
    assign(m_enableNotificationSenderInfo, v, &EnvironmentMgr::signalEnableNotificationSenderInfoChanged);
}

bool EnvironmentMgr::tdfEnabled() const { return tdfAllowedHere() && m_tdfSwitch; }

void EnvironmentMgr::setTdfEnabled(bool v) { applyTdfSwitch(v); }

void EnvironmentMgr::applyTdfSwitch(bool on)
{
    if (m_tdfSwitch == on)
        return;
    m_tdfSwitch = on;
    emit signalTdfEnabledChanged();
    emit signalMessageForwardingEnabledChanged();
}

bool EnvironmentMgr::messageForwardingEnabled() const { return m_messageForwardingEnabled && !m_tdfSwitch; }

bool EnvironmentMgr::randomizeDomains() const
{
    return clientType() == KorvoStartValues::Enterprise ? m_randomizeDomains : false;
}

bool EnvironmentMgr::isComplianceConfigValid() const
{
    return !m_complianceBotName.isEmpty() && !m_complianceBotKey.isEmpty()
        && !m_complianceBotUname.isEmpty();
}

int EnvironmentMgr::sessionFirstWarningSeconds() const
{
    return environment() == KorvoStartValues::Alpha ? 300 : 1800;
}

int EnvironmentMgr::sessionSecondWarningSeconds() const
{
    return environment() == KorvoStartValues::Alpha ? 60 : 300;
}

int EnvironmentMgr::remainingSessionSeconds() const
{
    if (m_sessionExpiresAt <= 0)
        return -1;
    return int(qMax<qint64>(0, m_sessionExpiresAt - clockNow()));
}

bool EnvironmentMgr::rrInterfaceEnabled() const { return m_queries.readReceiptInterfaceEnabled(); }

bool EnvironmentMgr::typingIndicatorAllowedRemotely() const { return m_queries.typingAllowedRemotely(); }

// ---------------------------------------------------------------------------
// Invokables

bool EnvironmentMgr::isFileFormatAllowed(const QString &typeOrName) const
{
    const QStringList pieces = typeOrName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString type = pieces.size() < 2 ? QStringLiteral("NONE") : pieces.last().toUpper();
    return m_allowedFileFormats.contains(type);
}

EnvironmentMgr::URLDeniedReason EnvironmentMgr::isURLDenied(const QString &link) const
{
    for (const char *prefix : {"mailto:", "http://", "https://"}) {
        if (link.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return URLAllowed;
    }
    return URLDenied;
}

QString EnvironmentMgr::complianceBotKey() const
{
    return m_complianceEnabled ? m_complianceBotKey : QString();
}

// ---------------------------------------------------------------------------
// Operations

void EnvironmentMgr::rebuildChoiceLists()
{
    m_allBORChoices = {5, 60, 1800, 86400};
    if (clientType() == KorvoStartValues::Messenger)
        m_allTTLChoices = {43200, 86400, 172800, 345600, 518400};
    else
        m_allTTLChoices = {28800, 86400, 2592000, 15552000, 31536000};
}

void EnvironmentMgr::resetConfiguration()
{
    const int type = clientType();
    // 1. Configuration identity and pins.
    assign(m_hasConfiguration, false, &EnvironmentMgr::signalHasConfigurationChanged);
    m_lastPermmod = 0;
    m_bootstrap->clear();
    setNetworkToken(QString());
    m_pins->clear();
    m_maxUploadSize = QVariant();
    m_rawMaxUploadSize = QVariant();
    m_maxAutoDownloadSize = QVariant();
    // 2. Transport back to its defaults and the system's CAs.
    m_bootstrap->resetTransport();
    // 3. Rights.
    setGroupConvoSupported(true);
    setDeleteRecallMsgSupported(true);
    setBlockedUserSupported(true);
    setCanChangePassword(true);
    setCanCreateRoom(true);
    setCanAddContact(true);
    setRequireEmailVerify(true);
    setAlwaysReauthenticate(false);
    m_enabled2FA = false;
    setRandomizeDomains(false);
    setQuickResponses(QStringList());
    setCanStart11Call(false);
    setCanStartGroupCall(false);
    setCanStartRoomCall(false);
    setCanAddtoCall(false);
    setCanStartScreenShare(false);
    setCanVideoCall(false);
    setForceTcpCall(false);
    // 4-6. Network membership and user names.
    setCanLeaveNetwork(false);
    setCanResetPassword(type == KorvoStartValues::Standard);
    setUserNameRules(m_queries.defaultUserNamePattern());
    setEmailAsUserIdMode(type == KorvoStartValues::Standard);
    setRoomsEnabled(true);
    if (type == KorvoStartValues::Messenger)
        setMaxUploadSize(10485760);
    // 7. Expiry choices.
    rebuildChoiceLists();
    m_availableEnvelopeBOR = toVariantList(m_allBORChoices);
    m_availableEnvelopeTTL = toVariantList(m_allTTLChoices);
    m_maxMessageBOR = 0;
    m_maxMessageTTL = type == KorvoStartValues::Messenger ? kMessengerTtlCap : 2592000;
    // 8. Features.
    setAllowLinkPreview(false);
    setEnableRichProfileCard(0);
    setEnableBotButtonsInRooms(0);
    setPlomeHandoffToken(QString());
    setPlomeLauncherIntegEnabled(false);
    setEnableFileDownload(true);
    setMessageForwardingEnabled(false);
    applyTdfSwitch(false);
    // 9. Trusted data format settings.
    if (!m_tdfSettings.isEmpty()) {
        m_tdfSettings = QJsonObject();
        emit signalTdfSettingsChanged();
        assign(m_tdfProvider, QString(), &EnvironmentMgr::signalTdfProviderChanged);
        assign(m_tdfProviderEndpoint, QString(), &EnvironmentMgr::signalTdfProviderEndpointChanged);
        setEnforceTdfFiles(false);
    }
    // 10. Password rules.
    setPasswordRegex(QString());
    setPasswordMinLen(8);
    setPasswordUppercase(0);
    setPasswordLowercase(0);
    setPasswordNumbers(0);
    setPasswordSymbols(0);
    m_passwordHelp.clear();
    emit onPasswordHelp();
    // 11. Screen capture and notification details outside production.
    if (environment() != KorvoStartValues::Production) {
        setEnableScreenCapture(true);
        setEnableNotificationSenderInfo(true);
    }
    // 12. Consent banner and session expiry.
    setConsentPopupConfig(QJsonObject());
    m_sessionExpiresAt = -1;
    m_sessionWarned1 = false;
    m_sessionWarned2 = false;
    m_sessionExpirySuppressed = true;
}

void EnvironmentMgr::setSession(EnvironmentAccount *account)
{
    m_session = account;
    if (m_session)
        m_consentPopupUpdatedAt = m_session->consentPopupUpdatedAt();
}

int EnvironmentMgr::effectiveBOR(int seconds) const
{
    if (m_maxMessageBOR <= 0)
        return seconds;
    if (seconds <= 0)
        return m_maxMessageBOR;
    return qMin(seconds, m_maxMessageBOR);
}

int EnvironmentMgr::effectiveTTL(int seconds) const
{
    if (m_maxMessageTTL <= 0)
        return seconds;
    if (seconds <= 0)
        return m_maxMessageTTL;
    return qMin(seconds, m_maxMessageTTL);
}

bool EnvironmentMgr::isBORAllowed(int seconds) const
{
    return m_maxMessageBOR < 1 || (seconds >= 1 && seconds <= m_maxMessageBOR);
}

bool EnvironmentMgr::isTTLAllowed(int seconds) const
{
    return m_maxMessageTTL < 1 || (seconds >= 1 && seconds <= m_maxMessageTTL);
}

void EnvironmentMgr::setEnabled2FA(bool v, bool persist)
{
    if (m_enabled2FA == v)
        return;
    m_enabled2FA = v;
    if (persist && m_session) {
        rebuildStoredSettings();
        persistStoredSettings();
    }
}

void EnvironmentMgr::setActive2FA(bool v, bool persist)
{
    if (m_active2FA == v)
        return;
    m_active2FA = v;
    if (persist && m_session) {
        rebuildStoredSettings();
        persistStoredSettings();
    }
}

QString EnvironmentMgr::readReceiptState()
{
    if (m_readReceiptState.isEmpty() && m_session)
        m_readReceiptState = m_session->prevReadReceiptConfig();
    return m_readReceiptState;
}

void EnvironmentMgr::setReadReceiptState(const QString &state, bool persist)
{
    if (state == m_readReceiptState || !persist || !m_session)
        return;
    if (m_session->setPrevReadReceiptConfig(state))
        m_session->save();
    m_readReceiptState = state;
}

void EnvironmentMgr::setMlsServiceStatus(int status)
{
    if (KorvoStartValues::runtimeMode() == 2 || status == m_mlsServiceStatus)
        return;
    m_mlsServiceStatus = status == 0 ? 0 : (status == 1 ? 1 : 2);
    static const char *const words[] = {"enabled", "disabled (soft reset)", "disabled (hard reset)"};
    qInfo().noquote() << QStringLiteral("MLS SERVICE: MLS Service ") + QLatin1String(words[m_mlsServiceStatus]);
    emit signalMlsServiceEnabledChanged();
    if (m_mlsServiceStatus == 0)
        emit signalMlsServiceEnableRequested();
    else
        emit signalMlsServiceDisableRequested(m_mlsServiceStatus);
}

void EnvironmentMgr::setMlsIdentityOnly(bool identityOnly)
{
    const bool before = mlsProtocolEnabled();
    m_mlsIdentityOnly = identityOnly;
    if (before != mlsProtocolEnabled())
        emit signalMlsProtocolEnabledChanged();
}

void EnvironmentMgr::setUserVerificationFlow(int value)
{
    KorvoSettings *store = KorvoSettings::instance();
    if (!store)
        return;
    KorvoSettings::setUserVerificationFlow(store, value);
    emit signalUserVerificationFlowChanged();
}

void EnvironmentMgr::setMapsApiKey(const QString &key)
{
    m_mapsApiKey = key;
    refreshMapSessions();
}

void EnvironmentMgr::refreshMapSessions()
{
    if (!m_locationEnabled || m_mapsApiKey.isEmpty())
        return;
    const qint64 now = m_queries.epochSeconds();
    for (const QString &type : kMapTypes) {
        const QPair<QString, qint64> session = m_mapSessions.value(type, {QString(), 0});
        if (!session.first.isEmpty() && session.second - now > 600)
            continue;
        emit signalMapSessionRequested(m_mapsApiKey, type);
    }
}

void EnvironmentMgr::mapSessionDone(const QString &mapType, const QString &token, qint64 expiry,
                                      bool gaveUp)
{
    if (gaveUp)
        m_mapsApiKey.clear();
    m_mapSessions.insert(mapType, {token, expiry});
}

QString EnvironmentMgr::mapSession(const QString &mapType) const
{
    return m_mapSessions.value(mapType).first;
}

void EnvironmentMgr::connectServices()
{
    if (m_servicesConnected)
        return;
    m_servicesConnected = true;
    if (m_queries.hasMessageService() && m_mlsServiceStatus == 0) {
        connect(this, &EnvironmentMgr::signalDataRetentionUpdate, this,
                &EnvironmentMgr::signalDataRetentionForwarded);
    }
}

void EnvironmentMgr::typingConfigurationChanged() { emit signalTypingIndicatorAllowedRemotely(); }

// ---------------------------------------------------------------------------
// Network policy updates

bool EnvironmentMgr::applyUserSettingsText(const QString &text, bool save)
{
    if (text.isEmpty())
        return false;
    return applyUserSettings(QJsonDocument::fromJson(text.toUtf8()).object(), save);
}

bool EnvironmentMgr::applyUserSettings(const QJsonObject &s, bool save)
{
    if (s.isEmpty())
        return false;
    const quint32 stamp = quint32(s.value(QStringLiteral("permmod")).toVariant().toLongLong());
    if (m_lastPermmod != 0 && m_lastPermmod > stamp) {
        qDebug().nospace() << "ENVIRONMENT MANAGER: Ignoring User Settings Update, same/older than last update."
                           << "(Last: " << m_lastPermmod << " >= Update: " << stamp << ")";
        return false;
    }
    qDebug().noquote() << "ENVIRONMENT MANAGER: Applying User Settings Update, DATA ="
                       << (redact() ? QStringLiteral("<redacted>")
                                    : QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact)))
                       << "saveSettings:" << save;

    auto has = [&s](const char *key) { return s.contains(QLatin1String(key)); };
    auto boolOf = [&s](const char *key) { return s.value(QLatin1String(key)).toBool(false); };
    auto intOf = [&s](const char *key) { return s.value(QLatin1String(key)).toInt(0); };

    if (has("CALLING")) {
        const QJsonObject c = s.value(QStringLiteral("CALLING")).toObject();
        auto flag = [&c](const char *key, auto setter, EnvironmentMgr *self) {
            if (c.contains(QLatin1String(key)))
                (self->*setter)(c.value(QLatin1String(key)).toBool(false));
        };
        flag("canStart11Call", &EnvironmentMgr::setCanStart11Call, this);
        flag("canStartGroupCall", &EnvironmentMgr::setCanStartGroupCall, this);
        flag("canStartRoomCall", &EnvironmentMgr::setCanStartRoomCall, this);
        flag("canAddtoCall", &EnvironmentMgr::setCanAddtoCall, this);
        flag("canStartScreenShare", &EnvironmentMgr::setCanStartScreenShare, this);
        flag("canVideoCall", &EnvironmentMgr::setCanVideoCall, this);
        flag("forceTcpCall", &EnvironmentMgr::setForceTcpCall, this);
    }
    qint64 limit = 0;
    // A negative lockout count is meaningful: it asks for the fallback.
    if (has("forceDeviceLockout")
        && limitFrom(s.value(QStringLiteral("forceDeviceLockout")), "forceDeviceLockout", -kIntMax, kIntMax, &limit))
        setForceDeviceLockout(int(limit));
    if (has("maxTTL") && limitFrom(s.value(QStringLiteral("maxTTL")), "maxTTL", 0, kIntMax, &limit))
        setMaxMessageTTL(int(limit));
    if (has("maxBOR") && limitFrom(s.value(QStringLiteral("maxBOR")), "maxBOR", 0, kIntMax, &limit))
        setMaxMessageBOR(int(limit));
    if (has("canChangePassword"))
        setCanChangePassword(boolOf("canChangePassword"));
    if (has("alwaysReauthenticate"))
        setAlwaysReauthenticate(boolOf("alwaysReauthenticate"));
    if (has("canAddContact"))
        setCanAddContact(boolOf("canAddContact"));
    if (has("canCreateRoom"))
        setCanCreateRoom(boolOf("canCreateRoom"));
    if (has("roomsEnabled"))
        setRoomsEnabled(boolOf("roomsEnabled"));
    if (has("maxAutoDownloadSize")
        && limitFrom(s.value(QStringLiteral("maxAutoDownloadSize")), "maxAutoDownloadSize", 0, kSizeMax, &limit))
        setMaxAutoDownloadSize(s.value(QStringLiteral("maxAutoDownloadSize")).toVariant());
    if (has("maxUploadSize")
        && limitFrom(s.value(QStringLiteral("maxUploadSize")), "maxUploadSize", 0, kSizeMax, &limit))
        setMaxUploadSize(s.value(QStringLiteral("maxUploadSize")).toVariant());
    if (has("canResetPassword"))
        setCanResetPassword(boolOf("canResetPassword"));
    if (has("userNameRules"))
        setUserNameRules(s.value(QStringLiteral("userNameRules")).toString());
    if (has("onlyShowInNetwork"))
        setOnlyShowInNetwork(boolOf("onlyShowInNetwork"));
    if (has("verificationMode"))
        setVerificationMode(VerificationMode(enumFrom(s.value(QStringLiteral("verificationMode")),
                                                      "verificationMode", 3, VerificationOptional)));
    if (has("inviteUser"))
        setInviteUser(InviteUser(enumFrom(s.value(QStringLiteral("inviteUser")), "inviteUser", 3,
                                          InvitesToMeAllowed)));
    if (has("locationEnabled"))
        setLocationEnabled(boolOf("locationEnabled"));
    if (has("locationAllowMaps"))
        setLocationAllowMaps(boolOf("locationAllowMaps"));
    if (has("presenceEnabled"))
        setPresenceAllowed(boolOf("presenceEnabled"));
    if (has("enabled2FA"))
        m_enabled2FA = boolOf("enabled2FA");
    if (has("active2FA"))
        m_active2FA = boolOf("active2FA");
    if (has("showHomographWarning"))
        setShowHomographWarning(boolOf("showHomographWarning") ? 1 : 0);
    if (has("randomizeDomains"))
        setRandomizeDomains(boolOf("randomizeDomains"));
    if (has("quickResponses")) {
        QStringList responses;
        for (const QJsonValue &v : s.value(QStringLiteral("quickResponses")).toArray())
            responses << v.toString();
        setQuickResponses(responses);
    }
    if (has("filesEnabled"))
        setFilesEnabled(boolOf("filesEnabled"));
    if (has("isLinkPreviewEnabled"))
        setAllowLinkPreview(boolOf("isLinkPreviewEnabled"));
    if (has("allowCombinedDashboard"))
        setAllowCombinedDashboard(boolOf("allowCombinedDashboard"));
    if (has("allowHybridView"))
        setAllowHybridView(boolOf("allowHybridView"));
    if (has("enableRichProfileCard"))
        setEnableRichProfileCard(intOf("enableRichProfileCard"));
    if (has("enableBotButtonsInRooms"))
        setEnableBotButtonsInRooms(intOf("enableBotButtonsInRooms"));
    if (has("fileManagementEnabled"))
        setEnableFileManagement(boolOf("fileManagementEnabled"));
    if (has("plomeLauncherIntegEnabled"))
        setPlomeLauncherIntegEnabled(boolOf("plomeLauncherIntegEnabled"));
    if (has("enableFileDownload"))
        setEnableFileDownload(boolOf("enableFileDownload"));
    if (has("networkBanner"))
        setNetworkBannerConfig(s.value(QStringLiteral("networkBanner")).toObject());
    if (has("enableScreenCapture"))
        setEnableScreenCapture(boolOf("enableScreenCapture"));
    if (has("enableNotificationSenderInfo"))
        setEnableNotificationSenderInfo(boolOf("enableNotificationSenderInfo"));
    if (tdfAllowedHere()) {
        applyTdfSwitch(boolOf("enableTrustedDataFormat"));
        if (has("trustedDataFormat"))
            setTdfSettings(s.value(QStringLiteral("trustedDataFormat")).toObject());
    }
    if (has("messageForwardingEnabled"))
        setMessageForwardingEnabled(boolOf("messageForwardingEnabled"));
    if (has("readReceiptConfig"))
        applyReadReceipts(s.value(QStringLiteral("readReceiptConfig")).toObject());
    m_translationAvailable = boolOf("translationStatus");
    emit isTranslationAvailableChanged(m_translationAvailable);
    if (has("enableMlsProtocol") && KorvoStartValues::runtimeMode() != 2) {
        const bool on = boolOf("enableMlsProtocol");
        if (on != m_mlsProtocolSwitch) {
            qInfo().noquote() << QStringLiteral("MLS SERVICE: MLS Protocol ")
                    + QLatin1String(on ? "enabled." : "disabled.");
            m_mlsProtocolSwitch = on;
            emit signalMlsProtocolEnabledChanged();
        }
    }
    applyClientMetrics(s);
    if (has("passwordRequirements")) {
        setPasswordRules(s.value(QStringLiteral("passwordRequirements")).toObject());
    } else {
        qWarning() << "PASSWORD COMPLEXITY: Server rules not specified, default rules applied (may not be logged in yet).";
        rebuildPasswordHelp();
    }
    applyKoaBlock(s, save);
    if (clientType() == KorvoStartValues::Enterprise) {
        if (m_complianceBotName.isEmpty() && m_session)
            restoreComplianceBot();
        if (isComplianceConfigValid())
            emit signalComplianceConfigValidChanged();
    }
    applyShredder(s);
    if (has("checkForUpdates")) {
        setCheckForUpdates(boolOf("checkForUpdates"));
        qInfo() << "checkForUpdates" << ":" << m_checkForUpdates;
    } else {
        qInfo() << "checkForUpdates" << ": not set";
    }

    m_lastPermmod = stamp;
    rebuildStoredSettings();
    if (save && m_session)
        persistStoredSettings();
    return true;
}

void EnvironmentMgr::applyReadReceipts(const QJsonObject &config)
{
    if (m_queries.applyReadReceiptConfig(config, readReceiptState()) == -1) {
        qWarning() << "ReadReceipt: Unable to process configuration message.";
        return;
    }
    m_readReceiptConfig = config;
    emit onRrInterfaceEnabledChanged();
}

void EnvironmentMgr::applyClientMetrics(const QJsonObject &s)
{
    if (!s.contains(QStringLiteral("enableClientMetrics")))
        return;
    const bool on = s.value(QStringLiteral("enableClientMetrics")).toBool(false);
    const QJsonObject config = s.value(QStringLiteral("clientMetricsConfig")).toObject();
    if (on != m_metricsAvailable) {
        m_metricsAvailable = on;
        emit isMetricsAvailableChanged(on);
    }
    emit signalClientMetricsConfigured(on, config);
}

void EnvironmentMgr::applyKoaBlock(const QJsonObject &s, bool save)
{
    const bool offered = s.value(QStringLiteral("enableOpenAccessOption")).toBool(false);
    const bool forced = s.value(QStringLiteral("forceOpenAccess")).toBool(false);
    if (offered || forced) {
        qInfo().noquote() << QStringLiteral("KOA CONFIG CHANGE: KOA Option is Available = ")
                + QLatin1String(boolText(offered)) + QStringLiteral(", Force KOA = ")
                + QLatin1String(boolText(forced));
        setEnableKOA(offered || forced);
        setForceKOA(forced);
        if (s.contains(QStringLiteral("censorshipProxyConfig")))
            setConfigKOA(s.value(QStringLiteral("censorshipProxyConfig")).toString());
        if (s.contains(QStringLiteral("censorshipProxyConfigTimestamp")))
            setConfigTimeKOA(s.value(QStringLiteral("censorshipProxyConfigTimestamp")).toString().toLongLong(nullptr, 10));
        if (s.contains(QStringLiteral("censorshipProxyConfigV1")))
            setConfigKOAVendor(s.value(QStringLiteral("censorshipProxyConfigV1")).toString());
        if (s.contains(QStringLiteral("koaRegions"))) {
            const QString regions = s.value(QStringLiteral("koaRegions")).toString();
            QSettings *servers = m_queries.serverListStore();
            if (servers && regions != KorvoSettings::envKOARegions(servers)) {
                KorvoSettings::setEnvKOARegions(servers, regions);
                qInfo().noquote() << "KOA:: Region settings changed: " + regions;
            }
        }
        return;
    }
    if (!save)
        return;
    setEnableKOA(false);
    setForceKOA(false);
    setConfigKOA(QString());
    setConfigTimeKOA(0);
    setConfigKOAVendor(QString());
    if (QSettings *servers = m_queries.serverListStore())
        KorvoSettings::setForceKOA(servers, false);
    emit signalKoaProxyStopRequested();
    if (KorvoSettings *main = KorvoSettings::instance())
        KorvoSettings::setEnableProxy(main, false);
}

void EnvironmentMgr::applyShredder(const QJsonObject &s)
{
    if (!s.contains(QStringLiteral("shredder"))) {
        setShredderCanProcessManually(false);
        setShredderCanProcessInBackground(true);
        setShredderIntensity(10);
        return;
    }
    const QJsonObject shredder = s.value(QStringLiteral("shredder")).toObject();
    if (shredder.contains(QStringLiteral("canProcessManually")))
        setShredderCanProcessManually(shredder.value(QStringLiteral("canProcessManually")).toBool(false));
    if (shredder.contains(QStringLiteral("canProcessInBackground")))
        setShredderCanProcessInBackground(shredder.value(QStringLiteral("canProcessInBackground")).toBool(false));
    if (shredder.contains(QStringLiteral("intensity")))
        setShredderIntensity(shredder.value(QStringLiteral("intensity")).toInt(0));
}

void EnvironmentMgr::setTdfSettings(const QJsonObject &settings)
{
    if (settings.isEmpty() || settings == m_tdfSettings)
        return;
    if (settings.contains(QStringLiteral("url")))
        assign(m_tdfProviderEndpoint, settings.value(QStringLiteral("url")).toString(),
               &EnvironmentMgr::signalTdfProviderEndpointChanged);
    else if (m_tdfSwitch)
        qWarning() << "TDF SETTINGS: TDF IS ENABLED BUT DID NOT RECEIVE URL";
    if (settings.contains(QStringLiteral("provider")))
        assign(m_tdfProvider, settings.value(QStringLiteral("provider")).toString(),
               &EnvironmentMgr::signalTdfProviderChanged);
    if (settings.contains(QStringLiteral("enforceFiles"))) {
        setEnforceTdfFiles(settings.value(QStringLiteral("enforceFiles")).toBool(false));
    } else if (m_tdfSwitch) {
        qInfo() << "TDF SETTINGS: Defaulting to TDF file enforcement enabled";
        setEnforceTdfFiles(true);
    } else {
        setEnforceTdfFiles(false);
    }
    m_tdfSettings = settings;
    emit signalTdfSettingsChanged();
}

void EnvironmentMgr::rebuildStoredSettings()
{
    QJsonObject &out = m_storedSettings;
    out.insert(QStringLiteral("permmod"), qint64(m_lastPermmod));
    out.insert(QStringLiteral("forceDeviceLockout"), forceDeviceLockout().toInt());
    out.insert(QStringLiteral("maxAutoDownloadSize"), m_maxAutoDownloadSize.toInt());
    // The size as the policy gave it: applying it again converts it once,
    // so a restart does not inflate it step by step.
    out.insert(QStringLiteral("maxUploadSize"), m_rawMaxUploadSize.toLongLong());
    out.insert(QStringLiteral("availableEnvelopeTTL"), toJsonArray(m_availableEnvelopeTTL));
    out.insert(QStringLiteral("destructOnRead"), toJsonArray(m_availableEnvelopeBOR));
    out.insert(QStringLiteral("canChangePassword"), m_canChangePassword);
    out.insert(QStringLiteral("canResetPassword"), m_canResetPassword);
    out.insert(QStringLiteral("alwaysReauthenticate"), m_alwaysReauthenticate);
    out.insert(QStringLiteral("userNameRules"), m_userNameRules);
    out.insert(QStringLiteral("canAddContact"), m_canAddContact);
    out.insert(QStringLiteral("onlyShowInNetwork"), m_onlyShowInNetwork);
    out.insert(QStringLiteral("canCreateRoom"), m_canCreateRoom);
    out.insert(QStringLiteral("roomsEnabled"), m_roomsEnabled);
    out.insert(QStringLiteral("verificationMode"), int(m_verificationMode));
    out.insert(QStringLiteral("enabled2FA"), m_enabled2FA);
    out.insert(QStringLiteral("active2FA"), m_active2FA);
    QJsonObject calling;
    calling.insert(QStringLiteral("canStart11Call"), m_canStart11Call);
    calling.insert(QStringLiteral("canStartGroupCall"), m_canStartGroupCall);
    calling.insert(QStringLiteral("canStartRoomCall"), m_canStartRoomCall);
    calling.insert(QStringLiteral("canAddtoCall"), m_canAddtoCall);
    calling.insert(QStringLiteral("canStartScreenShare"), m_canStartScreenShare);
    calling.insert(QStringLiteral("canVideoCall"), m_canVideoCall);
    calling.insert(QStringLiteral("forceTcpCall"), m_forceTcpCall);
    out.insert(QStringLiteral("CALLING"), calling);
}

void EnvironmentMgr::persistStoredSettings()
{
    if (!m_session)
        return;
    m_session->setEnvJson(QString::fromUtf8(QJsonDocument(m_storedSettings).toJson(QJsonDocument::Indented)));
    m_session->save();
}

// ---------------------------------------------------------------------------
// Password rules and time-to-live texts

void EnvironmentMgr::setPasswordRules(const QJsonObject &rules)
{
    if (rules.isEmpty()) {
        rebuildPasswordHelp();
        return;
    }
    const QString expression = rules.value(QStringLiteral("regex")).toString();
    if (expression.isEmpty()) {
        qCritical() << "PASSWORD COMPLEXITY: Server rules expression is empty, default rules applied (minimum length applied if valid).";
        const int minLength = rules.value(QStringLiteral("minLength")).toInt(0);
        if (minLength != 0)
            setPasswordMinLen(minLength);
    } else {
        qInfo() << "PASSWORD COMPLEXITY: server rules applied.";
        setPasswordRegex(expression);
        setPasswordMinLen(rules.value(QStringLiteral("minLength")).toInt(0));
        setPasswordUppercase(rules.value(QStringLiteral("uppercase")).toInt(0));
        setPasswordLowercase(rules.value(QStringLiteral("lowercase")).toInt(0));
        setPasswordNumbers(rules.value(QStringLiteral("numbers")).toInt(0));
        setPasswordSymbols(rules.value(QStringLiteral("symbols")).toInt(0));
    }
    rebuildPasswordHelp();
}

void EnvironmentMgr::setPasswordHelp(const QString &) { rebuildPasswordHelp(); }

void EnvironmentMgr::rebuildPasswordHelp()
{
    QString help = tr("Password must be %1+ characters").arg(m_passwordMinLen);
    auto part = [&help](int count, const QString &one, const QString &many) {
        if (count >= 1)
            help += QLatin1Char('\n') + (count == 1 ? one : many).arg(count);
    };
    part(m_passwordLowercase, tr("contain at least %1 lowercase character"),
         tr("contain at least %1 lowercase characters"));
    part(m_passwordUppercase, tr("contain at least %1 uppercase character"),
         tr("contain at least %1 uppercase characters"));
    part(m_passwordNumbers, tr("contain at least %1 numeric character"),
         tr("contain at least %1 numeric characters"));
    part(m_passwordSymbols, tr("contain at least %1 special character"),
         tr("contain at least %1 special characters"));
    m_passwordHelp = help + QLatin1Char('.');
    emit onPasswordHelp();
}

QString EnvironmentMgr::getRemainingStringFromTTL(int t) const
{
    if (t == -1)
        return tr("Disabled");
    if (t == 0)
        return tr("Off");
    if (t >= 86400) {
        const int d = t / 86400;
        return (d == 1 ? tr("%1 Day") : tr("%1 Days")).arg(d);
    }
    if (t >= 3600) {
        const int h = t / 3600;
        return (h == 1 ? tr("%1 Hour") : tr("%1 Hours")).arg(h);
    }
    if (t >= 60) {
        const int m = t / 60;
        return (m == 1 ? tr("%1 Minute") : tr("%1 Minutes")).arg(m);
    }
    return (t == 1 ? tr("%1 Second") : tr("%1 Seconds")).arg(t);
}

QString EnvironmentMgr::getShortStringFromTTL(int t) const
{
    if (t == -1)
        return QStringLiteral("na");
    if (t == 0)
        return tr("Off");
    if (t >= 86400)
        return tr("%1D").arg(t / 86400);
    if (t >= 3600)
        return tr("%1H").arg(t / 3600);
    if (t >= 60)
        return tr("%1M").arg(t / 60);
    return tr("%1S").arg(t);
}

// ---------------------------------------------------------------------------
// Session expiry

void EnvironmentMgr::setSessionExpiresAt(qint64 v)
{
    if (v > 0 && v > m_sessionExpiresAt + 60) {
        m_sessionWarned1 = false;
        m_sessionWarned2 = false;
    } else if (m_sessionExpiresAt != -1 && v == -1) {
        qDebug() << "EnvironmentMgr: Session Expiration Disabled";
        m_sessionWarned1 = false;
        m_sessionWarned2 = false;
    }
    m_sessionExpiresAt = v;
    emit signalSessionExpiresAtChanged();
    emit signalRemainingSessionSecondsChanged();
}

void EnvironmentMgr::checkSessionExpiry()
{
    if (m_sessionExpiresAt <= 0 || m_sessionExpirySuppressed)
        return;
    const qint64 remaining = m_sessionExpiresAt - clockNow();
    if (remaining > 0) {
        if (remaining <= sessionSecondWarningSeconds() && !m_sessionWarned2) {
            m_sessionWarned1 = true;
            m_sessionWarned2 = true;
            emit signalSessionWarning(true);
        } else if (remaining <= sessionFirstWarningSeconds() && !m_sessionWarned1) {
            m_sessionWarned1 = true;
            emit signalSessionWarning(false);
        }
        return;
    }
    qInfo() << "EnvironmentMgr: Session expired:" << 0;
    m_sessionExpiresAt = -1;
    emit signalSessionExpired();
}

void EnvironmentMgr::onSessionExpired(int reason)
{
    if (m_sessionExpiresAt <= 0 || m_sessionExpirySuppressed)
        return;
    qInfo() << "EnvironmentMgr: Session expired:" << reason;
    m_sessionExpiresAt = -1;
    emit signalSessionExpired();
}

void EnvironmentMgr::setSessionExpirySuppressed(bool suppressed)
{
    if (suppressed == m_sessionExpirySuppressed)
        return;
    qDebug() << "EnvironmentMgr Changing session expiry suppression to:" << (suppressed ? 1 : 0);
    m_sessionExpirySuppressed = suppressed;
}

// ---------------------------------------------------------------------------
// Consent banner

void EnvironmentMgr::setConsentPopupConfig(const QJsonObject &v)
{
    if ((m_consentPopupAcknowledged && !v.isEmpty()) || v == m_consentPopupConfig)
        return;
    m_consentPopupConfig = v;
    if (!v.isEmpty() && m_session && m_session->setStoredConsentPopupConfig(v))
        m_session->save();
    emit signalConsentPopupConfigChanged();
}

void EnvironmentMgr::setConsentPopupUpdatedAt(qint64 t)
{
    if (t != m_consentPopupUpdatedAt) {
        m_consentPopupAcknowledged = false;
        m_consentPopupUpdatedAt = t;
        if (m_session) {
            if (m_session->setStoredConsentPopupConfig(QJsonObject()))
                m_session->save();
            if (m_session->setConsentPopupUpdatedAt(t))
                m_session->save();
        }
        emit signalConsentPopupUpdatedAtChanged();
        emit signalRefreshNetworkConfig();
        return;
    }
    if (m_consentPopupAcknowledged || !m_session)
        return;
    const QJsonObject stored = m_session->storedConsentPopupConfig();
    if (stored.isEmpty()) {
        qInfo() << "CONSENT BANNER: healing config state";
        emit signalRefreshNetworkConfig();
    } else {
        setConsentPopupConfig(stored);
    }
}

void EnvironmentMgr::clearConsentPopupConfig()
{
    m_consentPopupAcknowledged = true;
    setConsentPopupConfig(QJsonObject());
}

// ---------------------------------------------------------------------------
// Compliance bot

// A key other than the one the account already trusts is refused: a
// silently swapped key would hand every retained message to whoever holds
// the new one. Returns whether `key` may be used.
bool EnvironmentMgr::acceptComplianceKey(const QString &key)
{
    if (!m_session || key.isEmpty())
        return true;
    const QString stored = m_session->complianceBotKey().toLower();
    if (stored.isEmpty() || stored == key)
        return true;
    const bool hide = redact();
    qCritical().noquote() << "DATA RETENTION: bot key changed from"
                          << (hide ? QStringLiteral("<redacted>") : stored) << "to"
                          << (hide ? QStringLiteral("<redacted>") : key)
                          << "- keeping the trusted key";
    assign(m_complianceBotKeyConflict, true, &EnvironmentMgr::signalComplianceBotKeyConflictChanged);
    return false;
}

bool EnvironmentMgr::setComplianceBot(const QString &name, const QString &uname, const QString &key,
                                      bool enabled, bool notify, const QString &network)
{
    const QString net = !network.isEmpty() ? network : (m_session ? m_session->networkId() : QString());
    if (clientType() != KorvoStartValues::Enterprise && !name.isEmpty()
        && name != QStringLiteral("compliance_") + net + QStringLiteral("_bot")) {
        qCritical().noquote() << "DATA RETENTION:" << name
                              << "isn't a valid bot for this network" << net;
        emit signalComplianceBotInvalidName();
        return false;
    }
    const QString lowerKey = key.toLower();
    m_complianceBotName = name.toLower();
    m_complianceBotKey = acceptComplianceKey(lowerKey) ? lowerKey
                                                        : m_session->complianceBotKey().toLower();
    m_complianceBotUname = uname.toLower();
    m_complianceEnabled = enabled;
    m_complianceNotify = notify;
    updateDataRetentionBot();
    if (m_mlsServiceStatus == 0 && notify)
        emit signalDataRetentionUpdate(m_complianceEnabled && isComplianceConfigValid());
    return true;
}

bool EnvironmentMgr::updateDataRetentionBot()
{
    if (m_session) {
        if (!acceptComplianceKey(m_complianceBotKey))
            m_complianceBotKey = m_session->complianceBotKey().toLower();
        if (m_complianceNotify) {
            if (isComplianceConfigValid())
                m_session->setComplianceParameters(m_complianceBotName, m_complianceBotUname,
                                                   m_complianceBotKey);
            else
                m_session->clearComplianceParameters();
        }
        if (m_complianceEnabled) {
            emit signalDataRetentionBotUserRequested(m_complianceBotName, m_complianceBotKey,
                                                     m_complianceBotUname);
            attestComplianceBot();
        } else {
            qInfo() << "DATA RETENTION: " << "bot clear.";
            emit signalDataRetentionBotUserReleased();
        }
    }
    if (m_complianceNotify && isComplianceConfigValid()) {
        qInfo() << "Compliance bot configured, show compliance bot popup";
        emit signalComplianceBotFirstSet();
    }
    emit signalComplianceConfigValidChanged();
    return true;
}

void EnvironmentMgr::restoreComplianceBot()
{
    if (m_complianceBotName.isEmpty() && m_session) {
        setComplianceBot(m_session->complianceBotName(), m_session->complianceBotUname(),
                         m_session->complianceBotKey(), m_session->complianceBotEnabled(), false);
    }
    if (isComplianceConfigValid())
        emit signalComplianceConfigValidChanged();
}

void EnvironmentMgr::attestComplianceBot()
{
    if (m_complianceEnabled && m_queries.serverApiVersion() >= 2)
        emit signalComplianceAttestationRequested(m_complianceBotUname, m_complianceBotKey);
}

void EnvironmentMgr::clearComplianceBot()
{
    m_complianceBotName.clear();
    m_complianceBotKey.clear();
    m_complianceBotUname.clear();
    emit signalComplianceConfigValidChanged();
}

// ---------------------------------------------------------------------------
// Bootstrap configuration

bool EnvironmentMgr::loadBootStrapJson(const QJsonDocument &document)
{
    qDebug().noquote() << "loadBootStrapJson:: "
                       << (redact() ? QStringLiteral("<redacted>")
                                    : QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
    const QJsonObject doc = document.object();
    if (!m_bootstrap->acceptDocument(doc))
        return false;
    assign(m_hasConfiguration, true, &EnvironmentMgr::signalHasConfigurationChanged);
    applyBootstrapPolicy(doc);
    m_bootstrap->applyServiceConfig(doc);
    const QString token = doc.value(QStringLiteral("regToken")).toString();
    if (!token.isEmpty() && token != m_networkToken)
        setNetworkToken(token);
    if (clientType() == KorvoStartValues::Enterprise && doc.contains(QStringLiteral("compliance")))
        applyBootstrapCompliance(doc.value(QStringLiteral("compliance")).toObject());
    applyBootstrapKoa(doc);
    if (doc.contains(QStringLiteral("passwordRequirements"))) {
        setPasswordRules(doc.value(QStringLiteral("passwordRequirements")).toObject());
    } else {
        qWarning() << "PASSWORD COMPLEXITY: Server rules not specified, default rules applied (may not be logged in yet).";
        rebuildPasswordHelp();
    }
    if (doc.contains(QStringLiteral("randomizeDomains")))
        setRandomizeDomains(doc.value(QStringLiteral("randomizeDomains")).toBool(false));
    if (doc.contains(QStringLiteral("checkForUpdates"))) {
        setCheckForUpdates(doc.value(QStringLiteral("checkForUpdates")).toBool(false));
        qInfo() << "checkForUpdates" << ":" << m_checkForUpdates;
    } else {
        qInfo() << "checkForUpdates" << ": not set";
    }
    return true;
}

// An on-premises network starts from closed calls and a lockout after five
// failures, then takes the user-name and credential rules it names.
void EnvironmentMgr::applyBootstrapPolicy(const QJsonObject &doc)
{
    setEmailAsUserIdMode(false);
    setCanStart11Call(false);
    setCanStartGroupCall(false);
    setCanStartRoomCall(false);
    setCanAddtoCall(false);
    setCanStartScreenShare(false);
    setCanVideoCall(false);
    setForceTcpCall(false);
    setRequireEmailVerify(false);
    setForceDeviceLockout(5);
    m_lockoutFallback = 5;

    auto has = [&doc](const char *key) { return doc.contains(QLatin1String(key)); };
    if (has("usernameMode")) {
        const int mode = doc.value(QStringLiteral("usernameMode")).toInt(-1);
        if (mode == 0 || mode == 1)
            setEmailAsUserIdMode(mode == 1);
    }
    if (has("username"))
        setInviteUsername(doc.value(QStringLiteral("username")).toString());
    if (has("inviteCode"))
        setInviteCode(doc.value(QStringLiteral("inviteCode")).toString());
    if (has("requireEmailVerification"))
        setRequireEmailVerify(doc.value(QStringLiteral("requireEmailVerification")).toBool(false));
    if (has("userManagedCredentials"))
        setCanChangePassword(doc.value(QStringLiteral("userManagedCredentials")).toBool(false));
}

void EnvironmentMgr::applyBootstrapCompliance(const QJsonObject &c)
{
    m_complianceBotName = c.value(QStringLiteral("botName")).toString();
    const QString key = c.value(QStringLiteral("pubKey")).toString().toLower();
    m_complianceBotKey = acceptComplianceKey(key) ? key : m_session->complianceBotKey().toLower();
    m_complianceBotUname = c.value(QStringLiteral("botUname")).toString().toLower();
    m_complianceEnabled = true;
    if (isComplianceConfigValid())
        emit signalComplianceConfigValidChanged();
}

void EnvironmentMgr::applyBootstrapKoa(const QJsonObject &doc)
{
    const bool offered = doc.value(QStringLiteral("enableOpenAccessOption")).toBool(false);
    const bool forced = doc.value(QStringLiteral("forceOpenAccess")).toBool(false);
    if (offered || forced) {
        setEnableKOA(true);
        setForceKOA(forced);
        if (doc.contains(QStringLiteral("censorshipProxyConfigTimestamp")))
            setConfigTimeKOA(doc.value(QStringLiteral("censorshipProxyConfigTimestamp")).toVariant().toLongLong());
        if (doc.contains(QStringLiteral("censorshipProxyConfigV1")))
            setConfigKOAVendor(doc.value(QStringLiteral("censorshipProxyConfigV1")).toString());
    } else {
        setEnableKOA(false);
        setForceKOA(false);
        setConfigKOA(QString());
        setConfigTimeKOA(0);
        setConfigKOAVendor(QString());
    }
}

QString EnvironmentMgr::companyId() const { return m_bootstrap->companyId(); }
QString EnvironmentMgr::serviceHost() const { return m_bootstrap->serviceHost(); }
QStringList EnvironmentMgr::pinnedCertificateTexts() const { return m_bootstrap->pinnedCertificateTexts(); }
QStringList EnvironmentMgr::registrationKeys() const { return m_bootstrap->registrationKeys(); }
bool EnvironmentMgr::usernameModePending() const { return m_bootstrap->usernameModePending(); }
QString EnvironmentMgr::lastConfigError() const { return m_bootstrap->lastConfigError(); }

bool EnvironmentMgr::loadNetworkConfigFromSettings(QSettings *store)
{
    return m_bootstrap->loadNetworkConfigFromSettings(store);
}

bool EnvironmentMgr::refreshNetworkConfigFromSettings(QSettings *store)
{
    return m_bootstrap->refreshNetworkConfigFromSettings(store);
}

void EnvironmentMgr::saveNetworkConfig(QSettings *store) { m_bootstrap->saveNetworkConfig(store); }

bool EnvironmentMgr::patchEmailAsUserIdAtLogin(const QString &userId, QSettings *store,
                                               QSettings *defaultStore)
{
    return m_bootstrap->patchEmailAsUserIdAtLogin(userId, store, defaultStore);
}

void EnvironmentMgr::applyBaseUrl(QSettings *store, const QString &url) { m_bootstrap->applyBaseUrl(store, url); }

void EnvironmentMgr::applyDefaultBaseUrl(QSettings *store, const QString &url)
{
    m_bootstrap->applyDefaultBaseUrl(store, url);
}

void EnvironmentMgr::setRegistrationKeys(const QStringList &pemKeys) { m_bootstrap->setRegistrationKeys(pemKeys); }

// ---------------------------------------------------------------------------
// Certificate pinning

bool EnvironmentMgr::isPinningOn() const { return m_pins->isPinningOn(); }
bool EnvironmentMgr::isPinningActive() const { return m_pins->isPinningActive(); }
QList<QSslCertificate> EnvironmentMgr::pinnedCertificates() const { return m_pins->pinnedCertificates(); }

void EnvironmentMgr::setPinnedCertificates(const QStringList &texts, const QString &sourceLabel)
{
    m_pins->setPinnedCertificates(texts, sourceLabel);
}

void EnvironmentMgr::setPinnedCertificateList(const QList<QSslCertificate> &certificates)
{
    m_pins->setPinnedCertificateList(certificates);
}

QSslConfiguration EnvironmentMgr::pinnedSslConfiguration() const { return m_pins->pinnedSslConfiguration(); }

void EnvironmentMgr::applyPinnedCaCertificates(QNetworkRequest &request, bool exempt) const
{
    m_pins->applyTo(request, exempt);
}

void EnvironmentMgr::applyPinnedCaCertificatesToSocket(QWebSocket *socket, bool exempt) const
{
    m_pins->applyTo(socket, exempt);
}

bool EnvironmentMgr::isPeerChainPinned(const QList<QSslCertificate> &peerChain, bool exempt,
                                       const QString &hostName) const
{
    return m_pins->isPeerChainPinned(peerChain, exempt, hostName);
}

void EnvironmentMgr::guardPinnedHandshake(QNetworkReply *reply, bool exempt) const
{
    m_pins->guardHandshake(reply, exempt);
}

void EnvironmentMgr::guardPinnedHandshake(QWebSocket *socket, bool exempt) const
{
    m_pins->guardHandshake(socket, exempt);
}

void EnvironmentMgr::guardPinnedHandshake(QSslSocket *socket, bool exempt) const
{
    m_pins->guardHandshake(socket, exempt);
}
