#pragma once

#include "messaging/KorvoConvoBackupResult.h"
#include "transport/KorvoRequestContext.h"

#include <QElapsedTimer>

#include <memory>

class DeviceLinkCipher;
class DeviceToDevice;

namespace KorvoCore {

// The device backup that a signed-in device sends to a newly linked one:
// contacts and conversations in one DeviceBackup, compressed and encrypted
// for the new device. The creator sends deviceToDevice() once it completes.
class KorvoDatabaseBackupContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int type = 42;

    // cipher: not owned, must live until the context completes;
    // peerPublicKey: the new device's link key.
    KorvoDatabaseBackupContext(KorvoSession *session, quint64 backupOption, DeviceLinkCipher *cipher,
                               const QByteArray &peerPublicKey);
    ~KorvoDatabaseBackupContext() override;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    const DeviceToDevice &deviceToDevice() const { return *m_message; }
    const KorvoConvoBackupResult &stats() const { return m_stats; }
    qint64 jobElapsedMs() const { return m_jobTimer.isValid() ? m_jobTimer.elapsed() : 0; }

signals:
    void signalRequestCompleted(KorvoCore::KorvoDatabaseBackupContext *context);

private:
    bool fail(const QString &text);

    QElapsedTimer m_jobTimer;
    quint64 m_backupOption;
    DeviceLinkCipher *m_cipher;
    QByteArray m_peerPublicKey;
    std::unique_ptr<DeviceToDevice> m_message;
    KorvoConvoBackupResult m_stats;
};

} // namespace KorvoCore
