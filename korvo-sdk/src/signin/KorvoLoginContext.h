#pragma once

#include "database/korvoDBEvent.h"
#include "transport/KorvoLoginFlow.h"
#include "transport/KorvoRequestContext.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace KorvoCore {


// The request that signs a user in ("/doLogin.php", type 4), re-establishes
// the server side of a session (relogin) or refreshes the account settings.
// Around the request it does the local work of a login: it finds a key that
// opens the account's database, creates the session and, when the entered
// password no longer opens the local data, runs a change-password
// registration first. The login receipt's settings are kept for the creator.
//
// The creator connects signalRequestCompleted and deletes the context; it is
// emitted exactly once per outcome.
class KorvoRegisterUserContext;
class KorvoRegistrationFacts;

class KorvoLoginContext : public KorvoRequestContext, public korvoDBEvent, public KorvoLoginFlow
{
    Q_OBJECT

public:
    enum Phase : int { PhaseFailed = 0, PhaseNotPrepared = 1, PhaseRegister = 2, PhaseRegistered = 3, PhaseReady = 4 };

    // Relogin and settings refresh with the existing session.
    explicit KorvoLoginContext(KorvoSession *session);
    // A user login; clears the pending actions of an earlier login.
    KorvoLoginContext(KorvoSession *session, const QString &userName, const QString &password,
                      const QString &oneTimePasscode, int protocolVersion);
    ~KorvoLoginContext() override;

    // The boot-time window: 2 s in production, 10 s elsewhere, both bounds in.
    static bool bootTimesMatch(qint64 bootTime, qint64 storedBootTime, bool production);

    // --- the task service's login path ---
    int loginKind() const override { return m_phase; }
    int prepareLogin() override { return prepareLoginRequest(); }
    void startChangePasswordRegistration() override;
    int prepareLoginRequest();

    // --- request context steps ---
    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    void dbEvent(bool started) override;

    // --- JSON readers: a missing key keeps the default (logged at debug) ---
    bool readJsonInt(int &out, const QJsonObject &object, const QString &key) const;
    bool readJsonLong(qint64 &out, const QJsonObject &object, const QString &key) const;
    bool readJsonBytes(QByteArray &out, const QJsonObject &object, const QString &key) const;
    bool readJsonString(QString &out, const QJsonObject &object, const QString &key) const;
    bool readJsonBool(bool &out, const QJsonObject &object, const QString &key) const;

    int phase() const { return m_phase; }
    bool isRelogin() const { return m_relogin; }
    bool bootMatch() const { return m_bootMatch; }
    void setBootTimeForTest(qint64 bootTime) { m_systemBootTime = bootTime; }

    // --- what the receipt carried ---
    bool updateAvailable = false;
    bool updateRequired = false;
    bool syncFlag = false;
    bool passwordChangedElsewhere = false;
    bool passwordFlag2 = false;
    bool networkFlag = false;
    bool cloudNetwork = false;
    QString networkName;
    QString message;
    QString permissions;
    QString switchboardServer;
    QString switchboardToken;
    int suspendFlag = 0;
    qint64 automaticEnvironment = 0;
    qint64 clientVersionCode = 0;
    qint64 networkVersion = 0;
    int registrationAttempts = -1;
    bool migrationNeeded = false;
    QString companyId;
    bool administrator = false;
    int userRefreshInterval = 1800;
    int fallbackKeyId = 0;
    int callApiVersion = 0;
    int fileApiVersion = 1;
    int mlsServiceStatus = 1;
    qint64 sessionExpiry = -1;
    int secondsToSessionExpiry = -1;
    bool mlsIdentityOnly = false;
    QString fileStoreBucket;
    QString fileStoreAccessKey;
    QString fileStoreAccessSecret;
    QString fileStoreUrl;
    QString fileStoreRegion;
    int fileStoreIsLocal = -1;
    QByteArray recoveryData;
    QByteArray passwordKeyRecoveryData;
    bool showRecoveryKey = false;
    qint64 networkConfigModified = -1;
    QString securityGroupId;
    bool networkInvitesAllowed = false;

    // Pending actions the receipt announced, for the creator to act on.
    bool pendingDeviceSync = false;
    bool acceptMessageBackup = false;
    QByteArray newDevicePublicKey;
    bool pendingAccountTakeover = false;
    QString accountTakeoverCode;
    bool accountTakeoverHidden = false;

    // What a change-password registration needs of the layers above, set by
    // the creator: the registration rules and product number, and this
    // device's description. Without facts no user name passes validation
    // and such a registration fails closed.
    const KorvoRegistrationFacts *registrationFacts = nullptr;
    QString deviceDescription;

    // The OIDC tokens of a single sign-on login, set by the creator.
    QString oidcAccessToken;
    QString oidcRefreshToken;
    QString oidcIdToken;
    // The login finishes a single sign-on migration.
    bool isMigration = false;

    // Whether the database key that opened the database came from this
    // attempt (and may be cached by the creator).
    bool keyOpenedDatabase() const { return m_keyOpenedDatabase; }

    // The end of the change-password registration: on success the new
    // password-key material (the sealed key file bytes) and the new device
    // salt; otherwise the registration's codes and attempts.
    void changePasswordRegistered(int registrationApiStatus, int registrationStatus, int attempts,
                                  const QByteArray &keyMaterial, const QByteArray &deviceSalt);

signals:
    void signalRequestCompleted(KorvoCore::KorvoLoginContext *context);
    void dbDownloadStarted(int value);
    // The login request is being built, once per context: the start-up's
    // pre-login time ends here.
    void loginRequestStarted();

public:
    QString oldPassword() const { return m_oldPassword; }
    QString password() const { return m_password; }
    QString userName() const { return m_userName; }
    QString oneTimePasscode() const { return m_oneTimePasscode; }
    QString deviceIdentifier() const { return m_deviceId; }

private:
    enum class KeyTry { Opened, NotOpened, Fatal };
    KeyTry tryKey(const QString &keyHex);
    bool tryDatabaseKeys(bool *fatal);
    void failPreparation(const QString &text, bool setStatus);
    KorvoHttpRequest *createLoginRequest(bool afterRegistration);
    KorvoHttpRequest *createRequestAfterRegistration();
    bool createLoginSession();
    void checkBootTime();
    void failLogin(int code, const QString &text);
    void complete();
    void closeDatabaseAfterFailure();
    void applyLoginSettings(const QJsonObject &receipt);
    void readPendingActions(const QJsonObject &receipt);
    void storeBootTime();
    bool resubmit();
    void onChangePasswordRegistered(KorvoRegisterUserContext *registration);
    void commitStagedFiles();
    void discardStagedFiles();

    int m_phase = PhaseNotPrepared;
    bool m_relogin = true;
    bool m_bootMatch = false;
    bool m_completed = false;
    bool m_requestStarted = false;
    bool m_keyOpenedDatabase = false;
    QString m_userName;
    QString m_password;
    QString m_oneTimePasscode;
    QString m_deviceId;
    int m_protocolVersion = 0;
    qint64 m_systemBootTime = 0;
    qint64 m_storedBootTime = 0;
    QString m_oldPassword;
    bool m_resetPassword = false;
    bool m_changePasswordLogin = false;
    QByteArray m_newKeyMaterial;
    QByteArray m_newDeviceSalt;
    bool m_filesStaged = false;
};

} // namespace KorvoCore
