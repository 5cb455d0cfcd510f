#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class ContactBackup;
class QSqlQuery;
struct UserColumnIndexes;

namespace KorvoCore {

class KorvoApp;
class KorvoUserEnvironment;
class KorvoUserSession;

// A user known to the account: a contact, the signed-in (self) user, a bot or
// a system user that lives only in memory. One row of Korvo_User, shared
// process-wide through the user list (keyed by userIDHash) and a map by clear
// server id hash. Identifiers are kept hashed for look-up and encrypted for
// display; the clear values are decrypted on first use. Changes are announced
// through the user list.
class KorvoUser : public KorvoDBObject
{
    Q_OBJECT

public:
    using AppSet = QHash<QString, KorvoApp *>;

    // Made by makeUser: takes over a stored user of the same hash, merges the
    // given values and offers itself to the caches (a transient user is not).
    KorvoUser(const KorvoUserSession *session, const QString &userIDHash, const QString &userAliasHash,
              const QByteArray &userIDSec, const QByteArray &userAlias, const QByteArray &userNameSec,
              const QByteArray &signingKey, const QByteArray &uspsSec, bool setTimeFound,
              bool deferSave, bool transient);
    // From the current row of a query; not cached.
    KorvoUser(const KorvoUserSession *session, const QSqlQuery &query, const UserColumnIndexes &columns);
    ~KorvoUser() override;

    // ---- process-wide rules (installed once by the runtime) ----
    static void setEnvironment(const KorvoUserEnvironment *environment);
    static const KorvoUserEnvironment &environment();

    // ---- caches ----
    static bool addToCache(KorvoUser *user, bool skip);
    static KorvoUser *cachedUser(const QString &userIDHash);
    static KorvoUser *userForServerIdHash(const QString &serverIdHash);
    static KorvoUser *cachedUserForServerIdHash(const QString &serverIdHash);
    static KorvoUser *cachedUserForUserId(const QString &text);
    static void allCachedUsers(QList<KorvoUser *> &users);
    static QList<KorvoUser *> blockedUsers();
    // Empties the caches; the users are retired through the reaper, since
    // messages and conversations may still hold them. The user list is
    // emptied in one step under its write lock, without removal signals.
    static void clearCache();
    static bool hasSystemUser(const QString &key);
    static KorvoUser *systemUser(const QString &key);
    static void registerSystemUser(const QString &key, KorvoUser *user);
    static void reapSystemUsers();
    static KorvoUser *dataRetentionBot();
    // Forgets the data-retention bot (at logout or when the policy turns it
    // off) and hands it to the reaper.
    static void clearDataRetentionBot();
    static int blockedUserCount();
    static int starredUserCount();

    // ---- apps ----
    void loadApps();
    void addApp(KorvoApp *app, bool save);
    KorvoApp *appForIdHash(const QString &appIDHash, bool load);
    QString primaryAppIdHash();
    QStringList getAppIDHashList() const;
    QList<KorvoApp *> loadedApps() const { return apps; }
    void trackAppStatus(KorvoApp *app);
    bool takeAppChanges(AppSet &entered1, AppSet &returned1, AppSet &entered2);
    void markMissingApps(QStringList ids);
    AppSet appsWithStatus(int status) const;

    // ---- change notification ----
    void notifyChanged(bool alsoConvos);
    void saveAndRefresh(bool refreshContacts);
    void queueChangeCode(int code);
    int takeChangeCode();
    bool deleteUser();
    void dumpInfo();

    // ---- derived values ----
    QString displayName(bool allowUserId) const;
    QString fullName() const;
    QString compactName() const;
    QStringList mentionTokens() const;
    QStringList mentionNames() const;
    QString userIdDomain() const;
    static QString domainOf(const QString &text);
    bool isRecentlyFound() const;
    bool isRecentlyActive() const;
    QString homeDomain() const;
    bool isLocationShareActive() const;
    bool needsProfileRefresh() const;
    // The status refresh is due once `intervalSeconds` have passed since the
    // last one; `nowSeconds` -1 (no clock) makes nothing due.
    bool isStatusRefreshDue(qint64 nowSeconds, qint64 intervalSeconds) const
    {
        return nowSeconds - profileRefreshTime >= intervalSeconds;
    }
    bool isAccountType1() const { return accountType == 1; }
    bool isCrossBoundary() const { return (flags & 1) != 0; }
    bool inactive();
    bool isOtherNetwork() const;
    QString imageFileName() const;
    static QString groupByFour(const QString &text);
    int nameKind() const;
    static int classifyUserName(const QString &id);

    // ---- setters ----
    bool setFirstName(const QString &value);
    bool setLastName(const QString &value);
    bool setPhoneNumber(const QString &value);
    bool setCountryCode(const QString &value);
    bool setFederationDomain(const QString &value, bool save);
    bool setFederationSource(const QString &value, bool save);
    bool setAccountType(int value, bool save);
    bool setRoomVersion(qint64 value, bool save);
    bool setCrossBoundary(bool value, bool save);
    bool setNetworkFlag(int value, bool save);
    bool setBot(bool value, bool save);
    bool setNoDevices(bool value, bool save);
    bool setNotFederated(bool value, bool save);
    bool setSuspended(bool value, bool save);
    bool setInactive(bool value, bool save);
    void setBlocked(bool value);
    void setStarred(bool value);
    void setTimeFound();
    void touchLastActive();
    void setStatusValue(qint64 value);
    void setProfileRefreshTime(qint64 seconds);
    bool setLevelInfo(int level, bool announceConvos, bool deferSave);
    void setLocationShare(const QString &appID, const QString &msgID, quint64 editTime, qint64 expiration,
                          double latitude, double longitude);

    // The profile fields (names, phone, country code, stamp, bot flag) are
    // written from the task thread under this lock; readers on other threads
    // take a consistent copy through profileFields().
    struct ProfileFields
    {
        QString firstName;
        QString lastName;
        QString phoneNumber;
        QString countryCode;
        int profileTimeStamp = 0;
        bool isBot = false;
    };
    QRecursiveMutex &profileLock() const { return m_profileMutex; }
    ProfileFields profileFields() const;

    // ---- persistence ----
    bool save() override;
    void bindValues(QSqlQuery &query) const;
    static qint32 nextUserId();
    static int bulkInsert(const QList<KorvoUser *> &users, const KorvoUserSession *session);
    static int bulkUpdate(const QList<KorvoUser *> &users);
    void readRow(const QSqlQuery &query, const UserColumnIndexes &columns, bool reload);
    void buildRetrieveUserQuery();
    static int loadAllUsers(const KorvoUserSession *session, bool dump, qint64 *elapsedMs);
    QByteArray loadUserImage() const;
    bool updateImage(const QByteArray &encrypted);
    QImage profileImage() const;
    void setProfileImage(const QImage &image);
    bool clearProfileImage();
    static QString insertStatement();
    static QString updateStatement();

    struct ContactBackupResult
    {
        int success = 0;
        int version = -1;
        int count = 0;
        QString error;
    };
    static bool backupContacts(const KorvoUserSession *session, ContactBackup *backup, ContactBackupResult *result);
    static bool restoreContacts(const KorvoUserSession *session, const QByteArray &backupData,
                                ContactBackupResult *result);

    // ---- identity ----
    QString userId();
    QString serverIdHash();
    void ensureUserId();
    static QString secureAlias(const KorvoUserSession *session, const QString &alias);
    static KorvoUser *userForUserId(const QString &userId, const KorvoUserSession *session);
    static KorvoUser *userForIdHash(const QString &serverIdHash, const KorvoUserSession *session);
    static KorvoUser *userForAlias(const QString &alias, const KorvoUserSession *session);
    static KorvoUser *createUser(const QString &userId, const QString &serverIdHash, bool transient,
                                 const KorvoUserSession *session);

    struct ServerData
    {
        QString userIDHash;
        QString userAliasHash;
        QByteArray userIDSec;
        QByteArray userAlias;
        QByteArray userNameSec;
        QByteArray signingKey; // encrypted
        QByteArray uspsSec;
        bool starred = false;
        bool blocked = false;
        bool inactive = false;
        int verified = 0;
        bool merge = false;
        bool setTimeFound = false;
        bool applyVerification = false;
        QByteArray expectedKey; // clear
        QString customName;
        bool deferSave = false;
        bool transient = false;
    };
    static KorvoUser *makeUser(const KorvoUserSession *session, const ServerData &data);
    void applyServerFields(const QString &aliasHash, const QByteArray &alias, const QByteArray &nameSec,
                           const QByteArray &key, bool keyChanged, bool keepKey);
    bool updateAlias(const QString &alias, bool markBackup);
    QByteArray signingKey() const;
    void setSigningKey(const QByteArray &encrypted);
    void setUserSigningKey(const QByteArray &clear, bool save);
    void setNetworkId(const QString &value, bool save);
    static KorvoUser *selfUser(const KorvoUserSession *session);
    static KorvoUser *createSelfUser(const KorvoUserSession *session);
    static void getUserFingerprints(KorvoUser *user, QString *fingerprint, QString *readable);
    static KorvoUser *mlsServerUser(const KorvoUserSession *session);
    static KorvoUser *createBotUser(const QString &name, const QString &publicKeyHex,
                                    const QString &userName, bool transient,
                                    const KorvoUserSession *session);
    static KorvoUser *dataRetentionBotUser(const QString &name, const QString &keyHex,
                                           const QString &userName, const KorvoUserSession *session);
    void setVerified();
    void setUnverified();
    void markKeyChanged();
    void markVerificationRequested();
    void markVerified(bool markBackup);
    void setAllAppsVerified(bool value);
    static void clearAllVerification();
    bool isSelfUser() const;
    const KorvoUserSession *session() const { return m_session; }

    // ---- record ----
    QString userIdClear;
    QString userCustomName;
    QString userIDHash;
    QString serverIdHashClear;
    QString userAliasHash;
    QByteArray UserIDSec;
    QByteArray userAlias;
    QByteArray userNameSec;
    QByteArray userSigningKey;
    QByteArray signingKeyClear;
    QByteArray uspsSec;
    bool appsLoaded = false;
    int securityLevelId = 0;
    bool isSystemUser = false;
    // Read on any thread; written under the database mutex (setInactive).
    std::atomic<bool> isInactive{false};
    bool isNoDevices = false;
    bool isSuspended = false;
    bool isNotFederated = false;
    int userNameKind = -2;
    bool isStarred = false;
    bool isBlocked = false;
    qint64 timeFound = 0;
    qint64 timeLastActive = 0;
    qint64 statusValue = -1;
    int Verified = 0;
    bool useSecureMedia = false;
    int profileTimeStamp = 0;
    qint64 profileRefreshTime = 0;
    int networkFlag = 0;
    QString networkId;
    bool isBotLocal = false;
    bool isTransient = false;
    QString firstName;
    QString middleName;
    QString lastName;
    QString phoneNumber;
    QString countryCode;
    bool changedByServer = false;
    QString federationSource;
    QString federationDomain;
    int accountType = 0;
    qint64 roomVersion = 1;
    bool isBot = false;
    bool isActiveBot = false;
    bool imageChanged = false;
    int flags = 0;
    QString locationShareAppID;
    QString locationShareMsgID;
    quint64 locationShareEditTime = 0;
    qint64 locationShareExpiration = -1;
    double locationShareLatitude = 0;
    double locationShareLongitude = 0;
    bool hasMlsFingerprint = true;

private:
    void loadAppsIfNeeded();
    bool markChanged(bool changed, bool save);
    void announce();
    void markBackupNeeded() const;
    static bool insertRow(QSqlQuery &query, KorvoUser *user);

    const KorvoUserSession *m_session = nullptr;
    QList<KorvoApp *> apps;
    // Lock order: KorvoDBAdapter::dbMutex() before this one.
    mutable QRecursiveMutex m_trackerMutex;
    AppSet m_status0;
    AppSet m_status1;
    AppSet m_status2;
    AppSet m_entered1;
    AppSet m_returned1;
    AppSet m_entered2;
    QMutex m_changeCodesMutex;
    mutable QRecursiveMutex m_profileMutex;
    QList<int> m_changeCodes;
};

} // namespace KorvoCore
