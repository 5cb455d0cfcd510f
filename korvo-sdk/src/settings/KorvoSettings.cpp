#include "settings/KorvoSettings.h"

#include "crypto/RandomIndex.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoNetworkServers.h"
#include "settings/KorvoServiceHosts.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QStandardPaths>

namespace {

QPointer<KorvoSettings> g_mainStore;

using StoreLock = KorvoSettingsStore::Locker;

QVariant read(QSettings *store, const QString &key, const QVariant &fallback)
{
    if (!store)
        return fallback;
    StoreLock lock(store);
    return store->QSettings::value(key, fallback);
}

void flush(QSettings *store)
{
    KorvoSettingsStore::syncStore(store);
}

enum class Sync { Yes, No };

void write(QSettings *store, const QString &key, const QVariant &value, Sync sync = Sync::Yes)
{
    if (!store)
        return;
    StoreLock lock(store);
    store->QSettings::setValue(key, value);
    if (sync == Sync::Yes)
        flush(store);
}

void removeKey(QSettings *store, const QString &key, Sync sync)
{
    if (!store)
        return;
    StoreLock lock(store);
    store->QSettings::remove(key);
    if (sync == Sync::Yes)
        flush(store);
}

bool exists(QSettings *store, const QString &key)
{
    if (!store)
        return false;
    StoreLock lock(store);
    return store->QSettings::contains(key);
}

// Writes and syncs only when the value differs from the current reading.
void writeOnChange(QSettings *store, const QString &key, const QVariant &value, const QVariant &current)
{
    if (store && value != current)
        write(store, key, value);
}

QString slotKey(const char *key, bool primary)
{
    const QString name = QString::fromLatin1(key);
    return primary ? name : name + QLatin1Char('2');
}

bool isEnvironment(int environment)
{
    return KorvoStartValues::environment() == environment;
}

// The first existing folder of the platform's download location.
QString platformDownloadFolder()
{
    const QStringList candidates = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    for (const QString &candidate : candidates) {
        if (QDir(candidate).exists())
            return candidate;
    }
    return QString();
}

// A plain key of a store: its name, the value read while it is absent and
// whether a write is flushed at once.
template <typename T>
struct StoreKey
{
    const char *name;
    T fallback;
    Sync sync = Sync::Yes;

    T get(QSettings *store) const
    {
        return read(store, QString::fromLatin1(name), QVariant::fromValue(fallback)).template value<T>();
    }
    void set(QSettings *store, const T &value) const
    {
        write(store, QString::fromLatin1(name), QVariant::fromValue(value), sync);
    }
};

// The plain keys of the main and server-list stores.
const StoreKey<bool> kAlwaysReauthDisplayKey{"always_reauth_display", false};
const StoreKey<int> kForceDeviceLockoutKey{"forceDeviceLockout", 0};
const StoreKey<bool> kFirstLoginKey{"first_login", true};
const StoreKey<int> kUserVerificationFlowKey{"userVerificationFlow", 0};
const StoreKey<bool> kEnableNotificationsKey{"enableNotifications", true};
const StoreKey<bool> kOnlyShow1To1NotificationsKey{"onlyShow1To1Notifications", false};
const StoreKey<bool> kShowAnonymousNotificationsKey{"showAnonymousNotifications", false};
const StoreKey<bool> kMessagesRightSideKey{"messagesRightSide", true};
const StoreKey<bool> kLinkPreviewsKey{"link_previews", true};
const StoreKey<bool> kBotButtonFeatureEnabledKey{"botButtonFeatureEnabled", false, Sync::No};
const StoreKey<bool> kAutoMsgResendEnabledKey{"autoMsgResendEnabled", true};
const StoreKey<bool> kIsTranslationEnabledKey{"isTranslationEnabled", false};
const StoreKey<bool> kHdVideoKey{"hd_video", false};
const StoreKey<bool> kLocationDisplayMapsKey{"locationDisplayMaps", true};
const StoreKey<int> kMapTypeKey{"mapType", 0};
const StoreKey<int> kMapZoomLevelKey{"mapZoomLevel", 18};
const StoreKey<bool> kLoggingEnabledKey{"logging_enabled", true};
const StoreKey<bool> kLoggingExtendedEnabledKey{"logging_extended_enabled", false};
const StoreKey<bool> kLoggingEmulateProdKey{"logging_emulate_prod", false};
const StoreKey<bool> kMlsLoggingEnabledKey{"mlsLoggingEnabled", true};
const StoreKey<bool> kSwitchboardDiagnosticsKey{"switchboardDiagnostics", false};
const StoreKey<bool> kUseOpenGLESKey{"useOpenGLES", false};
const StoreKey<bool> kRandomizeDomainsKey{"randomizeDomains", false};
const StoreKey<bool> kForceKOAKey{"forceKOA", false};
const StoreKey<int> kLastKOAErrorCodeKey{"lastKOAErrorCode", 0};

// Main store keys.
const QString kMigrationVersionKey = QStringLiteral("settingsMigrationVersion");
const QString kAutologin = QStringLiteral("autologin");
const QString kSsoNetworkId = QStringLiteral("sso_networkId");
const QString kRememberPassword = QStringLiteral("rememberPassword");
const QString kRegionBaseUrl = QStringLiteral("regionBaseURL");
const QString kDownloads = QStringLiteral("downloads");
const QString kRecentTransIds = QStringLiteral("recentForgotPasswordTransIds");
const QString kMetricsEnabled = QStringLiteral("metricsEnabled");
const QString kMessageTranslationLanguage = QStringLiteral("messageTranslationLanguage");
// Server-list store keys.
const QString kProxyConfigV1 = QStringLiteral("proxycfgV1");
const QString kLastProxyModified = QStringLiteral("lastProxyModified");

const QString kApiPath = QStringLiteral("/117/src");

} // namespace

KorvoSettings::KorvoSettings(const Location &where, QObject *parent)
    : KorvoSettingsStore(where, parent)
{
}

KorvoSettings *KorvoSettings::instance()
{
    return g_mainStore.data();
}

const KorvoSettingsQueries &KorvoSettings::mainQueries()
{
    static const KorvoSettingsQueries fallbacks;
    const KorvoSettings *main = instance();
    return main ? main->m_queries : fallbacks;
}

void KorvoSettings::requestClearRememberedCredentials()
{
    if (KorvoSettings *main = instance())
        emit main->signalClearRememberedCredentialsRequested();
}

void KorvoSettings::alwaysReauthenticateChanged()
{
    if (m_queries.alwaysReauthenticate())
        setAutologin(this, false);
}

void KorvoSettings::resetToMigrationBaseline(QSettings *store)
{
    if (!store)
        return;
    {
        StoreLock lock(store);
        store->QSettings::clear();
        write(store, kMigrationVersionKey, KorvoSettings::kMigrationVersion);
    }
    if (auto *main = qobject_cast<KorvoSettings *>(store))
        main->rememberedPassword.clear();
}

int KorvoSettings::settingsMigrationVersion(QSettings *store)
{
    return read(store, kMigrationVersionKey, 0).toInt();
}

void KorvoSettings::setSettingsMigrationVersion(QSettings *store, int version)
{
    write(store, kMigrationVersionKey, version, Sync::No);
}

bool KorvoSettings::autologin(QSettings *store)
{
    return hasSsoNetworkId(store) || read(store, kAutologin, false).toBool();
}

void KorvoSettings::setAutologin(QSettings *store, bool enabled)
{
    write(store, kAutologin, enabled);
}

bool KorvoSettings::hasSsoNetworkId(QSettings *store)
{
    return !ssoNetworkId(store).isEmpty();
}

QString KorvoSettings::ssoNetworkId(QSettings *store)
{
    return read(store, kSsoNetworkId, QString()).toString();
}

void KorvoSettings::setSsoNetworkId(QSettings *store, const QString &networkId)
{
    write(store, kSsoNetworkId, networkId);
}

bool KorvoSettings::rememberPassword(QSettings *store)
{
    return read(store, kRememberPassword, false).toBool();
}

void KorvoSettings::setRememberPassword(QSettings *store, bool remember)
{
    write(store, kRememberPassword, remember);
}

bool KorvoSettings::alwaysReauthDisplay(QSettings *store) { return kAlwaysReauthDisplayKey.get(store); }
void KorvoSettings::setAlwaysReauthDisplay(QSettings *store, bool display) { kAlwaysReauthDisplayKey.set(store, display); }

int KorvoSettings::failedLoginAttempts(QSettings *store)
{
    return read(store, QStringLiteral("failedLoginAttempts"), 0).toInt();
}

int KorvoSettings::incrementFailedLoginAttempts(QSettings *store)
{
    if (!store)
        return 0;
    StoreLock lock(store);
    const int count = failedLoginAttempts(store) + 1;
    write(store, QStringLiteral("failedLoginAttempts"), count);
    return count;
}

void KorvoSettings::resetFailedLoginAttempts(QSettings *store)
{
    write(store, QStringLiteral("failedLoginAttempts"), 0);
}

int KorvoSettings::forceDeviceLockout(QSettings *store) { return kForceDeviceLockoutKey.get(store); }
void KorvoSettings::setForceDeviceLockout(QSettings *store, int state) { kForceDeviceLockoutKey.set(store, state); }

bool KorvoSettings::firstLogin(QSettings *store) { return kFirstLoginKey.get(store); }
void KorvoSettings::setFirstLogin(QSettings *store, bool first) { kFirstLoginKey.set(store, first); }

QString KorvoSettings::lastAttemptedUser(QSettings *store)
{
    return read(store, QStringLiteral("last_attempted_user"), QString()).toString();
}

void KorvoSettings::setLastAttemptedUser(QSettings *store, const QString &user)
{
    if (user.isEmpty())
        removeKey(store, QStringLiteral("last_attempted_user"), Sync::Yes);
    else
        write(store, QStringLiteral("last_attempted_user"), user);
}

QString KorvoSettings::lastSuccessfulUser(QSettings *store)
{
    return read(store, QStringLiteral("last_successful_user"), QString()).toString();
}

void KorvoSettings::setLastSuccessfulUser(QSettings *store, const QString &user)
{
    write(store, QStringLiteral("last_successful_user"), user);
}

int KorvoSettings::userVerificationFlow(QSettings *store) { return kUserVerificationFlowKey.get(store); }
void KorvoSettings::setUserVerificationFlow(QSettings *store, int flow) { kUserVerificationFlowKey.set(store, flow); }

QStringList KorvoSettings::recentForgotPasswordTransIds(QSettings *store)
{
    return read(store, kRecentTransIds, QStringList()).toStringList();
}

void KorvoSettings::addRecentForgotPasswordTransId(QSettings *store, const QString &transId)
{
    if (!store || transId.isEmpty())
        return;
    StoreLock lock(store);
    QStringList ids = recentForgotPasswordTransIds(store);
    if (ids.contains(transId))
        return;
    ids.prepend(transId);
    while (ids.size() > 3)
        ids.removeLast();
    write(store, kRecentTransIds, ids);
    qInfo() << "Added forgot password transId to recent list. Total stored:" << ids.size();
}

bool KorvoSettings::hasRecentForgotPasswordTransId(QSettings *store, const QString &transId)
{
    return !transId.isEmpty() && recentForgotPasswordTransIds(store).contains(transId);
}

bool KorvoSettings::deviceRestoreInProgress(QSettings *store)
{
    return exists(store, QStringLiteral("deviceRestoreInProgress"));
}

void KorvoSettings::setDeviceRestoreInProgress(QSettings *store)
{
    write(store, QStringLiteral("deviceRestoreInProgress"), true, Sync::No);
}

void KorvoSettings::clearDeviceRestoreInProgress(QSettings *store)
{
    removeKey(store, QStringLiteral("deviceRestoreInProgress"), Sync::No);
}

bool KorvoSettings::nonSsoDeviceSyncPending(QSettings *store)
{
    return exists(store, QStringLiteral("nonSsoDeviceSyncPending"));
}

void KorvoSettings::setNonSsoDeviceSyncPending(QSettings *store)
{
    write(store, QStringLiteral("nonSsoDeviceSyncPending"), true, Sync::No);
}

void KorvoSettings::clearNonSsoDeviceSyncPending(QSettings *store)
{
    removeKey(store, QStringLiteral("nonSsoDeviceSyncPending"), Sync::No);
}

bool KorvoSettings::changePwEnabled(QSettings *store)
{
    return read(store, QStringLiteral("changepwenabled"), false).toBool();
}

bool KorvoSettings::autoUnlockMessages(QSettings *store)
{
    const bool fallback = KorvoStartValues::clientType() != KorvoStartValues::Messenger;
    return read(store, QStringLiteral("autounlockmsgs"), fallback).toBool();
}

void KorvoSettings::setAutoUnlockMessages(QSettings *store, bool enabled)
{
    write(store, QStringLiteral("autounlockmsgs"), enabled);
}

bool KorvoSettings::enableNotifications(QSettings *store) { return kEnableNotificationsKey.get(store); }
void KorvoSettings::setEnableNotifications(QSettings *store, bool enabled) { kEnableNotificationsKey.set(store, enabled); }

bool KorvoSettings::onlyShow1To1Notifications(QSettings *store) { return kOnlyShow1To1NotificationsKey.get(store); }
void KorvoSettings::setOnlyShow1To1Notifications(QSettings *store, bool enabled) { kOnlyShow1To1NotificationsKey.set(store, enabled); }

bool KorvoSettings::showAnonymousNotifications(QSettings *store) { return kShowAnonymousNotificationsKey.get(store); }
void KorvoSettings::setShowAnonymousNotifications(QSettings *store, bool enabled) { kShowAnonymousNotificationsKey.set(store, enabled); }

bool KorvoSettings::presence(QSettings *store)
{
    if (!mainQueries().presenceAllowed())
        return false;
    return read(store, QStringLiteral("presence"), true).toBool();
}

void KorvoSettings::setPresence(QSettings *store, bool enabled)
{
    write(store, QStringLiteral("presence"), enabled);
}

bool KorvoSettings::messagesRightSide(QSettings *store) { return kMessagesRightSideKey.get(store); }
void KorvoSettings::setMessagesRightSide(QSettings *store, bool enabled) { kMessagesRightSideKey.set(store, enabled); }

bool KorvoSettings::linkPreviews(QSettings *store) { return kLinkPreviewsKey.get(store); }
void KorvoSettings::setLinkPreviews(QSettings *store, bool enabled) { kLinkPreviewsKey.set(store, enabled); }

bool KorvoSettings::botButtonFeatureEnabled(QSettings *store) { return kBotButtonFeatureEnabledKey.get(store); }
void KorvoSettings::setBotButtonFeatureEnabled(QSettings *store, bool enabled) { kBotButtonFeatureEnabledKey.set(store, enabled); }

bool KorvoSettings::autoMsgResendEnabled(QSettings *store) { return kAutoMsgResendEnabledKey.get(store); }
void KorvoSettings::setAutoMsgResendEnabled(QSettings *store, bool enabled) { kAutoMsgResendEnabledKey.set(store, enabled); }

int KorvoSettings::autoMsgResendPeriod(QSettings *store)
{
    const int fallback = KorvoStartValues::isProduction() ? 1440 : 20;
    return read(store, QStringLiteral("autoMsgResendPeriod"), fallback).toInt();
}

void KorvoSettings::setAutoMsgResendPeriod(QSettings *store, int minutes)
{
    write(store, QStringLiteral("autoMsgResendPeriod"), minutes);
}

bool KorvoSettings::isTranslationEnabled(QSettings *store) { return kIsTranslationEnabledKey.get(store); }
void KorvoSettings::setTranslationEnabled(QSettings *store, bool enabled) { kIsTranslationEnabledKey.set(store, enabled); }

QString KorvoSettings::messageTranslationLanguage(QSettings *store)
{
    return read(store, kMessageTranslationLanguage, QStringLiteral("en")).toString();
}

void KorvoSettings::setMessageTranslationLanguage(QSettings *store, const QString &language)
{
    if (!store)
        return;
    write(store, kMessageTranslationLanguage, language, Sync::No);
    if (KorvoSettings *main = instance())
        emit main->signalTranslationLanguageRequested(language);
    flush(store);
}

bool KorvoSettings::hdVideo(QSettings *store) { return kHdVideoKey.get(store); }
void KorvoSettings::setHdVideo(QSettings *store, bool enabled) { kHdVideoKey.set(store, enabled); }

bool KorvoSettings::forceTcpCalling(QSettings *store)
{
    return read(store, QStringLiteral("force_tcp_calling"), false).toBool();
}

void KorvoSettings::setForceTcpCalling(QSettings *store, bool enabled)
{
    if (!store)
        return;
    qDebug() << (enabled ? "TCP CALLING: enabled." : "TCP CALLING: disabled.");
    write(store, QStringLiteral("force_tcp_calling"), enabled);
}

bool KorvoSettings::locationDisplayMaps(QSettings *store) { return kLocationDisplayMapsKey.get(store); }
void KorvoSettings::setLocationDisplayMaps(QSettings *store, bool enabled) { kLocationDisplayMapsKey.set(store, enabled); }

int KorvoSettings::mapType(QSettings *store) { return kMapTypeKey.get(store); }
void KorvoSettings::setMapType(QSettings *store, int type) { kMapTypeKey.set(store, type); }

int KorvoSettings::mapZoomLevel(QSettings *store) { return kMapZoomLevelKey.get(store); }
void KorvoSettings::setMapZoomLevel(QSettings *store, int level) { kMapZoomLevelKey.set(store, level); }

QString KorvoSettings::downloadsFolder(QSettings *store)
{
    if (!store)
        return QString();
    StoreLock lock(store);
    QString folder = read(store, kDownloads, QString()).toString();
    if (folder.isEmpty()) {
        folder = platformDownloadFolder();
        write(store, kDownloads, folder);
    }
    return folder;
}

void KorvoSettings::setDownloadsFolder(QSettings *store, const QString &folder)
{
    write(store, kDownloads, folder);
}

QString KorvoSettings::regionDisplayName(QSettings *store)
{
    return read(store, QStringLiteral("regionDisplayName"), QString()).toString();
}

void KorvoSettings::setRegionDisplayName(QSettings *store, const QString &name)
{
    write(store, QStringLiteral("regionDisplayName"), name, Sync::No);
}

QString KorvoSettings::regionBaseUrl(QSettings *store)
{
    return read(store, kRegionBaseUrl, QString()).toString();
}

void KorvoSettings::setRegionBaseUrl(QSettings *store, const QString &url)
{
    write(store, kRegionBaseUrl, url, Sync::No);
}

bool KorvoSettings::certPinningEnabled(QSettings *store)
{
    if (KorvoStartValues::clientType() != KorvoStartValues::Enterprise)
        return false;
    return read(store, QStringLiteral("certPinningEnabled"), true).toBool();
}

void KorvoSettings::setCertPinningEnabled(QSettings *store, bool enabled)
{
    write(store, QStringLiteral("certPinningEnabled"), enabled);
}

bool KorvoSettings::cacheSettingsEnabled(QSettings *store)
{
    return read(store, QStringLiteral("cacheSettingsEnabled"), true).toBool();
}

bool KorvoSettings::developerLogging(QSettings *store)
{
    if (KorvoStartValues::isProduction())
        return false;
    return read(store, QStringLiteral("developerLogging"), false).toBool();
}

void KorvoSettings::setDeveloperLogging(QSettings *store, bool enabled)
{
    write(store, QStringLiteral("developerLogging"), enabled);
}

bool KorvoSettings::loggingEnabled(QSettings *store) { return kLoggingEnabledKey.get(store); }
void KorvoSettings::setLoggingEnabled(QSettings *store, bool enabled) { kLoggingEnabledKey.set(store, enabled); }

bool KorvoSettings::loggingExtendedEnabled(QSettings *store) { return kLoggingExtendedEnabledKey.get(store); }
void KorvoSettings::setLoggingExtendedEnabled(QSettings *store, bool enabled) { kLoggingExtendedEnabledKey.set(store, enabled); }

bool KorvoSettings::loggingEmulateProd(QSettings *store) { return kLoggingEmulateProdKey.get(store); }
void KorvoSettings::setLoggingEmulateProd(QSettings *store, bool enabled) { kLoggingEmulateProdKey.set(store, enabled); }

bool KorvoSettings::mlsLoggingEnabled(QSettings *store) { return kMlsLoggingEnabledKey.get(store); }
void KorvoSettings::setMlsLoggingEnabled(QSettings *store, bool enabled) { kMlsLoggingEnabledKey.set(store, enabled); }

bool KorvoSettings::switchboardDiagnostics(QSettings *store) { return kSwitchboardDiagnosticsKey.get(store); }
void KorvoSettings::setSwitchboardDiagnostics(QSettings *store, bool enabled) { kSwitchboardDiagnosticsKey.set(store, enabled); }

bool KorvoSettings::useOpenGLES(QSettings *store) { return kUseOpenGLESKey.get(store); }
void KorvoSettings::setUseOpenGLES(QSettings *store, bool enabled) { kUseOpenGLESKey.set(store, enabled); }

bool KorvoSettings::enableProxy(QSettings *store)
{
    return mainQueries().hasKoaVendor() && read(store, QStringLiteral("enableProxy"), false).toBool();
}

void KorvoSettings::setEnableProxy(QSettings *store, bool enabled)
{
    write(store, QStringLiteral("enableProxy"), enabled);
}

bool KorvoSettings::metricsEnabled(QSettings *store)
{
    if (KorvoStartValues::editionFlags() & KorvoStartValues::FlagOzk)
        return false;
    return read(store, kMetricsEnabled, true).toBool();
}

void KorvoSettings::setMetricsEnabled(QSettings *store, bool enabled)
{
    if (!store)
        return;
    const bool value = (KorvoStartValues::editionFlags() & KorvoStartValues::FlagOzk) ? false : enabled;
    StoreLock lock(store);
    if (value != read(store, kMetricsEnabled, false).toBool())
        qInfo().noquote() << QStringLiteral("CLIENT METRICS: Metrics reporting is %1 by the user")
                                 .arg(enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    write(store, kMetricsEnabled, value);
}

QString KorvoSettings::deviceMetricsId(QSettings *store)
{
    return read(store, QStringLiteral("deviceMetricsID"), QString()).toString();
}

void KorvoSettings::setDeviceMetricsId(QSettings *store, const QString &id)
{
    write(store, QStringLiteral("deviceMetricsID"), id, Sync::No);
}

QString KorvoSettings::userMetricsId(QSettings *store)
{
    return read(store, QStringLiteral("userMetricsID"), QString()).toString();
}

void KorvoSettings::setUserMetricsId(QSettings *store, const QString &id)
{
    write(store, QStringLiteral("userMetricsID"), id, Sync::No);
}

QString KorvoSettings::eventIds(QSettings *store)
{
    return read(store, QStringLiteral("eventIDs"), QString()).toString();
}

void KorvoSettings::setEventIds(QSettings *store, const QString &ids)
{
    write(store, QStringLiteral("eventIDs"), ids);
}

qint64 KorvoSettings::rrAppInitialStartTime(QSettings *store)
{
    return read(store, QStringLiteral("rrAppInitialStartTime"), qint64(-1)).toLongLong();
}

QStringList KorvoSettings::servers(QSettings *store)
{
    return read(store, QStringLiteral("servers"), QStringList()).toStringList();
}

bool KorvoSettings::setServers(QSettings *store, const QStringList &servers)
{
    if (!store || servers.isEmpty())
        return false;
    write(store, QStringLiteral("servers"), servers);
    return true;
}

QStringList KorvoSettings::vvServers(QSettings *store)
{
    return read(store, QStringLiteral("vvServers"), QStringList()).toStringList();
}

bool KorvoSettings::setVvServers(QSettings *store, const QStringList &servers)
{
    if (!store)
        return false;
    write(store, QStringLiteral("vvServers"), servers);
    return true;
}

// A new call moves to another proxy whenever there is one.
QString KorvoSettings::selectVoiceVideoServer(KorvoNetworkServers *store)
{
    if (!store)
        return QString();
    const QStringList available = vvServers(store);
    if (available.isEmpty()) {
        qInfo() << "NETWORK SERVER MODEL: Available Voice/Video proxy server list is empty.";
        store->selectedVoiceVideoServer.clear();
    } else if (available.size() == 1) {
        qInfo() << "NETWORK SERVER MODEL: Only ONE Voice/Video proxy server available.";
        store->selectedVoiceVideoServer = available.first();
    } else {
        QStringList candidates;
        for (const QString &server : available) {
            if (server != store->selectedVoiceVideoServer)
                candidates << server;
        }
        if (candidates.size() == 1)
            store->selectedVoiceVideoServer = candidates.first();
        else if (candidates.size() > 1)
            store->selectedVoiceVideoServer =
                candidates.at(randomIndex(int(candidates.size())));
    }
    return store->selectedVoiceVideoServer;
}

QStringList KorvoSettings::certs(QSettings *store)
{
    return read(store, QStringLiteral("certs"), QStringList()).toStringList();
}

bool KorvoSettings::setCerts(QSettings *store, const QStringList &certs)
{
    if (!store || certs.isEmpty())
        return false;
    write(store, QStringLiteral("certs"), certs);
    return true;
}

bool KorvoSettings::addCert(QSettings *store, const QString &cert)
{
    if (!store || cert.isEmpty())
        return false;
    QString pem = cert;
    if (!pem.contains(QLatin1String("-----BEGIN CERTIFICATE-----")))
        pem = QStringLiteral("-----BEGIN CERTIFICATE-----\n") + pem
            + QStringLiteral("\n-----END CERTIFICATE-----");
    else
        pem.replace(QLatin1String("\\n"), QLatin1String("\n"));
    const QSslCertificate parsed(pem.toUtf8(), QSsl::Pem);
    if (parsed.isNull() || parsed.isBlacklisted()) {
        qDebug() << "KORVO NETWORK SERVERS UPDATE: ADD SSL CERT - *** Invalid certificate used";
        return false;
    }
    StoreLock lock(store);
    QStringList list = certs(store);
    list << cert;
    write(store, QStringLiteral("certs"), list, Sync::No);
    return true;
}

qint64 KorvoSettings::lastModified(QSettings *store)
{
    return read(store, QStringLiteral("lastModified"), qint64(0)).toLongLong();
}

void KorvoSettings::setLastModified(QSettings *store, qint32 time)
{
    write(store, QStringLiteral("lastModified"), qint64(time));
}

QString KorvoSettings::lastSecurityGroupId(QSettings *store)
{
    return read(store, QStringLiteral("lastSecurityGroupId"), QString()).toString();
}

void KorvoSettings::setLastSecurityGroupId(QSettings *store, const QString &id)
{
    write(store, QStringLiteral("lastSecurityGroupId"), id);
}

bool KorvoSettings::randomizeDomains(QSettings *store) { return kRandomizeDomainsKey.get(store); }
void KorvoSettings::setRandomizeDomains(QSettings *store, bool enabled) { kRandomizeDomainsKey.set(store, enabled); }

bool KorvoSettings::forceKOA(QSettings *store) { return kForceKOAKey.get(store); }
void KorvoSettings::setForceKOA(QSettings *store, bool forced) { kForceKOAKey.set(store, forced); }

QString KorvoSettings::envKOARegions(QSettings *store)
{
    return read(store, QStringLiteral("envKOARegions"), QString()).toString();
}

void KorvoSettings::setEnvKOARegions(QSettings *store, const QString &regions)
{
    writeOnChange(store, QStringLiteral("envKOARegions"), regions, envKOARegions(store));
}

QString KorvoSettings::proxyConfigV1(QSettings *store)
{
    return KorvoSettingsSecrets::reveal(read(store, kProxyConfigV1, QString()).toString());
}

qint64 KorvoSettings::lastProxyModified(QSettings *store)
{
    return read(store, kLastProxyModified, qint64(0)).toLongLong();
}

void KorvoSettings::setLastProxyModified(QSettings *store, qint32 time)
{
    write(store, kLastProxyModified, qint64(time));
}

QString KorvoSettings::lastSetRegIP(QSettings *store)
{
    return read(store, QStringLiteral("lastSetRegIP"), QString()).toString();
}

void KorvoSettings::setLastSetRegIP(QSettings *store, const QString &ip)
{
    writeOnChange(store, QStringLiteral("lastSetRegIP"), ip, lastSetRegIP(store));
}

int KorvoSettings::lastKOAErrorCode(QSettings *store) { return kLastKOAErrorCodeKey.get(store); }
void KorvoSettings::setLastKOAErrorCode(QSettings *store, int code) { kLastKOAErrorCodeKey.set(store, code); }

qint64 KorvoSettings::hardExpiryTs(QSettings *store)
{
    return read(store, QStringLiteral("hardExpiryTs"), qint64(0)).toLongLong();
}

void KorvoSettings::setHardExpiryTs(QSettings *store, qint64 ts)
{
    writeOnChange(store, QStringLiteral("hardExpiryTs"), ts, hardExpiryTs(store));
}

QString KorvoSettings::regIP(QSettings *store, bool primary)
{
    return read(store, slotKey("regIP", primary), QString()).toString();
}

void KorvoSettings::setRegIP(QSettings *store, const QString &ip, bool primary)
{
    writeOnChange(store, slotKey("regIP", primary), ip, regIP(store, primary));
}

int KorvoSettings::regPort(QSettings *store, bool primary)
{
    return read(store, slotKey("regPort", primary), 0).toInt();
}

void KorvoSettings::setRegPort(QSettings *store, int port, bool primary)
{
    writeOnChange(store, slotKey("regPort", primary), port, regPort(store, primary));
}

qint64 KorvoSettings::regServerTTL(QSettings *store, bool primary)
{
    return read(store, slotKey("regServerTTL", primary), qint64(0)).toLongLong();
}

void KorvoSettings::setRegServerTTL(QSettings *store, qint64 ttl, bool primary)
{
    writeOnChange(store, slotKey("regServerTTL", primary), ttl, regServerTTL(store, primary));
}

qint64 KorvoSettings::maxUsageTime(QSettings *store, bool primary)
{
    return read(store, slotKey("maxUsageTime", primary), qint64(0)).toLongLong();
}

void KorvoSettings::setMaxUsageTime(QSettings *store, qint64 time, bool primary)
{
    writeOnChange(store, slotKey("maxUsageTime", primary), time, maxUsageTime(store, primary));
}

QString KorvoSettings::cloudToken(QSettings *store, bool primary)
{
    return KorvoSettingsSecrets::reveal(read(store, slotKey("cloudToken", primary), QString()).toString());
}

void KorvoSettings::setCloudToken(QSettings *store, const QString &token, bool primary)
{
    if (!store || token == cloudToken(store, primary))
        return;
    QString stored;
    if (!KorvoSettingsSecrets::tryProtect(token, &stored))
        return; // the token stays as it was rather than stored empty
    write(store, slotKey("cloudToken", primary), stored);
}

QString KorvoSettings::koaRegions(QSettings *store, bool primary)
{
    return read(store, slotKey("koaRegions", primary), QString()).toString();
}

void KorvoSettings::setKOARegions(QSettings *store, const QString &regions, bool primary)
{
    writeOnChange(store, slotKey("koaRegions", primary), regions, koaRegions(store, primary));
}

QString KorvoSettings::koaUUID(QSettings *store, bool primary)
{
    return read(store, slotKey("koaUUID", primary), QString()).toString();
}

void KorvoSettings::setKOAUUID(QSettings *store, const QString &uuid, bool primary)
{
    writeOnChange(store, slotKey("koaUUID", primary), uuid, koaUUID(store, primary));
}

QString KorvoSettings::baseUrl(QSettings *store)
{
    QString url;
    if (KorvoStartValues::clientType() == KorvoStartValues::Enterprise)
        url = read(store, QStringLiteral("baseURL"), QString()).toString();
    else
        url = mainQueries().transportBaseUrl();
    url.remove(kApiPath);
    url.remove(QStringLiteral(":443"));
    return url;
}

bool KorvoSettings::setBaseUrl(QSettings *store, const QString &url)
{
    if (!store || url.isEmpty())
        return false;
    write(store, QStringLiteral("baseURL"), url + kApiPath);
    return true;
}

// ---------------------------------------------------------------------------
// Main store life cycle

KorvoSettings *createSettingsStore()
{
    if (g_mainStore)
        return g_mainStore;
    auto *store = new KorvoSettings(KorvoSettingsStore::forName(QStringLiteral("settings"),
                                                                QStringLiteral("Tarnowell")));
    g_mainStore = store; // owned by the process until releaseSettingsStore()
    migrateSettings(store);
    return store;
}

void releaseSettingsStore()
{
    delete g_mainStore.data();
    g_mainStore.clear();
}

namespace {

// Rewrites a "regionBaseURL" that still names a retired gateway of the given
// environment to the current API host, keeping the path after it.
void migrateRegionEndpoint(KorvoSettings *store, int environment, const char *logLine)
{
    const QString gateway = KorvoServiceHosts::retiredGateway(environment);
    const QString current = KorvoServiceHosts::proApiHost(environment);
    QString url = KorvoSettings::regionBaseUrl(store);
    if (gateway.isEmpty() || !url.startsWith(gateway, Qt::CaseInsensitive))
        return;
    url.replace(0, gateway.size(), current);
    KorvoSettings::setRegionBaseUrl(store, url);
    qInfo() << logLine;
}

bool isHostedEdition()
{
    return KorvoStartValues::clientType() == KorvoStartValues::Standard
        && !(KorvoStartValues::editionFlags() & (KorvoStartValues::FlagGovCloud | KorvoStartValues::FlagOzk));
}

} // namespace

void migrateSettings(KorvoSettings *store)
{
    if (!store)
        return;
    const int target = KorvoSettings::kMigrationVersion;
    if (store->allKeys().isEmpty()) {
        qInfo() << "Settings store empty (fresh install); baselining migration version to" << target;
    } else {
        const int stored = KorvoSettings::settingsMigrationVersion(store);
        if (stored < target) {
            qInfo() << "Migrating settings from" << stored << "to" << target;
            const bool hosted = isHostedEdition();
            if (stored < 1 && hosted && isEnvironment(KorvoStartValues::Beta))
                migrateRegionEndpoint(store, KorvoStartValues::Beta,
                                      "migrateUvoKorvoBetaEndpoint: rewrote regionBaseURL to new Uvo beta endpoint");
            if (stored < 2 && hosted && isEnvironment(KorvoStartValues::Alpha))
                migrateRegionEndpoint(store, KorvoStartValues::Alpha,
                                      "migrateUvoKorvoAlphaEndpoint: rewrote regionBaseURL to new Uvo alpha endpoint");
            if (stored < 3 && hosted && isEnvironment(KorvoStartValues::Production))
                migrateRegionEndpoint(store, KorvoStartValues::Production,
                                      "migrateUvoKorvoProdEndpoint: rewrote regionBaseURL to new Uvo prod endpoint");
        }
    }
    KorvoSettings::setSettingsMigrationVersion(store, target);
    store->sync();
}

// ---------------------------------------------------------------------------
// Start-up reconciliation

void prepareStartupSettings(KorvoSettings *store)
{
    if (!store)
        return;
    write(store, QStringLiteral("changepwenabled"), true, Sync::No);
    const QString folder = platformDownloadFolder();
    if (KorvoSettings::downloadsFolder(store) != folder)
        KorvoSettings::setDownloadsFolder(store, folder);
}

void applyStartupSettings(KorvoSettings *store, bool appContextReady)
{
    if (!store)
        return;
    prepareStartupSettings(store);
    const KorvoSettingsQueries &policy = store->queries();
    if (QObject *notifier = policy.policyNotifier())
        QObject::connect(notifier, SIGNAL(signalAlwaysReauthenticateChanged()), store,
                         SLOT(alwaysReauthenticateChanged()), Qt::UniqueConnection);
    const bool reauth = policy.alwaysReauthenticate();
    const bool twoFactor = policy.enabled2FA();
    if (reauth || twoFactor) {
        KorvoSettings::setAutologin(store, false);
    } else if (appContextReady) {
        if (KorvoSettings::autologin(store))
            store->rememberedPassword = readRememberedPassword();
        else
            KorvoSettingsSecrets::clearRememberedPassword();
    }
    KorvoSettings::setRememberPassword(store, KorvoSettings::autologin(store));
    emit store->signalTranslationLanguageRequested(KorvoSettings::messageTranslationLanguage(store));
}

QString readRememberedPassword()
{
    return KorvoSettingsSecrets::readRememberedPassword();
}
