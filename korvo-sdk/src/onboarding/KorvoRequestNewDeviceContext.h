#pragma once

#include "crypto/CryptoOwned.h"
#include "onboarding/DeviceSyncStats.h"
#include "transport/KorvoSocketRequestContext.h"

#include <QByteArray>
#include <QString>

#include <memory>

class DeviceBackup;

namespace KorvoCore {

class KorvoDeviceAuthContext;

// The new device's side of device linking: a web socket to the server's
// push-device endpoint that announces this device (its user hash, the
// provisioning transaction and its alternative public key) and receives what
// the existing device pushes: the verification answer, the encrypted root
// keys and the encrypted backup. The two authorization objects open them;
// whichever opened the keys also opens the backup.
//
// The flow reads the outcome after signalRequestCompleted: apiStatus and
// errorText, the root keys, usedAlternative, hasBackup, the backup and the
// restore statistics.
class KorvoRequestNewDeviceContext : public KorvoSocketRequestContext
{
    Q_OBJECT

public:
    static constexpr int type = 62;
    static constexpr int reconnectAttempts = 3;
    // The most one socket message may carry, and the most a received backup
    // may inflate to. A larger message or stream is refused before it is
    // kept in memory: the server relays what any device sends.
    static constexpr qint64 maxMessageBytes = 256LL * 1024 * 1024;
    static constexpr qint64 maxBackupBytes = 1024LL * 1024 * 1024;

    // primaryAuth, alternativeAuth: the flow's objects, not owned; they must
    // outlive the context.
    KorvoRequestNewDeviceContext(const QString &userName, quint64 transactionId, const QString &clientVersion,
                                 KorvoDeviceAuthContext *primaryAuth, KorvoDeviceAuthContext *alternativeAuth);
    ~KorvoRequestNewDeviceContext() override;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    void sendSessionRequest() override;
    void addSessionHeaders() override;
    bool checkSessionHeaders() override;

    // Handles one binary message from the server.
    void processSocketMessage(const QByteArray &bytes);

    // Hands the received root keys to the caller (who owns them); null when
    // none arrived.
    root_keys *takeRootKeys() { return rootKeys.release(); }
    // The received backup; null until one opened and parsed.
    const DeviceBackup *backupRecord() const { return backup.get(); }

    KorvoDeviceAuthContext *primaryAuth = nullptr;
    KorvoDeviceAuthContext *alternativeAuth = nullptr;
    QString userName;
    QString userHash;
    quint64 transactionId = 0;
    bool usedAlternative = false;
    CryptoOwned::RootKeys rootKeys;
    bool hasBackup = false;
    std::unique_ptr<DeviceBackup> backup;
    DeviceSyncStats restoreStats{DeviceSyncStats::Restore};
    // This context's limits (maxMessageBytes, maxBackupBytes).
    qint64 messageLimit = maxMessageBytes;
    qint64 backupLimit = maxBackupBytes;

signals:
    void signalPushDeviceSyncVerify(const QString &deviceSyncVerifyKey, const QString &error);
    void signalDeviceSyncStarted();
    void signalRequestCompleted(KorvoCore::KorvoRequestNewDeviceContext *context);

public slots:
    void slotReceivedMsg(const QByteArray &data) override;
    // A test entry: answers the verification as if an existing device had
    // sent a key of its own. Nothing in the program connects it.
    void slotPushDeviceSyncVerifyMock();

private:
    void receiveKeys(const QByteArray &ciphertext, const QByteArray &pubkey, bool hasMore);
    void receiveBackup(const QByteArray &ciphertext, const QByteArray &pubkey);
    void receiveVerify(const QByteArray &primaryDevicePubkey);
    QByteArray openBackup(const QByteArray &ciphertext, const QByteArray &pubkey);
    void afterKeys(bool hasMore);
    void keepWaiting();
    void fail(const char *text, const QString &logText = QString());
    QString deviceSha() const;
    bool finished() const;
};

} // namespace KorvoCore
