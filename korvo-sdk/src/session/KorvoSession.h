#pragma once

#include "database/KorvoManager.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class CryptoInterfaceContext;
class CryptoInterfaceStorageKeys;

namespace KorvoCore {

class KorvoSessionAccount;
class KorvoSessionClock;
class KorvoSessionHooks;

// The signed-in session of one account. A login builds the crypto context
// from the account's storage keys and publishes it, with a fresh session key
// and the identity texts, as the process-wide active state
// (KorvoSessionState); the close takes all of it down again. Status codes:
// 1 success, -1 missing input, -7 storage keys unavailable or wrong password.
class KorvoSession : public QObject, public KorvoManager
{
    Q_OBJECT

public:
    // The value of the session time-out that marks cached session keys.
    static constexpr int cachedKeysTimeout = -1000000;
    static constexpr int defaultSessionTimeout = 3600;
    static constexpr int defaultMessageTtl = 86400;
    // How long a close waits for the services to leave the registry.
    static constexpr std::chrono::milliseconds closeWaitLimit{30000};

    // Logs in with the password (empty: with the cached session keys).
    KorvoSession(std::unique_ptr<KorvoSessionAccount> account, const QString &password,
                 const QString &deviceId, void *appContext, int clientVersion);
    // A session without login (mock mode): no crypto context.
    explicit KorvoSession(int clientVersion);
    ~KorvoSession() override;

    // --- Login ---
    int attemptLogin(KorvoSessionAccount *account, const QString &password, const QByteArray &blob,
                     const QString &deviceId, const QByteArray &deviceSalt, int clientVersion);
    // 1 when the password opens the storage-key file, else -7; touches no state.
    static int sessionUnlockWithPassword(const QString &password);
    static QByteArray readDeviceSaltFile();

    // --- Members ---
    QString identifier() const { return m_identifier; }
    bool isOffline() const { return m_offline; }
    int clientVersion() const { return m_clientVersion; }
    void *appContext() const { return m_appContext; }
    KorvoSessionAccount *account() const { return m_account.get(); }
    QObject *deviceManager() const { return m_deviceManager.get(); }
    QObject *contactManager() const { return m_contactManager.get(); }

    QString switchboardServer;
    QString switchboardToken;
    QString networkId() const;
    QString loginNetworkId() const { return m_loginNetworkId; }
    void setLoginNetworkId(const QString &id) { m_loginNetworkId = id; }
    int networkVersion() const { return m_networkVersion; }
    void setNetworkVersion(int version) { m_networkVersion = version; }

    // Seconds; kept sealed in the account. 3600 when unreadable, -1 while the
    // session's status is not success.
    int sessionTimeout();
    // The session's status after storing; -7, with nothing stored, when the
    // value cannot be sealed (no crypto context).
    int setSessionTimeout(int seconds);
    // The account's default message lifetime; 86400 when unreadable.
    int defaultTtl();

    // --- Services logged in with the session ---
    static void serviceLogin(const QString &name);
    static void serviceLogout(const QString &name);
    static int loggedInServiceCount();
    static QString dumpServices();

    // --- Correlation id of requests and the switchboard ---
    static QString correlationId();
    static void setCorrelationId(const QString &id);
    // A new one: the decimal text of a random unsigned 32-bit number.
    static QString newCorrelationId();

    // --- Set up by the runtime (not owned; null: fallbacks) ---
    static void setHooks(KorvoSessionHooks *hooks);
    static KorvoSessionHooks *hooks();
    static void setClock(KorvoSessionClock *clock);
    static KorvoSessionClock *clock();
    // The installation's device identifier, for the session key cache.
    static void setDeviceIdentifier(const QString &deviceId);
    static QString deviceIdentifier();

    // --- Close, detach, server time ---
    static bool closeActiveSession();
    // Changes how long a close waits for the services (closeWaitLimit by default).
    static void setCloseWaitLimit(std::chrono::milliseconds limit);
    static void detachActiveSession();
    static void startWithServerTime(KorvoSession *session, qint64 serverTime);

    // --- Session key cache and database key cache ---
    static QString cacheKeys(KorvoSession *session);
    static QByteArray retrieveCacheKeys(bool report);
    static void clearCacheKeys();
    static bool cacheDBKey(const QString &dbKey);
    static QString retrieveCachedDBKey();
    static bool cachedDBKeyExists();
    static void clearCachedDbKey();
    static QString storageKeyHex(bool report);
    static bool hasCachedSessionKeys();

    // --- Recovery from the secondary (on-disk) store ---
    static QByteArray retrieveCacheKeysFromLegacy(QString *failureText);
    static QString retrieveCacheKeysDBKeyFromLegacy();
    static void healSessionCacheKeysFromLegacy();

private:
    void loginWithAccount(std::unique_ptr<KorvoSessionAccount> account, const QString &password,
                          const QString &deviceId);
    void becomeActive(std::unique_ptr<KorvoSessionAccount> account);
    static bool waitForServices();

    QString m_identifier;
    QString m_loginNetworkId;
    int m_networkVersion = 0;
    int m_sessionTimeoutCache = 0;
    int m_defaultTtlCache = 0;
    std::unique_ptr<QObject> m_deviceManager;
    std::unique_ptr<QObject> m_contactManager;
    void *m_appContext = nullptr;
    bool m_offline = false;
    int m_clientVersion = 0;
    std::unique_ptr<KorvoSessionAccount> m_account;
};

// Builds the crypto context of an account from its storage keys. Writes the
// three identity texts (even when a later step fails); null with *error -1
// (missing input) or -7 (the context is incomplete).
std::unique_ptr<CryptoInterfaceContext>
initSessionWithStorageKeysInternal(KorvoSessionAccount *account, int clientVersion,
                                   const QString &deviceId, const QByteArray &deviceSalt,
                                   const CryptoInterfaceStorageKeys *keys, int *error,
                                   QString *userName, QString *appId, QString *userIdHash);

} // namespace KorvoCore
