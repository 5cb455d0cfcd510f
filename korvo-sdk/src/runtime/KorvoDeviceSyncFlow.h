#pragma once

#include "onboarding/DeviceSyncStats.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class DeviceBackup;
class DeviceToDevice;
class KorvoClientSDKAbstractUI;
class KorvoClientSdkPrivate;
struct BackupMetricsReport;
struct root_keys;

namespace KorvoCore {
class KorvoDatabaseBackupContext;
class KorvoDeviceAuthContext;
class KorvoPushDeviceSyncVerifyContext;
class KorvoPushNewDeviceContext;
class KorvoRequestContext;
class KorvoRequestNewDeviceContext;
class KorvoSession;
} // namespace KorvoCore

// Device linking, both sides. On the new device it shows a key (QR code or
// verification code), waits on the server's socket for the root keys and an
// optional backup of contacts and conversations, and hands them on. On the
// existing device it authorizes the new device's key, builds the backup when
// the user allows it and pushes keys and backup through the server. It lives
// in the runtime because it drives the user interface, the switchboard link
// and the database service.
class KorvoDeviceSyncFlow : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("crypto_ctx.h")
public:
    // What the flow asks of the rest of the program; each has a default that
    // goes to the runtime and the owner. Tests replace them.
    struct Services
    {
        std::function<KorvoCore::KorvoSession *()> session;
        std::function<QString()> selfUserId; // empty: nobody is signed in
        // Whether the signed-in account signs in with single sign-on: only
        // such an account sends its root keys to a new device.
        std::function<bool()> ssoAccount;
        std::function<bool(KorvoCore::KorvoRequestContext *)> submitRequest;
        std::function<bool(KorvoCore::KorvoRequestContext *)> databaseRequest;
        std::function<void()> switchboardDown;
        std::function<void()> resumeServices;
        std::function<void(const BackupMetricsReport &)> backupMetrics;
    };

    KorvoDeviceSyncFlow(KorvoClientSdkPrivate *owner, KorvoClientSDKAbstractUI *ui, QObject *parent = nullptr);
    ~KorvoDeviceSyncFlow() override;

    void setServices(const Services &services);

    // The window's signals drive the slots; without a window nothing is connected.
    void connectQml(QObject *window);

    void startDeviceSync(const QString &userName, quint64 transactionId, bool sso);
    void prepareDeviceAuth(bool announce);
    void reset();

    // The backup received from the existing device, kept for the restore; null when none.
    const DeviceBackup *pendingBackup() const;
    // Started by the owner when it begins restoring the received backup.
    QElapsedTimer &syncTimer() { return m_syncTimer; }
    KorvoCore::DeviceSyncStats &restoreStats() { return m_restoreStats; }
    const KorvoCore::DeviceSyncStats &backupStats() const { return m_backupStats; }
    void reportSyncCompleted();
    void reportSyncFailure(int errorCode, const QString &errorDomain);

    bool sso() const { return m_sso; }
    QString userName() const { return m_userName; }
    quint64 transactionId() const { return m_transactionId; }
    KorvoCore::KorvoDeviceAuthContext *primaryAuth() const { return m_primaryAuth; }
    KorvoCore::KorvoDeviceAuthContext *alternativeAuth() const { return m_alternativeAuth; }
    KorvoCore::KorvoRequestNewDeviceContext *pendingContext() const { return m_pendingContext; }

    // Existing device: serializes and pushes the keys message and, when
    // given, the backup message; releases the backup context in every case.
    void pushToNewDevice(const DeviceToDevice &deviceMessage, const DeviceToDevice *backupMessage,
                         KorvoCore::KorvoDatabaseBackupContext *backupContext);

signals:
    void signalDeviceAdd(const QString &devAuthKey, bool sso);
    void signalDeviceContinueRegistration(root_keys *rootKeys);
    void signalDeviceSyncExit();
    void signalDeviceSyncAbort(bool isCleanup);

public slots:
    void slotRequestDeviceInfo();
    void slotPushDeviceQRScan(const QString &pubKeyBytes, bool supportBackup);
    void slotPushDeviceVerify(const QString &newDeviceKey, bool supportBackup);
    void slotPushDeviceInfo(bool supportBackup);

private:
    void newDeviceInfoReceived(KorvoCore::KorvoRequestNewDeviceContext *context);
    void verifySent(KorvoCore::KorvoPushDeviceSyncVerifyContext *context, const QString &newDeviceKey,
                    bool supportBackup);
    void backupBuilt(KorvoCore::KorvoDatabaseBackupContext *context);
    void pushDone(KorvoCore::KorvoPushNewDeviceContext *context, KorvoCore::KorvoDatabaseBackupContext *backupContext,
                  bool withBackup);
    void destroyAuth();
    void clearPendingContext();
    bool prepareExistingDevice(QString *userId, const char *identityCode, const char *identityMessage,
                               const char *identityTitle);
    // The message box and the critical log line of one failure.
    void showError(const QString &code, const QString &message, const QString &title,
                   const QJsonObject &extra = QJsonObject());
    void analytics(const QString &event, const QJsonObject &segmentation);
    QString syncType() const { return m_sso ? QStringLiteral("sso") : QStringLiteral("non_sso"); }
    void sendBackupMetrics(const KorvoCore::KorvoDatabaseBackupContext *context, int result, int errorCode,
                           bool hasErrorCode, qint64 uploadMs);

    KorvoClientSdkPrivate *m_owner;
    QPointer<KorvoClientSDKAbstractUI> m_ui;
    Services m_services;
    bool m_sso = true;
    KorvoCore::KorvoDeviceAuthContext *m_primaryAuth = nullptr;     // owned
    KorvoCore::KorvoDeviceAuthContext *m_alternativeAuth = nullptr; // owned
    KorvoCore::KorvoRequestNewDeviceContext *m_pendingContext = nullptr; // owned, deleted later
    QString m_userName;
    quint64 m_transactionId = 0;
    KorvoCore::DeviceSyncStats m_backupStats{KorvoCore::DeviceSyncStats::Backup};
    KorvoCore::DeviceSyncStats m_restoreStats{KorvoCore::DeviceSyncStats::Restore};
    QElapsedTimer m_syncTimer;
    QElapsedTimer m_uploadTimer;
    // The keys message of the push that waits for its backup.
    std::unique_ptr<DeviceToDevice> m_deviceMessage;
};
