#include "settings/KorvoClientSettings.h"

#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoEditionTable.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsSecrets.h"
#include "settings/KorvoSettingsStore.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QSysInfo>

#include <memory>

namespace {

const QString kPreferences = QStringLiteral("preferences");
const QString kAlphaSettings = QStringLiteral("alphaSettings");
const QString kWebViewDefault = QStringLiteral("qrc:/index.html");

QPointer<KorvoClientSettings> g_instance;

bool production()
{
    return KorvoStartValues::isProduction();
}

bool alphaEnvironment()
{
    return KorvoStartValues::environment() == KorvoStartValues::Alpha;
}

// One INI settings object per access, closed (and flushed) at its end.
std::unique_ptr<KorvoSettingsStore> openFile(const QString &name)
{
    return std::make_unique<KorvoSettingsStore>(
        KorvoSettingsStore::iniFile(KorvoAppContext::dataPath(name)));
}

QVariant pref(const QString &key, const QVariant &fallback)
{
    return openFile(kPreferences)->value(key, fallback);
}

bool prefHas(const QString &key)
{
    return openFile(kPreferences)->contains(key);
}

void setPref(const QString &key, const QVariant &value)
{
    openFile(kPreferences)->setValue(key, value);
}

void setAlpha(const QString &key, const QVariant &value)
{
    openFile(kAlphaSettings)->setValue(key, value);
}

// Values that identify the user (device names carry owners' names, the
// analytics identifier follows the user) are kept encrypted.
QString prefSecret(const QString &key)
{
    return KorvoSettingsSecrets::reveal(pref(key, QString()).toString());
}

// False, with the stored value left as it was, when the value cannot be
// protected now (no settings key can be read or kept): an empty text must
// not take its place.
bool setPrefSecret(const QString &key, const QString &value)
{
    QString stored;
    if (!KorvoSettingsSecrets::tryProtect(value, &stored))
        return false;
    setPref(key, stored);
    return true;
}

bool boolPref(const char *key, bool fallback)
{
    return pref(QString::fromLatin1(key), fallback).toBool();
}

} // namespace

// ---------------------------------------------------------------------------
// Setter shapes

void KorvoClientSettings::storePref(const char *key, const QVariant &value, Notify changed)
{
    setPref(QString::fromLatin1(key), value);
    emit(this->*changed)();
}

template <typename T>
void KorvoClientSettings::storePref(const char *key, const T &value, const T &current, Notify changed)
{
    if (value != current)
        storePref(key, QVariant::fromValue(value), changed);
}

void KorvoClientSettings::storePrefMember(const char *key, bool flag, bool &member, Notify changed)
{
    member = flag;
    storePref(key, flag, changed);
}

void KorvoClientSettings::storePrefSecret(const char *key, const QString &value, const QString &current,
                                          Notify changed)
{
    if (value == current)
        return;
    if (setPrefSecret(QString::fromLatin1(key), value))
        emit(this->*changed)();
}

template <typename Write, typename T>
bool KorvoClientSettings::storeMain(Write write, const T &value, Notify changed)
{
    if (!mainStore())
        return false;
    write(mainStore(), value);
    emit(this->*changed)();
    return true;
}

template <typename Write, typename T>
bool KorvoClientSettings::storeMain(Write write, const T &value, const T &current, Notify changed)
{
    return value != current && storeMain(write, value, changed);
}

void KorvoClientSettings::storeTestSwitch(const char *key, bool flag, bool &member, Notify changed)
{
    if (!production())
        setAlpha(QString::fromLatin1(key), flag);
    member = flag;
    emit(this->*changed)();
}

template <typename T>
void KorvoClientSettings::assign(T &member, const T &value, Notify changed)
{
    if (value == member)
        return;
    member = value;
    emit(this->*changed)();
}

// ---------------------------------------------------------------------------
// Life cycle

KorvoClientSettings *KorvoClientSettings::instance(bool isDebug)
{
    if (!g_instance)
        g_instance = new KorvoClientSettings(isDebug); // shared, released by releaseInstance()
    return g_instance.data();
}

void KorvoClientSettings::releaseInstance()
{
    if (g_instance)
        g_instance->deleteLater();
    g_instance.clear();
}

KorvoClientSettings::KorvoClientSettings(bool isDebug, QObject *parent)
    : QObject(parent)
    , m_mainStore(KorvoSettings::instance())
    , m_isDebug(isDebug)
{
    m_enableChangePW = KorvoSettings::changePwEnabled(m_mainStore);
    if (!production()) {
        auto alpha = openFile(kAlphaSettings);
        for (const TestSwitch &entry : testSwitches())
            this->*entry.member = alpha->value(QString::fromLatin1(entry.key), entry.fallback).toBool();
    }
    {
        auto preferences = openFile(kPreferences);
        if (preferences->contains(QStringLiteral("saveDraftMessage")))
            m_saveDraftMessage = preferences->value(QStringLiteral("saveDraftMessage")).toBool();
        m_useTransientScrollbars = preferences->value(QStringLiteral("useTransientScrollbars"), true).toBool();
        if (preferences->contains(QStringLiteral("quillonOverrideAddress")))
            m_quillonOverrideAddress = preferences->value(QStringLiteral("quillonOverrideAddress")).toString();
    }
    connect(this, &KorvoClientSettings::mlsEnabledChanged, this, &KorvoClientSettings::logMlsEnabledStateChange);
    connect(this, &KorvoClientSettings::mlsProtocolEnabledChanged, this,
            &KorvoClientSettings::logMlsProtocolEnabledStateChange);
}

KorvoClientSettings::~KorvoClientSettings() = default;

const QList<KorvoClientSettings::TestSwitch> &KorvoClientSettings::testSwitches()
{
    static const QList<TestSwitch> switches = {
        {"enableDirectorySearch", &KorvoClientSettings::m_enableDirectorySearch, false},
        {"enableApplicationSharing", &KorvoClientSettings::m_enableApplicationSharing, false},
        {"enableAutoAcceptCalls", &KorvoClientSettings::m_enableAutoAcceptCalls, false},
        {"enableAutoStartCalls", &KorvoClientSettings::m_enableAutoStartCalls, false},
        {"enableAutoStartCamera", &KorvoClientSettings::m_enableAutoStartCamera, false},
        {"screenShareWindowExclusion", &KorvoClientSettings::m_screenShareWindowExclusion, false},
        {"enableCallStats", &KorvoClientSettings::m_enableCallStats, false},
        {"enableCleanAttachments", &KorvoClientSettings::m_enableCleanAttachments, false},
        {"ignoreOutOfNetworkAlert", &KorvoClientSettings::m_ignoreOutOfNetworkAlert, false},
        {"rvxBandwidthLogging", &KorvoClientSettings::m_rvxBandwidthLogging, false},
        {"enableForceSimplexAudio", &KorvoClientSettings::m_enableForceSimplexAudio, true},
        {"enableMacNativeAudioProc", &KorvoClientSettings::m_enableMacNativeAudioProc, false},
    };
    return switches;
}

void KorvoClientSettings::setNetworkPolicy(KorvoNetworkPolicy *policy)
{
    if (m_policyNotifier)
        disconnect(m_policyNotifier, nullptr, this, nullptr);
    m_queries.setNetworkPolicy(policy);
    m_policyNotifier = m_queries.policyNotifier();
    connectPolicy(m_policyNotifier);
}

void KorvoClientSettings::setSessionCodec(KorvoSessionCodec *codec)
{
    m_queries.setSessionCodec(codec);
}

void KorvoClientSettings::setRuntime(KorvoSettingsRuntime *runtime)
{
    m_queries.setRuntime(runtime);
}

void KorvoClientSettings::connectPolicy(QObject *policy)
{
    if (!policy)
        return;
    connect(policy, SIGNAL(signalEnableFileManagementChanged()), this, SIGNAL(fileManagerChanged()));
    connect(policy, SIGNAL(isTranslationAvailableChanged(bool)), this, SLOT(setIsTranslationAvailable(bool)));
    connect(policy, SIGNAL(isMetricsAvailableChanged(bool)), this, SLOT(setIsMetricsAvailable(bool)));
    connect(policy, SIGNAL(signalMlsServiceEnabledChanged()), this, SIGNAL(mlsEnabledChanged()));
    connect(policy, SIGNAL(signalMlsProtocolEnabledChanged()), this, SIGNAL(mlsProtocolEnabledChanged()));
}

QSettings *KorvoClientSettings::mainStore() const
{
    return m_mainStore.data();
}

QSettings *KorvoClientSettings::serverListStore() const
{
    return m_queries.serverListStore();
}

// ---------------------------------------------------------------------------
// Constant facts

bool KorvoClientSettings::isAlpha() const { return alphaEnvironment(); }
bool KorvoClientSettings::isBeta() const { return KorvoStartValues::environment() == KorvoStartValues::Beta; }
bool KorvoClientSettings::isProduction() const { return production(); }
bool KorvoClientSettings::isEnterprise() const { return KorvoStartValues::clientType() == KorvoStartValues::Enterprise; }
bool KorvoClientSettings::showSupportLinks() const { return !isEnterprise(); }
bool KorvoClientSettings::isPro() const { return KorvoStartValues::clientType() == KorvoStartValues::Standard; }
bool KorvoClientSettings::isStelvaneEnabled() const { return KorvoStartValues::editionFlags() & KorvoStartValues::FlagGovCloud; }
bool KorvoClientSettings::isStelvaneOzkEnabled() const { return KorvoStartValues::editionFlags() & KorvoStartValues::FlagOzk; }

bool KorvoClientSettings::isWindows7() const
{
    const QString version = QSysInfo::productVersion();
    return QSysInfo::productType() == QLatin1String("windows") && version.startsWith(QLatin1Char('7'));
}

bool KorvoClientSettings::isWindows8() const
{
    const QString version = QSysInfo::productVersion();
    return QSysInfo::productType() == QLatin1String("windows") && version.startsWith(QLatin1Char('8'));
}

bool KorvoClientSettings::configFileOptionEnabled() const
{
    return KorvoStartValues::configFileGiven();
}

QUrl KorvoClientSettings::configFilePath() const
{
    return configFileOptionEnabled() ? QUrl::fromLocalFile(KorvoStartValues::configFilePath()) : QUrl();
}

QString KorvoClientSettings::oidcURLProtocol() const
{
    if (isEnterprise())
        return QStringLiteral("korvoent");
    return KorvoEditionTable::row(KorvoStartValues::clientType(), KorvoStartValues::editionFlags(),
                                  KorvoStartValues::environment())
        .urlScheme;
}

// ---------------------------------------------------------------------------
// In memory and bookkeeping

void KorvoClientSettings::setIsDebug(bool isdebug)
{
    assign(m_isDebug, isdebug, &KorvoClientSettings::isDebugChanged);
}

void KorvoClientSettings::setVerificationVideoTimeUnit(int timeUnit)
{
    if (timeUnit != m_verificationVideoTimeUnit)
        qDebug() << "setting m_verificationVideoTimeUnit to " << timeUnit;
    assign(m_verificationVideoTimeUnit, timeUnit, &KorvoClientSettings::verificationVideoTimeUnitChanged);
}

QString KorvoClientSettings::analyticsUniqueId()
{
    if (prefHas(QStringLiteral("auid")))
        m_analyticsUniqueID = prefSecret(QStringLiteral("auid"));
    return m_analyticsUniqueID;
}

void KorvoClientSettings::setAnalyticsUniqueID(const QString &analyticsUniqueID)
{
    if (analyticsUniqueID == m_analyticsUniqueID)
        return;
    m_analyticsUniqueID = analyticsUniqueID;
    setPrefSecret(QStringLiteral("auid"), analyticsUniqueID);
}

QDateTime KorvoClientSettings::lastPreferenceEventTime() const
{
    return pref(QStringLiteral("aupdate"), QDateTime::fromSecsSinceEpoch(0)).toDateTime();
}

void KorvoClientSettings::setLastPreferenceEventTime(const QDateTime &time)
{
    setPref(QStringLiteral("aupdate"), time);
}

int KorvoClientSettings::productVersion() const
{
    return pref(QStringLiteral("productVersion"), 0).toInt();
}

bool KorvoClientSettings::setProductVersion(int version)
{
    const int old = productVersion();
    if (version == old)
        return false;
    qDebug() << "Product version changed from " << old << "to " << version;
    setPref(QStringLiteral("productVersion"), version);
    QSettings *servers = m_queries.runtimeServerListStore();
    if (servers) {
        qDebug() << "Reset Network config modified and censorshipconfigtimestamp on s/w change";
        KorvoSettings::setLastModified(servers, 0);
        KorvoSettings::setLastProxyModified(servers, 0);
    }
    emit signalClearVendorFilesRequested();
    emit productVersionChanged();
    return true;
}

int KorvoClientSettings::ratingGuardCounter() const
{
    return pref(QStringLiteral("ratingGuardCounter"), 0).toInt();
}

void KorvoClientSettings::setRatingGuardCounter(int count)
{
    setPref(QStringLiteral("ratingGuardCounter"), count);
}

double KorvoClientSettings::messageDownloadRate() const
{
    return pref(QStringLiteral("messageDownloadRate"), 250.0).toDouble();
}

void KorvoClientSettings::setMessageDownloadRate(double messageDownloadRate)
{
    setPref(QStringLiteral("messageDownloadRate"), messageDownloadRate);
}

int KorvoClientSettings::messageDownloadRateCounter() const
{
    return pref(QStringLiteral("messageDownloadRateCounter"), 0).toInt();
}

void KorvoClientSettings::setMessageDownloadRateCounter(double messageDownloadRateCounter)
{
    setPref(QStringLiteral("messageDownloadRateCounter"), messageDownloadRateCounter);
}

QList<QByteArray> KorvoClientSettings::sealAll(const QStringList &texts, const char *failure) const
{
    QList<QByteArray> sealed;
    for (const QString &text : texts) {
        const QByteArray bytes = m_queries.encryptLocalString(text);
        if (bytes.isEmpty()) {
            qWarning() << failure;
            return {};
        }
        sealed << bytes;
    }
    return sealed;
}

// Entries are encrypted with the session's local-storage key. Without a
// session nothing is read or written; an entry that does not decrypt is
// skipped.
QStringList KorvoClientSettings::recentSearch() const
{
    QStringList searches;
    auto preferences = openFile(kPreferences);
    for (int n = 1;; ++n) {
        const QString key = QStringLiteral("recentSearch%1").arg(n);
        if (!preferences->contains(key))
            break;
        bool ok = false;
        const QString text = m_queries.decryptLocalString(preferences->value(key).toByteArray(), &ok);
        if (ok)
            searches << text;
    }
    return searches;
}

void KorvoClientSettings::addRecentSearch(const QStringList &searches)
{
    const QList<QByteArray> sealed = sealAll(searches, "RECENT SEARCH: not stored, no session to encrypt it");
    auto preferences = openFile(kPreferences);
    for (int i = 0; i < sealed.size(); ++i)
        preferences->setValue(QStringLiteral("recentSearch%1").arg(i + 1), sealed.at(i));
}

QStringList KorvoClientSettings::quickResponses() const
{
    QStringList responses;
    auto preferences = openFile(kPreferences);
    const int size = preferences->beginReadArray(QStringLiteral("qrs"));
    for (int i = 0; i < size; ++i) {
        preferences->setArrayIndex(i);
        bool ok = false;
        const QString text = m_queries.decryptLocalString(preferences->value(QStringLiteral("qr")).toByteArray(), &ok);
        if (ok)
            responses << text;
    }
    preferences->endArray();
    return responses;
}

void KorvoClientSettings::setQuickResponses(const QStringList &responses)
{
    const QList<QByteArray> sealed = sealAll(responses, "QUICK RESPONSES: not stored, no session to encrypt them");
    if (sealed.isEmpty() && !responses.isEmpty())
        return;
    auto preferences = openFile(kPreferences);
    preferences->beginWriteArray(QStringLiteral("qrs"));
    for (int i = 0; i < sealed.size(); ++i) {
        preferences->setArrayIndex(i);
        preferences->setValue(QStringLiteral("qr"), sealed.at(i));
    }
    preferences->endArray();
}

// ---------------------------------------------------------------------------
// Sign-in

bool KorvoClientSettings::is2FAEnabled() const { return m_queries.enabled2FA(); }
bool KorvoClientSettings::is2FAActive() const { return m_queries.active2FA(); }

bool KorvoClientSettings::isAutoLoginEnabled() const
{
    return mainStore() && KorvoSettings::autologin(mainStore());
}

bool KorvoClientSettings::isAutoLoginCheckEnable() const
{
    return boolPref("isAutoLoginCheckEnable", true);
}

bool KorvoClientSettings::isPasswordConfigured() const
{
    return production() || m_queries.cachedDBKeyExists();
}

bool KorvoClientSettings::rememberPassword() const
{
    return mainStore() && KorvoSettings::rememberPassword(mainStore());
}

bool KorvoClientSettings::alwaysReauthenticate() const
{
    return m_queries.alwaysReauthenticate();
}

bool KorvoClientSettings::isAlwaysReauthDisplayEnabled() const
{
    return mainStore() && KorvoSettings::alwaysReauthDisplay(mainStore());
}

bool KorvoClientSettings::ssoEnabled() const { return KorvoSettings::hasSsoNetworkId(mainStore()); }
QString KorvoClientSettings::ssoNetworkId() const { return KorvoSettings::ssoNetworkId(mainStore()); }

void KorvoClientSettings::setSsoNetworkId(const QString &id)
{
    KorvoSettings::setSsoNetworkId(mainStore(), id);
    emit ssoEnabledChanged();
    emit isPasswordConfiguredChanged();
}

bool KorvoClientSettings::isAutoUnlockMessages() const
{
    return mainStore() && KorvoSettings::autoUnlockMessages(mainStore());
}

QString KorvoClientSettings::getLastLoggedInUser() const
{
    return KorvoSettings::lastSuccessfulUser(mainStore());
}

void KorvoClientSettings::set2FAEnabled(bool flag)
{
    if (flag == is2FAEnabled()) {
        emit is2FAEnabledChanged(true, QStringLiteral("EQUAL"));
        return;
    }
    if (!flag) {
        emit signalSetEnabled2FARequested(false);
        setIsAutoLoginCheckEnable(true);
        emit is2FAEnabledChanged(false, QString());
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&KorvoClientSettings::signalTwoFactorSecretRequested))) {
        emit is2FAEnabledChanged(true, QStringLiteral("GetQRCode"));
        return;
    }
    ++m_twoFactorSecretRequests;
    emit signalTwoFactorSecretRequested();
}

void KorvoClientSettings::twoFactorSecretDone(bool ok, const QString &secret)
{
    if (m_twoFactorSecretRequests == 0)
        return;
    --m_twoFactorSecretRequests;
    if (ok && !secret.isEmpty()) {
        emit signalSetEnabled2FARequested(true);
        setIsAutoLoginCheckEnable(false);
        emit is2FAEnabledChanged(false, secret);
    } else {
        emit is2FAEnabledChanged(true, QStringLiteral("GetQRCode"));
    }
}

void KorvoClientSettings::set2FAActive(bool flag, const QString &code)
{
    if (flag == is2FAActive()) {
        emit is2FAActiveChanged(true);
        return;
    }
    if (!isSignalConnected(QMetaMethod::fromSignal(&KorvoClientSettings::signalTwoFactorConfirmRequested))) {
        if (flag)
            set2FAEnabled(false);
        emit is2FAActiveChanged(true);
        return;
    }
    m_twoFactorConfirmations.append(flag);
    emit signalTwoFactorConfirmRequested(code, !flag);
}

void KorvoClientSettings::twoFactorConfirmDone(bool ok)
{
    if (m_twoFactorConfirmations.isEmpty())
        return;
    const bool activating = m_twoFactorConfirmations.takeFirst();
    if (activating && ok) {
        setAutoLoginEnabled(false);
        emit signalSetActive2FARequested(true);
        emit is2FAActiveChanged(false);
    } else if (activating) {
        set2FAEnabled(false);
        emit is2FAActiveChanged(true);
    } else if (ok) {
        set2FAEnabled(false);
        emit signalSetActive2FARequested(false);
        emit is2FAActiveChanged(false);
    } else {
        emit is2FAActiveChanged(true);
    }
}

void KorvoClientSettings::setAutoLoginEnabled(bool flag)
{
    const QString errMsg1 = tr("Could not enable auto login.");
    QString errMsg2;
    if (!mainStore() || flag == KorvoSettings::autologin(mainStore()))
        return;
    const bool twoFactor = is2FAActive();
    const bool reauth = alwaysReauthenticate();
    const bool isError = flag && (twoFactor || reauth);
    if (isError) {
        if (twoFactor && reauth)
            errMsg2 = tr("2FA and reauthentication are set");
        else if (twoFactor)
            errMsg2 = tr("2FA is set");
        else
            errMsg2 = tr("Reauthentication is set");
    } else {
        KorvoSettings::setAutologin(mainStore(), flag);
    }
    emit isAutoLoginEnabledChanged(isError, false, errMsg1, errMsg2);
}

void KorvoClientSettings::setIsAutoLoginCheckEnable(bool flag)
{
    storePref("isAutoLoginCheckEnable", flag, isAutoLoginCheckEnable(), &KorvoClientSettings::isAutoLoginCheckEnableChanged);
}

void KorvoClientSettings::setIsPasswordConfigured(bool)
{
    emit isPasswordConfiguredChanged();
}

void KorvoClientSettings::setRememberPassword(bool flag)
{
    if (mainStore() && flag != KorvoSettings::rememberPassword(mainStore()))
        KorvoSettings::setRememberPassword(mainStore(), flag);
}

void KorvoClientSettings::setEnableChangePW(bool enabled)
{
    assign(m_enableChangePW, enabled, &KorvoClientSettings::enableChangePWChanged);
}

void KorvoClientSettings::setAutoLogoutTime(int a)
{
    assign(m_autoLogoutTime, a, &KorvoClientSettings::autoLogoutTimeChanged);
}

void KorvoClientSettings::setAutoUnlockMessages(bool flag)
{
    if (!mainStore() || flag == KorvoSettings::autoUnlockMessages(mainStore()))
        return;
    KorvoSettings::setAutoUnlockMessages(mainStore(), flag);
    emit isAutoUnlockMessagesChanged();
}

void KorvoClientSettings::setRegionDisplayName(const QString &regionDisplayName)
{
    if (mainStore() && regionDisplayName != KorvoSettings::regionDisplayName(mainStore()))
        KorvoSettings::setRegionDisplayName(mainStore(), regionDisplayName);
}

// ---------------------------------------------------------------------------
// Calls, devices and network

bool KorvoClientSettings::avShowTestWhenJoining() const { return boolPref("avShowTestWhenJoining", true); }
bool KorvoClientSettings::avJoinMicMuted() const { return boolPref("avJoinMicMuted", false); }
bool KorvoClientSettings::avJoinCameraMuted() const { return boolPref("avJoinCameraMuted", true); }
QString KorvoClientSettings::avPreferredCameraDevice() const { return prefSecret(QStringLiteral("avPreferredCameraDevice")); }
QString KorvoClientSettings::avPreferredMicDevice() const { return prefSecret(QStringLiteral("avPreferredMicDevice")); }
QString KorvoClientSettings::avPreferredSpeakerDevice() const { return prefSecret(QStringLiteral("avPreferredSpeakerDevice")); }
bool KorvoClientSettings::participantLeaveSound() const { return boolPref("participantLeaveSound", false); }

void KorvoClientSettings::setAvShowTestWhenJoining(bool value)
{
    storePref("avShowTestWhenJoining", value, avShowTestWhenJoining(), &KorvoClientSettings::avShowTestWhenJoiningChanged);
}

void KorvoClientSettings::setAvJoinMicMuted(bool value)
{
    storePref("avJoinMicMuted", value, avJoinMicMuted(), &KorvoClientSettings::avJoinMicMutedChanged);
}

void KorvoClientSettings::setAvJoinCameraMuted(bool value)
{
    storePref("avJoinCameraMuted", value, avJoinCameraMuted(), &KorvoClientSettings::avJoinCameraMutedChanged);
}

void KorvoClientSettings::setAvPreferredCameraDevice(const QString &value)
{
    storePrefSecret("avPreferredCameraDevice", value, avPreferredCameraDevice(), &KorvoClientSettings::avPreferredCameraDeviceChanged);
}

void KorvoClientSettings::setAvPreferredMicDevice(const QString &value)
{
    storePrefSecret("avPreferredMicDevice", value, avPreferredMicDevice(), &KorvoClientSettings::avPreferredMicDeviceChanged);
}

void KorvoClientSettings::setAvPreferredSpeakerDevice(const QString &value)
{
    storePrefSecret("avPreferredSpeakerDevice", value, avPreferredSpeakerDevice(), &KorvoClientSettings::avPreferredSpeakerDeviceChanged);
}

void KorvoClientSettings::setParticipantLeaveSound(bool value)
{
    storePref("participantLeaveSound", value, participantLeaveSound(), &KorvoClientSettings::participantLeaveSoundChanged);
}

bool KorvoClientSettings::HDVideo() const
{
    return !production() && mainStore() && KorvoSettings::hdVideo(mainStore());
}

void KorvoClientSettings::setHDVideo(bool flag)
{
    storeMain(&KorvoSettings::setHdVideo, flag, HDVideo(), &KorvoClientSettings::HDVideoChanged);
}

bool KorvoClientSettings::isTcpCalling() const
{
    return mainStore() && KorvoSettings::forceTcpCalling(mainStore());
}

void KorvoClientSettings::setTcpCalling(bool flag)
{
    if (!mainStore())
        return;
    if (isEnableKOAProxy() && flag)
        return; // TCP calling cannot be forced on while the proxy is on
    if (flag == KorvoSettings::forceTcpCalling(mainStore()))
        return;
    KorvoSettings::setForceTcpCalling(mainStore(), flag);
    emit isTcpCallingChanged();
}

bool KorvoClientSettings::isEnableKOAProxy() const
{
    return mainStore() && KorvoSettings::enableProxy(mainStore());
}

void KorvoClientSettings::setEnableKOAProxy(bool flag)
{
    if (mainStore() && flag != isEnableKOAProxy()) {
        KorvoSettings::setEnableProxy(mainStore(), flag);
        if (flag) {
            if (production()) {
                if (!m_queries.closeCrashReporter())
                    qWarning() << "Failed Closing Sentry cleanly";
            }
            if (KorvoSettings::forceTcpCalling(mainStore())) {
                KorvoSettings::setForceTcpCalling(mainStore(), false);
                emit isTcpCallingChanged();
            }
        } else if (m_queries.forceTcpCall() && !isEnableKOAProxy()
                   && !KorvoSettings::forceTcpCalling(mainStore())) {
            KorvoSettings::setForceTcpCalling(mainStore(), true);
            emit isTcpCallingChanged();
        }
    }
    emit enableProxyChanged();
}

bool KorvoClientSettings::forceKOA() const { return KorvoSettings::forceKOA(serverListStore()); }

void KorvoClientSettings::setForceKOA(bool flag)
{
    KorvoSettings::setForceKOA(serverListStore(), flag);
    emit onForceKOAChanged();
}

bool KorvoClientSettings::randomizeDomains() const { return KorvoSettings::randomizeDomains(serverListStore()); }

void KorvoClientSettings::setRandomizeDomains(bool flag)
{
    KorvoSettings::setRandomizeDomains(serverListStore(), flag);
    emit onRandomizeDomainsChanged();
}

void KorvoClientSettings::setQuillonOverrideAddress(const QString &addr)
{
    if (addr == m_quillonOverrideAddress)
        return;
    m_quillonOverrideAddress = addr;
    setPref(QStringLiteral("quillonOverrideAddress"), addr);
    if (!addr.isEmpty())
        qDebug() << "Setting quillon override address to " << addr;
    else
        qDebug() << "Resetting quillon override address";
    emit quillonOverrideAddressChanged();
}

bool KorvoClientSettings::socksUDPCalling() const
{
    return !production() && boolPref("socksUDPCalling", false);
}

void KorvoClientSettings::setSocksUDPCalling(bool flag)
{
    storePref("socksUDPCalling", flag, &KorvoClientSettings::socksUDPCallingChanged);
}

bool KorvoClientSettings::plomeLauncherIntegUserEnabled() const
{
    return !production() && boolPref("plomeLauncherIntegUserEnabled", false);
}

void KorvoClientSettings::setPlomeLauncherIntegUserEnabled(bool flag)
{
    storePref("plomeLauncherIntegUserEnabled", flag, &KorvoClientSettings::plomeLauncherIntegUserEnabledChanged);
}

bool KorvoClientSettings::isAutoAcceptCallsEnabled() const { return alphaEnvironment() && m_enableAutoAcceptCalls; }
bool KorvoClientSettings::isAutoStartCallsEnabled() const { return alphaEnvironment() && m_enableAutoStartCalls; }
bool KorvoClientSettings::isAutoStartCameraEnabled() const { return alphaEnvironment() && m_enableAutoStartCamera; }

void KorvoClientSettings::setEnableAutoAcceptCalls(bool flag)
{
    if (alphaEnvironment())
        storeTestSwitch("enableAutoAcceptCalls", flag, m_enableAutoAcceptCalls, &KorvoClientSettings::enableAutoAcceptCallsChanged);
}

void KorvoClientSettings::setEnableAutoStartCalls(bool flag)
{
    if (alphaEnvironment())
        storeTestSwitch("enableAutoStartCalls", flag, m_enableAutoStartCalls, &KorvoClientSettings::enableAutoStartCallsChanged);
}

void KorvoClientSettings::setEnableAutoStartCamera(bool flag)
{
    if (alphaEnvironment())
        storeTestSwitch("enableAutoStartCamera", flag, m_enableAutoStartCamera, &KorvoClientSettings::enableAutoStartCameraChanged);
}

void KorvoClientSettings::setEnableApplicationSharing(bool flag)
{
    storeTestSwitch("enableApplicationSharing", flag, m_enableApplicationSharing, &KorvoClientSettings::enableApplicationSharingChanged);
}

bool KorvoClientSettings::isForceSimplexAudioEnabled() const { return !production() && m_enableForceSimplexAudio; }

void KorvoClientSettings::setEnableForceSimplexAudio(bool flag)
{
    storeTestSwitch("enableForceSimplexAudio", flag, m_enableForceSimplexAudio, &KorvoClientSettings::enableForceSimplexAudioChanged);
}

bool KorvoClientSettings::isMacNativeAudioProcEnabled() const { return production() || m_enableMacNativeAudioProc; }

void KorvoClientSettings::setEnableMacNativeAudioProc(bool flag)
{
    if (!production())
        setAlpha(QStringLiteral("enableMacNativeAudioProc"), flag);
    m_enableMacNativeAudioProc = flag;
    if (!flag) {
        if (!production())
            setAlpha(QStringLiteral("enableMacVPIO"), false);
        m_enableMacVPIO = false;
        emit enableMacVPIOChanged();
    }
    emit enableMacNativeAudioProcChanged();
}

bool KorvoClientSettings::enableMacVPIO() const { return !production() && m_enableMacVPIO; }

void KorvoClientSettings::setEnableMacVPIO(bool flag)
{
    storeTestSwitch("enableMacVPIO", flag, m_enableMacVPIO, &KorvoClientSettings::enableMacVPIOChanged);
}

bool KorvoClientSettings::disableCrop() const { return !production(); }
bool KorvoClientSettings::rvxBandwidthLogging() const { return !production() && m_rvxBandwidthLogging; }

void KorvoClientSettings::setRvxBandwidthLogging(bool flag)
{
    if (production())
        return;
    setAlpha(QStringLiteral("rvxBandwidthLogging"), flag);
    m_rvxBandwidthLogging = flag;
    emit rvxBandwidthLoggingChanged();
}

bool KorvoClientSettings::isCallStatsEnabled() const { return !production() && m_enableCallStats; }

void KorvoClientSettings::setEnableCallStats(bool flag)
{
    if (!production())
        setAlpha(QStringLiteral("enableCallStats"), flag);
    if (flag == m_enableCallStats)
        return;
    m_enableCallStats = flag;
    emit enableCallStatsChanged();
}

bool KorvoClientSettings::screenShareWindowExclusion() const { return !production() && m_screenShareWindowExclusion; }

void KorvoClientSettings::setScreenShareWindowExclusion(bool flag)
{
    storeTestSwitch("screenShareWindowExclusion", flag, m_screenShareWindowExclusion, &KorvoClientSettings::screenShareWindowExclusionChanged);
}

// ---------------------------------------------------------------------------
// Window, layout and conversation list

bool KorvoClientSettings::hasSavedWindowGeometry() const
{
    auto preferences = openFile(kPreferences);
    return preferences->contains(QStringLiteral("windowWidth")) && preferences->contains(QStringLiteral("windowHeight"));
}

int KorvoClientSettings::windowX() const { return pref(QStringLiteral("windowX"), 0).toInt(); }
int KorvoClientSettings::windowY() const { return pref(QStringLiteral("windowY"), 0).toInt(); }
int KorvoClientSettings::windowWidth() const { return pref(QStringLiteral("windowWidth"), 0).toInt(); }
int KorvoClientSettings::windowHeight() const { return pref(QStringLiteral("windowHeight"), 0).toInt(); }
bool KorvoClientSettings::windowMaximized() const { return boolPref("windowMaximized", false); }

void KorvoClientSettings::saveWindowGeometry(int x, int y, int width, int height, bool maximized)
{
    auto preferences = openFile(kPreferences);
    preferences->setValue(QStringLiteral("windowX"), x);
    preferences->setValue(QStringLiteral("windowY"), y);
    preferences->setValue(QStringLiteral("windowWidth"), width);
    preferences->setValue(QStringLiteral("windowHeight"), height);
    preferences->setValue(QStringLiteral("windowMaximized"), maximized);
}

int KorvoClientSettings::leftSideWidth()
{
    if (m_leftSideWidth != 0)
        return m_leftSideWidth;
    bool ok = false;
    const int stored = pref(QStringLiteral("leftSideWidth"), QVariant()).toInt(&ok);
    if (ok && stored >= kMinimumLeftSideWidth && stored <= kDefaultLeftSideWidth) {
        m_leftSideWidth = stored;
    } else {
        m_leftSideWidth = kDefaultLeftSideWidth;
        setLeftSideWidth(kDefaultLeftSideWidth, true);
    }
    return m_leftSideWidth;
}

void KorvoClientSettings::setLeftSideWidth(int width, bool forceSave)
{
    if (width == m_leftSideWidth && !forceSave)
        return;
    const int old = m_leftSideWidth;
    m_leftSideWidth = width;
    if (width != old)
        emit leftSideWidthChanged();
    setPref(QStringLiteral("leftSideWidth"), width);
}

bool KorvoClientSettings::convoListMessagePreview() const
{
    return !production() && boolPref("convoListMessagePreview", false);
}

void KorvoClientSettings::setConvoListMessagePreview(bool flag)
{
    if (!production())
        storePref("convoListMessagePreview", flag, convoListMessagePreview(), &KorvoClientSettings::convoListMessagePreviewChanged);
}

bool KorvoClientSettings::dmConvoList() const { return boolPref("dmConvoList", true); }

void KorvoClientSettings::setDmConvoList(bool flag)
{
    storePref("dmConvoList", flag, dmConvoList(), &KorvoClientSettings::dmConvoListChanged);
}

bool KorvoClientSettings::showUnreadSection() const
{
    return production() || boolPref("showUnreadSection", true);
}

void KorvoClientSettings::setShowUnreadSection(bool flag)
{
    if (!production())
        storePref("showUnreadSection", flag, showUnreadSection(), &KorvoClientSettings::showUnreadSectionChanged);
}

void KorvoClientSettings::setCombinedConvoList(bool flag)
{
    if (flag != m_combinedConvoList)
        storePrefMember("combinedConvoList", flag, m_combinedConvoList, &KorvoClientSettings::combinedConvoListChanged);
}

bool KorvoClientSettings::showLastMessageConvoPreview() const
{
    return !production() && boolPref("showLastMessageConvoPreview", true);
}

void KorvoClientSettings::setShowLastMessageConvoPreview(bool flag)
{
    storePref("showLastMessageConvoPreview", flag, showLastMessageConvoPreview(), &KorvoClientSettings::showLastMessageConvoPreviewChanged);
}

QString KorvoClientSettings::convoSorting() const
{
    return pref(QStringLiteral("convoSorting"), QStringLiteral("time")).toString();
}

void KorvoClientSettings::setConvoSorting(const QString &sorting)
{
    if (sorting == convoSorting())
        return;
    setPref(QStringLiteral("convoSorting"), sorting);
    qDebug() << "set convoSorting" << sorting;
    emit convoSortingChanged();
}

bool KorvoClientSettings::messagesRightSide() const
{
    return mainStore() && KorvoSettings::messagesRightSide(mainStore());
}

void KorvoClientSettings::setMessagesRightSide(bool value)
{
    storeMain(&KorvoSettings::setMessagesRightSide, value, &KorvoClientSettings::messagesRightSideChanged);
}

void KorvoClientSettings::setSaveDraftMessage(bool value)
{
    storePrefMember("saveDraftMessage", value, m_saveDraftMessage, &KorvoClientSettings::saveDraftMessageChanged);
}

bool KorvoClientSettings::typingIndicator() const { return boolPref("typingIndicator", true); }

void KorvoClientSettings::setTypingIndicator(bool flag)
{
    storePref("typingIndicator", flag, &KorvoClientSettings::typingIndicatorChanged);
}

void KorvoClientSettings::setUseTransientScrollbars(bool flag)
{
    if (flag != m_useTransientScrollbars)
        storePrefMember("useTransientScrollbars", flag, m_useTransientScrollbars, &KorvoClientSettings::useTransientScrollbarsChanged);
}

bool KorvoClientSettings::useOpenGLES() const
{
    return mainStore() && KorvoSettings::useOpenGLES(mainStore());
}

void KorvoClientSettings::setUseOpenGLES(bool flag)
{
    storeMain(&KorvoSettings::setUseOpenGLES, flag, useOpenGLES(), &KorvoClientSettings::useOpenGLESChanged);
}

double KorvoClientSettings::winTextScaleFactor() const
{
    return pref(QStringLiteral("winTextScaleFactor"), 1.0).toDouble();
}

void KorvoClientSettings::setWinTextScaleFactor(double factor)
{
    storePref("winTextScaleFactor", factor, &KorvoClientSettings::winTextScaleFactorChanged);
}

QJsonObject KorvoClientSettings::uiSettingsStore() const
{
    return pref(QStringLiteral("uiSettingsStore"), QJsonObject()).toJsonObject();
}

void KorvoClientSettings::setUiSettingsStore(const QJsonObject &store)
{
    storePref("uiSettingsStore", store, &KorvoClientSettings::uiSettingsStoreChanged);
}

QString KorvoClientSettings::webViewAddress() const
{
    if (production())
        return kWebViewDefault;
    const QString stored = pref(QStringLiteral("webViewAddress"), QString()).toString().trimmed();
    return stored.isEmpty() ? kWebViewDefault : stored;
}

void KorvoClientSettings::setWebViewAddress(const QString &address)
{
    setPref(QStringLiteral("webViewAddress"), address);
}

bool KorvoClientSettings::webViewPopout() const
{
    return !production() && boolPref("webViewPopout", false);
}

void KorvoClientSettings::setWebViewPopout(bool flag)
{
    storePref("webViewPopout", flag, &KorvoClientSettings::webViewPopoutChanged);
}

void KorvoClientSettings::setWebViewVersion(const QString &version)
{
    assign(m_webViewVersion, version, &KorvoClientSettings::webViewVersionChanged);
}

void KorvoClientSettings::setWebMenusActive(bool)
{
    emit webMenusActiveChanged();
}

bool KorvoClientSettings::showWebViewImmediately() const
{
    if (KorvoStartValues::headless())
        return true;
    return !production() && boolPref("showWebViewImmediately", false);
}

void KorvoClientSettings::setShowWebViewImmediately(bool flag)
{
    storePref("showWebViewImmediately", flag, &KorvoClientSettings::showWebViewImmediatelyChanged);
}

void KorvoClientSettings::reset()
{
    m_leftSideWidth = kDefaultLeftSideWidth;
    emit leftSideWidthChanged();
    emit webMenusActiveChanged();
    m_analyticsUniqueID.clear();
    m_saveDraftMessage = true;
    const int environment = KorvoStartValues::environment();
    if (environment == KorvoStartValues::Alpha || environment == KorvoStartValues::Beta)
        m_quillonOverrideAddress.clear();
}

// ---------------------------------------------------------------------------
// Logging, diagnostics and feature switches

bool KorvoClientSettings::loggingEnabledForce() const { return KorvoStartValues::loggingForced(); }

bool KorvoClientSettings::loggingEnabled() const
{
    return loggingEnabledForce() || KorvoSettings::loggingEnabled(mainStore());
}

void KorvoClientSettings::setLoggingEnabled(bool flag)
{
    if (!mainStore() || loggingEnabledForce() || flag == KorvoSettings::loggingEnabled(mainStore()))
        return;
    KorvoSettings::setLoggingEnabled(mainStore(), flag);
    emit onLoggingEnabledChanged();
    if (flag)
        emit signalStartLoggingRequested();
    else
        emit signalStopLoggingRequested();
}

bool KorvoClientSettings::loggingExtendedEnabled() const { return KorvoSettings::loggingExtendedEnabled(mainStore()); }

void KorvoClientSettings::setLoggingExtendedEnabled(bool flag)
{
    if (storeMain(&KorvoSettings::setLoggingExtendedEnabled, flag, loggingExtendedEnabled(), &KorvoClientSettings::onLoggingExtendedEnabledChanged))
        emit signalLoggerExtendedRequested(flag);
}

bool KorvoClientSettings::loggingEmulateProduction() const { return KorvoSettings::loggingEmulateProd(mainStore()); }

void KorvoClientSettings::setLoggingEmulateProduction(bool flag)
{
    if (storeMain(&KorvoSettings::setLoggingEmulateProd, flag, loggingEmulateProduction(), &KorvoClientSettings::onLoggingEmulateProductionChanged))
        emit signalLoggerEmulateProductionRequested(flag);
}

bool KorvoClientSettings::developerLogging() const { return KorvoSettings::developerLogging(mainStore()); }

void KorvoClientSettings::setDeveloperLogging(bool flag)
{
    storeMain(&KorvoSettings::setDeveloperLogging, flag, developerLogging(), &KorvoClientSettings::developerLoggingChanged);
}

bool KorvoClientSettings::uiLoggingEnabled() const
{
    return production() || boolPref("uiLoggingEnabled", true);
}

void KorvoClientSettings::setUILoggingEnabled(bool flag)
{
    if (!production())
        storePref("uiLoggingEnabled", flag, uiLoggingEnabled(), &KorvoClientSettings::uiLoggingEnabledChanged);
}

bool KorvoClientSettings::mlsLoggingEnabled() const
{
    return mlsEnabled() && KorvoSettings::mlsLoggingEnabled(mainStore());
}

void KorvoClientSettings::setMlsLoggingEnabled(bool flag)
{
    if (!mainStore() || !mlsEnabled() || flag == mlsLoggingEnabled())
        return;
    KorvoSettings::setMlsLoggingEnabled(mainStore(), flag);
    emit mlsLoggingEnabledChanged();
}

bool KorvoClientSettings::switchboardDiagnostics() const
{
    return !production() && mainStore() && KorvoSettings::switchboardDiagnostics(mainStore());
}

void KorvoClientSettings::setSwitchboardDiagnostics(bool flag)
{
    if (!production())
        storeMain(&KorvoSettings::setSwitchboardDiagnostics, flag, switchboardDiagnostics(), &KorvoClientSettings::switchboardDiagnosticsChanged);
}

bool KorvoClientSettings::mlsEnabled() const { return m_queries.mlsServiceEnabled(); }
bool KorvoClientSettings::mlsProtocolEnabled() const { return mlsEnabled() && m_queries.mlsProtocolEnabled(); }

void KorvoClientSettings::setIsMetricsAvailable(bool flag)
{
    assign(m_metricsAvailable, flag, &KorvoClientSettings::isMetricsAvailableChanged);
}

bool KorvoClientSettings::isMetricsEnabled() const
{
    return mainStore() && KorvoSettings::metricsEnabled(mainStore());
}

void KorvoClientSettings::setIsMetricsEnabled(bool flag)
{
    storeMain(&KorvoSettings::setMetricsEnabled, flag, &KorvoClientSettings::isMetricsEnabledChanged);
}

bool KorvoClientSettings::nightlyBetaRing() const
{
    if (production())
        return false;
    return KorvoStartValues::headless() || boolPref("nightlyBetaRing", false);
}

void KorvoClientSettings::setNightlyBetaRing(bool flag)
{
    if (!production())
        storePref("nightlyBetaRing", flag, &KorvoClientSettings::nightlyBetaRingChanged);
}

bool KorvoClientSettings::autoMsgResendEnabled() const
{
    return mainStore() && KorvoSettings::autoMsgResendEnabled(mainStore());
}

void KorvoClientSettings::setAutoMsgResendEnabled(bool flag)
{
    if (storeMain(&KorvoSettings::setAutoMsgResendEnabled, flag, autoMsgResendEnabled(), &KorvoClientSettings::autoMsgResendEnabledChanged))
        emit signalResendManagerRequested(autoMsgResendEnabled());
}

int KorvoClientSettings::autoMsgResendPeriod() const
{
    return mainStore() ? KorvoSettings::autoMsgResendPeriod(mainStore()) : 24;
}

void KorvoClientSettings::setAutoMsgResendPeriod(int value)
{
    if (!production())
        storeMain(&KorvoSettings::setAutoMsgResendPeriod, value, autoMsgResendPeriod(), &KorvoClientSettings::autoMsgResendPeriodChanged);
}

bool KorvoClientSettings::cacheSettingsEnabled() const
{
    return mainStore() && KorvoSettings::cacheSettingsEnabled(mainStore());
}

bool KorvoClientSettings::botButtonFeatureEnabled() const
{
    if (production())
        return true;
    return mainStore() && KorvoSettings::botButtonFeatureEnabled(mainStore());
}

void KorvoClientSettings::setBotButtonFeatureEnabled(bool flag)
{
    if (!production())
        storeMain(&KorvoSettings::setBotButtonFeatureEnabled, flag, botButtonFeatureEnabled(), &KorvoClientSettings::botButtonFeatureEnabledChanged);
}

bool KorvoClientSettings::isCleanAttachmentsEnabled() const { return !production() && m_enableCleanAttachments; }

void KorvoClientSettings::setEnableCleanAttachments(bool flag)
{
    if (!production())
        setAlpha(QStringLiteral("enableCleanAttachments"), flag);
    m_enableCleanAttachments = flag;
    emit enableCleanAttachmentsChanged();
    emit signalPolicyCleanAttachmentsRequested(flag);
}

void KorvoClientSettings::setEnableDirectorySearch(bool flag)
{
    storeTestSwitch("enableDirectorySearch", flag, m_enableDirectorySearch, &KorvoClientSettings::enableDirectorySearchChanged);
}

void KorvoClientSettings::logMlsEnabledStateChange()
{
    const char *state = mlsEnabled() ? "true" : "false";
    qDebug().noquote().nospace() << "MLS SERVICE ENABLED TRANSITION: " << "{ mlsEnabled : " << state
                                 << ", mlsGroupEnabled : " << state << ", mlsDMEnabled : " << state
                                 << ", mlsMigrationEnabled : " << "false" << " }";
}

void KorvoClientSettings::logMlsProtocolEnabledStateChange()
{
    qDebug().noquote().nospace() << "MLS PROTOCOL ENABLED TRANSITION: " << "{ mlsProtocolEnabled : "
                                 << (mlsProtocolEnabled() ? "true" : "false") << " }";
}

// ---------------------------------------------------------------------------
// Notifications, maps, language and screen security

bool KorvoClientSettings::enableNotifications() const
{
    return !mainStore() || KorvoSettings::enableNotifications(mainStore());
}

void KorvoClientSettings::setEnableNotifications(bool value)
{
    storeMain(&KorvoSettings::setEnableNotifications, value, &KorvoClientSettings::enableNotificationsChanged);
}

bool KorvoClientSettings::onlyShow1To1Notifications() const
{
    return KorvoSettings::onlyShow1To1Notifications(mainStore());
}

void KorvoClientSettings::setOnlyShow1To1Notifications(bool value)
{
    storeMain(&KorvoSettings::setOnlyShow1To1Notifications, value, &KorvoClientSettings::onlyShow1To1NotificationsChanged);
}

bool KorvoClientSettings::showAnonymousNotifications() const
{
    return KorvoSettings::showAnonymousNotifications(mainStore());
}

void KorvoClientSettings::setShowAnonymousNotifications(bool value)
{
    storeMain(&KorvoSettings::setShowAnonymousNotifications, value, &KorvoClientSettings::showAnonymousNotificationsChanged);
}

void KorvoClientSettings::setVisualNotification(bool enabled)
{
    if (enabled != m_visualNotification)
        qDebug() << "visual notifications are set to " << enabled;
    assign(m_visualNotification, enabled, &KorvoClientSettings::visualNotificationChanged);
}

void KorvoClientSettings::setAudioNotification(bool enabled)
{
    if (enabled != m_audioNotification)
        qDebug() << "audio notifications are set to " << enabled;
    assign(m_audioNotification, enabled, &KorvoClientSettings::audioNotificationChanged);
}

void KorvoClientSettings::setEnhancedNotificationControlsEnabled(bool)
{
    emit enhancedNotificationControlsEnabledChanged();
}

bool KorvoClientSettings::linkPreviewsEnabled() const
{
    return mainStore() && KorvoSettings::linkPreviews(mainStore());
}

void KorvoClientSettings::setLinkPreviewsEnabled(bool flag)
{
    if (!mainStore() || flag == KorvoSettings::linkPreviews(mainStore()))
        return;
    KorvoSettings::setLinkPreviews(mainStore(), flag);
    emit linkPreviewsEnabledChanged();
}

bool KorvoClientSettings::mapsAllowed() const
{
    return m_queries.locationEnabled() && m_queries.locationAllowMaps();
}

bool KorvoClientSettings::displayMaps() const
{
    return mapsAllowed() && KorvoSettings::locationDisplayMaps(mainStore());
}

void KorvoClientSettings::setDisplayMaps(bool flag)
{
    if (!mapsAllowed() || !mainStore())
        return;
    KorvoSettings::setLocationDisplayMaps(mainStore(), flag);
    emit displayMapsChanged();
}

int KorvoClientSettings::zoomLevel() const { return KorvoSettings::mapZoomLevel(mainStore()); }

void KorvoClientSettings::setZoomLevel(int value)
{
    storeMain(&KorvoSettings::setMapZoomLevel, value, &KorvoClientSettings::zoomLevelChanged);
}

int KorvoClientSettings::mapType() const { return KorvoSettings::mapType(mainStore()); }

void KorvoClientSettings::setMapType(int value)
{
    storeMain(&KorvoSettings::setMapType, value, &KorvoClientSettings::mapTypeChanged);
}

bool KorvoClientSettings::isPresenceEnabled() const
{
    return mainStore() && KorvoSettings::presence(mainStore());
}

void KorvoClientSettings::setPresenceEnabled(bool flag)
{
    if (mainStore() && flag != isPresenceEnabled())
        KorvoSettings::setPresence(mainStore(), flag);
    emit presenceEnabledChanged();
}

QString KorvoClientSettings::languageCode() const
{
    return KorvoSettings::messageTranslationLanguage(mainStore());
}

void KorvoClientSettings::setLanguageCode(const QString &code)
{
    storeMain(&KorvoSettings::setMessageTranslationLanguage, code, languageCode(), &KorvoClientSettings::languageCodeChanged);
}

bool KorvoClientSettings::isTranslationEnabled() const { return KorvoSettings::isTranslationEnabled(mainStore()); }

void KorvoClientSettings::setIsTranslationEnabled(bool value)
{
    storeMain(&KorvoSettings::setTranslationEnabled, value, &KorvoClientSettings::isTranslationEnabledChanged);
}

void KorvoClientSettings::setIsTranslationAvailable(bool value)
{
    m_translationAvailable = value;
    emit isTranslationAvailableChanged();
}

bool KorvoClientSettings::screenSecurityEnabled() const
{
    return !production() && boolPref("screenSecurityEnabled", false);
}

void KorvoClientSettings::setScreenSecurityEnabled(bool flag)
{
    if (production())
        return;
    setPref(QStringLiteral("screenSecurityEnabled"), flag);
    emit screenSecurityEnabledChanged(flag);
}

bool KorvoClientSettings::lastEnableScreenCaptureState() const
{
    return production() || boolPref("lastEnableScreenCaptureState", true);
}

void KorvoClientSettings::setLastEnableScreenCaptureState(bool flag)
{
    if (!production())
        storePref("lastEnableScreenCaptureState", flag, &KorvoClientSettings::lastEnableScreenCaptureStateChanged);
}

bool KorvoClientSettings::ignoreOutOfNetworkAlert() const { return !production() && m_ignoreOutOfNetworkAlert; }

void KorvoClientSettings::setIgnoreOutOfNetworkAlert(bool flag)
{
    setAlpha(QStringLiteral("ignoreOutOfNetworkAlert"), flag);
    m_ignoreOutOfNetworkAlert = flag;
    emit ignoreOutOfNetworkAlertChanged();
}

void KorvoClientSettings::setFileTransfer(bool enabled)
{
    assign(m_fileTransfer, enabled, &KorvoClientSettings::fileTransferChanged);
}

bool KorvoClientSettings::fileManager() const { return m_queries.enableFileManagement(); }
