#pragma once

#include "settings/KorvoSettingsQueries.h"
#include "settings/KorvoSettingsStore.h"

#include <QStringList>

class KorvoNetworkPolicy;
class KorvoNetworkServers;
class KorvoSessionCodec;
class KorvoSettingsRuntime;

// The main settings store ("settings"): session and sign-in state, user
// choices that are not preferences, logging and diagnostics switches, metrics
// identifiers, the region choice and the layout version.
//
// Keys are reached through static accessors whose first argument is the store
// they act on; the server-list and bootstrap stores use the same accessors for
// their keys. A null store makes a getter answer its default and a setter do
// nothing. Setters flush to storage unless marked "no sync"; "on change"
// setters write only when the value differs from the getter's reading.
//
// The layers above meet the store in two ways only. What it asks of them are
// the query interfaces KorvoNetworkPolicy, KorvoSessionCodec and
// KorvoSettingsRuntime, handed to the main store through its setters; the
// static accessors, whichever store they act on, ask the main store's
// interfaces (the fallbacks while there is no main store or no interface).
// What it tells them to do are its command signals, emitted by the main
// store; a command nobody has connected does nothing.
class KorvoSettings : public KorvoSettingsStore
{
    Q_OBJECT
public:
    static constexpr int kMigrationVersion = 3;

    explicit KorvoSettings(const Location &where, QObject *parent = nullptr);

    // The process-wide main store; null before createSettingsStore() and after
    // releaseSettingsStore().
    static KorvoSettings *instance();

    // The query interfaces of the layers above; not owned, kept alive by
    // whoever hands them in. Null returns to the fallbacks.
    void setNetworkPolicy(KorvoNetworkPolicy *policy) { m_queries.setNetworkPolicy(policy); }
    void setSessionCodec(KorvoSessionCodec *codec) { m_queries.setSessionCodec(codec); }
    void setRuntime(KorvoSettingsRuntime *runtime) { m_queries.setRuntime(runtime); }
    const KorvoSettingsQueries &queries() const { return m_queries; }
    // The main store's queries; only the fallbacks while there is none.
    static const KorvoSettingsQueries &mainQueries();
    // Emits signalClearRememberedCredentialsRequested through the main store.
    static void requestClearRememberedCredentials();

    // The password automatic login uses; filled at start-up, never persisted
    // by this store.
    QString rememberedPassword;

    // Removes every key, writes the current layout version and forgets the
    // remembered password.
    static void resetToMigrationBaseline(QSettings *store);
    static int settingsMigrationVersion(QSettings *store);
    static void setSettingsMigrationVersion(QSettings *store, int version); // no sync

    // Sign-in.
    static bool autologin(QSettings *store); // true whenever an SSO network is stored
    static void setAutologin(QSettings *store, bool enabled);
    static bool hasSsoNetworkId(QSettings *store);
    static QString ssoNetworkId(QSettings *store);
    static void setSsoNetworkId(QSettings *store, const QString &networkId);
    static bool rememberPassword(QSettings *store);
    static void setRememberPassword(QSettings *store, bool remember);
    static bool alwaysReauthDisplay(QSettings *store);
    static void setAlwaysReauthDisplay(QSettings *store, bool display);
    static int failedLoginAttempts(QSettings *store);
    static int incrementFailedLoginAttempts(QSettings *store);
    static void resetFailedLoginAttempts(QSettings *store);
    static int forceDeviceLockout(QSettings *store);
    static void setForceDeviceLockout(QSettings *store, int state);
    static bool firstLogin(QSettings *store);
    static void setFirstLogin(QSettings *store, bool first);
    static QString lastAttemptedUser(QSettings *store);
    static void setLastAttemptedUser(QSettings *store, const QString &user); // empty removes
    static QString lastSuccessfulUser(QSettings *store);
    static void setLastSuccessfulUser(QSettings *store, const QString &user);
    static int userVerificationFlow(QSettings *store);
    static void setUserVerificationFlow(QSettings *store, int flow);
    static QStringList recentForgotPasswordTransIds(QSettings *store);
    static void addRecentForgotPasswordTransId(QSettings *store, const QString &transId);
    static bool hasRecentForgotPasswordTransId(QSettings *store, const QString &transId);
    static bool isRecentForgotPasswordTransId(QSettings *store, const QString &transId)
    {
        return hasRecentForgotPasswordTransId(store, transId);
    }
    static bool deviceRestoreInProgress(QSettings *store);
    static void setDeviceRestoreInProgress(QSettings *store);   // no sync
    static void clearDeviceRestoreInProgress(QSettings *store); // no sync
    static bool nonSsoDeviceSyncPending(QSettings *store);
    static void setNonSsoDeviceSyncPending(QSettings *store);   // no sync
    static void clearNonSsoDeviceSyncPending(QSettings *store); // no sync
    static bool changePwEnabled(QSettings *store);

    // Messages, notifications and presence.
    static bool autoUnlockMessages(QSettings *store);
    static void setAutoUnlockMessages(QSettings *store, bool enabled);
    static bool enableNotifications(QSettings *store);
    static void setEnableNotifications(QSettings *store, bool enabled);
    static bool onlyShow1To1Notifications(QSettings *store);
    static void setOnlyShow1To1Notifications(QSettings *store, bool enabled);
    static bool showAnonymousNotifications(QSettings *store);
    static void setShowAnonymousNotifications(QSettings *store, bool enabled);
    static bool presence(QSettings *store); // false while the policy forbids presence
    static void setPresence(QSettings *store, bool enabled);
    static bool messagesRightSide(QSettings *store);
    static void setMessagesRightSide(QSettings *store, bool enabled);
    static bool linkPreviews(QSettings *store);
    static void setLinkPreviews(QSettings *store, bool enabled);
    static bool botButtonFeatureEnabled(QSettings *store);
    static void setBotButtonFeatureEnabled(QSettings *store, bool enabled); // no sync
    static bool autoMsgResendEnabled(QSettings *store);
    static void setAutoMsgResendEnabled(QSettings *store, bool enabled);
    static int autoMsgResendPeriod(QSettings *store); // minutes
    static void setAutoMsgResendPeriod(QSettings *store, int minutes);
    static bool isTranslationEnabled(QSettings *store);
    static void setTranslationEnabled(QSettings *store, bool enabled);
    static QString messageTranslationLanguage(QSettings *store);
    static void setMessageTranslationLanguage(QSettings *store, const QString &language);

    // Calls and maps.
    static bool hdVideo(QSettings *store);
    static void setHdVideo(QSettings *store, bool enabled);
    static bool forceTcpCalling(QSettings *store);
    static void setForceTcpCalling(QSettings *store, bool enabled);
    static bool locationDisplayMaps(QSettings *store);
    static void setLocationDisplayMaps(QSettings *store, bool enabled);
    static int mapType(QSettings *store);
    static void setMapType(QSettings *store, int type);
    static int mapZoomLevel(QSettings *store);
    static void setMapZoomLevel(QSettings *store, int level);
    static QString downloadsFolder(QSettings *store); // fills an empty key
    static void setDownloadsFolder(QSettings *store, const QString &folder);

    // Region.
    static QString regionDisplayName(QSettings *store);
    static void setRegionDisplayName(QSettings *store, const QString &name); // no sync
    static QString regionBaseUrl(QSettings *store);
    static QString regionBaseURL(QSettings *store) { return regionBaseUrl(store); }
    static void setRegionBaseUrl(QSettings *store, const QString &url); // no sync

    // Network, logging and diagnostics.
    static bool certPinningEnabled(QSettings *store); // enterprise only
    static void setCertPinningEnabled(QSettings *store, bool enabled);
    static bool cacheSettingsEnabled(QSettings *store);
    static bool developerLogging(QSettings *store); // never in production
    static void setDeveloperLogging(QSettings *store, bool enabled);
    static bool loggingEnabled(QSettings *store);
    static void setLoggingEnabled(QSettings *store, bool enabled);
    static bool loggingExtendedEnabled(QSettings *store);
    static void setLoggingExtendedEnabled(QSettings *store, bool enabled);
    static bool loggingEmulateProd(QSettings *store);
    static void setLoggingEmulateProd(QSettings *store, bool enabled);
    static bool mlsLoggingEnabled(QSettings *store);
    static void setMlsLoggingEnabled(QSettings *store, bool enabled);
    static bool switchboardDiagnostics(QSettings *store);
    static void setSwitchboardDiagnostics(QSettings *store, bool enabled);
    static bool useOpenGLES(QSettings *store);
    static void setUseOpenGLES(QSettings *store, bool enabled);
    static bool enableProxy(QSettings *store); // only with a KOA vendor
    static void setEnableProxy(QSettings *store, bool enabled);

    // Metrics.
    static bool metricsEnabled(QSettings *store);
    static void setMetricsEnabled(QSettings *store, bool enabled);
    static QString deviceMetricsId(QSettings *store);
    static void setDeviceMetricsId(QSettings *store, const QString &id); // no sync
    static QString userMetricsId(QSettings *store);
    static void setUserMetricsId(QSettings *store, const QString &id); // no sync
    static QString eventIds(QSettings *store);
    static void setEventIds(QSettings *store, const QString &ids);
    static qint64 rrAppInitialStartTime(QSettings *store);

    // Server-list store.
    static QStringList servers(QSettings *store);
    static bool setServers(QSettings *store, const QStringList &servers); // refuses an empty list
    static QStringList vvServers(QSettings *store);
    static bool setVvServers(QSettings *store, const QStringList &servers);
    static QString selectVoiceVideoServer(KorvoNetworkServers *store);
    static QStringList certs(QSettings *store);
    static bool setCerts(QSettings *store, const QStringList &certs); // refuses an empty list
    static bool addCert(QSettings *store, const QString &cert);
    static qint64 lastModified(QSettings *store);
    static void setLastModified(QSettings *store, qint32 time);
    static QString lastSecurityGroupId(QSettings *store);
    static void setLastSecurityGroupId(QSettings *store, const QString &id);
    static bool randomizeDomains(QSettings *store);
    static void setRandomizeDomains(QSettings *store, bool enabled);
    static bool forceKOA(QSettings *store);
    static void setForceKOA(QSettings *store, bool forced);
    static QString envKOARegions(QSettings *store);
    static void setEnvKOARegions(QSettings *store, const QString &regions); // on change
    static QString proxyConfigV1(QSettings *store);
    static qint64 lastProxyModified(QSettings *store);
    static void setLastProxyModified(QSettings *store, qint32 time);
    static QString lastSetRegIP(QSettings *store);
    static void setLastSetRegIP(QSettings *store, const QString &ip); // on change
    static int lastKOAErrorCode(QSettings *store);
    static void setLastKOAErrorCode(QSettings *store, int code);
    static qint64 hardExpiryTs(QSettings *store);
    static void setHardExpiryTs(QSettings *store, qint64 ts); // on change

    // The two KOA registration slots; `primary` picks the slot. On change.
    static QString regIP(QSettings *store, bool primary);
    static void setRegIP(QSettings *store, const QString &ip, bool primary);
    static int regPort(QSettings *store, bool primary);
    static void setRegPort(QSettings *store, int port, bool primary);
    static qint64 regServerTTL(QSettings *store, bool primary);
    static void setRegServerTTL(QSettings *store, qint64 ttl, bool primary);
    static qint64 maxUsageTime(QSettings *store, bool primary);
    static void setMaxUsageTime(QSettings *store, qint64 time, bool primary);
    static QString cloudToken(QSettings *store, bool primary);
    static void setCloudToken(QSettings *store, const QString &token, bool primary);
    static QString koaRegions(QSettings *store, bool primary);
    static void setKOARegions(QSettings *store, const QString &regions, bool primary);
    static QString koaUUID(QSettings *store, bool primary);
    static void setKOAUUID(QSettings *store, const QString &uuid, bool primary);

    // Bootstrap stores.
    static QString baseUrl(QSettings *store); // scheme and host only
    static bool setBaseUrl(QSettings *store, const QString &url);

signals:
    // ---- Commands to the layers above ------------------------------------
    // Message translation: translate into this language from now on.
    void signalTranslationLanguageRequested(const QString &language);
    // The session layer: forget the remembered credentials it holds.
    void signalClearRememberedCredentialsRequested();

private slots:
    // The policy's alwaysReauthenticate changed; connected by
    // applyStartupSettings() to the policy's change notifier.
    void alwaysReauthenticateChanged();

private:
    KorvoSettingsQueries m_queries;
};

// Main store life cycle.
KorvoSettings *createSettingsStore();
void releaseSettingsStore();
void migrateSettings(KorvoSettings *store);

// Start-up reconciliation of a few main-store keys, on the GUI thread.
void prepareStartupSettings(KorvoSettings *store);
void applyStartupSettings(KorvoSettings *store, bool appContextReady);

// The password automatic login uses, or empty.
QString readRememberedPassword();
inline QString legacyStoredCredential()
{
    return readRememberedPassword();
}

// Checks a KOA proxy configuration; every missing field is logged.
bool parseKOAProxyConfig(QSettings *store, const QString &configV1);
