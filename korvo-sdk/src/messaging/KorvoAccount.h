#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class QImage;
class QSqlQuery;

namespace KorvoCore {

class KorvoPasswordRequest;
class KorvoPasswordRequests;

// The signed-in account of this device: the one row (_id 1) of Korvo_Account
// and the object that holds it in memory. Key material is kept as opaque
// bytes; its producers and readers are the session and key code. The three
// message sequence numbers are written by their own single-column updates,
// never by save(), so a concurrent save cannot move them back.
//
// The sequence numbers are read by the switchboard's thread while the
// message threads raise them: each is an atomic value, and the setters hold
// the account's sequence lock across their check, the new value and its
// column update, so two raises can neither move a number back nor store
// them in the wrong order. Lock order: the sequence lock before the
// database's; never call the setters while holding the database lock.
class KorvoAccount : public KorvoDBObject
{
    Q_OBJECT

public:
    // A new account from registration; dirty until saved.
    KorvoAccount(const QByteArray &userName, const QByteArray &appID, const QByteArray &refreshKey,
                 const QByteArray &rootKeys, const QByteArray &ePrivateKey, qint32 lastAPID,
                 const QByteArray &userSigningKey, qint32 accountType, QObject *parent = nullptr);
    // Loads the row with this _id (-1: the table's only row).
    KorvoAccount(qint32 id, QObject *parent);
    // Every field at its initial value, not stored.
    KorvoAccount();
    ~KorvoAccount() override;

    bool save() override;

    // status 1 when the table holds exactly the row with _id 1, else -201.
    static void validateAccountTable(int &status);

    void setNetworkAdminEmail(const QString &text);
    // The contact list changed since the last contact backup (never in
    // runtime mode 2).
    bool needsBackup() const;
    void setNeedsBackup(bool flag);

    const QImage *networkImage() const { return m_networkImage.get(); }
    void setNetworkImage(std::unique_ptr<QImage> image);

    // Message sequence numbers: they only move forward (see the .cpp). Safe
    // from any thread.
    bool setLastServerMSN(qint64 msn, bool force);
    bool setNextClientMSN(qint64 msn);
    bool setNextExpectedClientMSN(qint64 msn);

    // Compliance (data-retention) bot values of the network policy.
    bool setComplianceParameters(const QByteArray &name, const QByteArray &userName,
                                 const QByteArray &key);
    void disableDataRetention();
    void clearDataRetentionParameters();

    // The two requests of a password change; not owned, null: none.
    void setPasswordRequests(KorvoPasswordRequests *requests) { m_passwordRequests = requests; }
    // Re-registers the keys under the new password, then commits the change
    // on the server; the result arrives as signalChangePasswordCompleted.
    // The new device salt and database key file are written aside and put in
    // place only once the server accepted the change.
    void changePassword(const QString &oldPassword, const QString &newPassword);
    // Gives up session keys kept on disk by the old scheme.
    static void clearLegacyCachedKeys();

    static QString insertStatement();
    static QString updateStatement();
    void bindValues(QSqlQuery &query) const;

    // Fields, in the row's terms.
    QByteArray userName;
    QByteArray appID;
    QByteArray wsSeed;
    QByteArray refreshKey;
    QByteArray rootKeys;
    QByteArray ePrivateKey;
    bool ePrivateKeyMig = false;
    QByteArray defaultTTL;
    QByteArray sessionTimeout;
    qint64 highE = 0;
    qint64 lastAPID = 0;
    QString gcmID;
    QByteArray userSigningKey;
    QString ssoAccessToken;
    QString ssoRefreshToken;
    QByteArray mlsClientIdentity;
    QByteArray mlsClientSKey;
    QByteArray mlsUserSKey;
    QByteArray mlsBackupKey;
    QByteArray mlsDbKey;
    qint32 accountType = 1;
    QString serverUrl;
    QString serverId;
    QByteArray mlsIdentity;
    QByteArray mlsSecretKey;
    QByteArray edgeLocalConfig;
    QByteArray envJson;
    QByteArray complianceBotName;
    QByteArray complianceBotUname;
    QByteArray complianceBotKey;
    bool complianceBotEnabled = false;
    bool afEnable = true;
    qint32 afSpeed = 3;
    bool isNewUser = true;
    bool connectPopup = false;
    bool wasSynced = false;
    bool vibrateEnabled = true;
    bool migrationDoneV3 = true;
    qint32 bVersion = -1;
    qint32 lastLogoutTime = 0;
    qint32 lastScanTime = 0;
    std::atomic<qint64> lastServerMSN{0};
    std::atomic<qint64> nextClientMSN{0};
    std::atomic<qint64> nextExpectedClientMSN{0};
    qint64 bootTime = 0;
    qint32 lastEnterpriseDirectoryUpdate = 0;
    QString networkId;
    QString networkName;
    QString networkAdminEmail;
    qint32 networkVersion = -1;
    QString prevReadReceiptConfig;
    qint64 consentPopupUpdatedAt = 0;
    QJsonObject storedConsentPopupConfig;

signals:
    void signalChangePasswordCompleted(bool status, bool forceLogout, const QString &errorCode);

private:
    void load();
    void readRow(const QSqlQuery &query);
    bool saveAndLog(const char *what);
    void onPasswordRegistrationDone(KorvoPasswordRequest *request, const QString &oldPassword,
                                    const QString &newPassword);
    void onChangePasswordDone(KorvoPasswordRequest *request);

    KorvoPasswordRequests *m_passwordRequests = nullptr;

    QMutex m_sequenceLock; // the setters of the three sequence numbers
    std::unique_ptr<QImage> m_networkImage;
    bool m_needsBackup = false;
};

} // namespace KorvoCore
