#include "dbservice/KorvoDatabaseBackupContext.h"

#include "dbservice/KorvoDatabaseContextHost.h"
#include "formats/DeviceLinkMessages.h"

#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"
#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"

#include <QCoreApplication>
#include <QDebug>

namespace KorvoCore {

KorvoDatabaseBackupContext::KorvoDatabaseBackupContext(KorvoSession *session, quint64 backupOption,
                                                       DeviceLinkCipher *cipher, const QByteArray &peerPublicKey)
    : KorvoRequestContext(type, 0, session, 0)
    , m_backupOption(backupOption)
    , m_cipher(cipher)
    , m_peerPublicKey(peerPublicKey)
    , m_message(std::make_unique<DeviceToDevice>())
{
    isLocal = true;
}

KorvoDatabaseBackupContext::~KorvoDatabaseBackupContext() = default;

bool KorvoDatabaseBackupContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoDatabaseBackupContext::fail(const QString &text)
{
    result = -1;
    errorText = text;
    qCritical().noquote() << typeName() + text;
    emit signalRequestCompleted(this);
    return false;
}

bool KorvoDatabaseBackupContext::runLocalTask()
{
    m_stats.startTime = QDateTime::currentDateTime();
    m_stats.elapsed.start();
    m_jobTimer.start();
    const KorvoDatabaseContextHost &host = KorvoDatabaseContextHost::installed();
    const KorvoUserSession *userSession = host.userSession(session());

    ContactBackup contacts;
    if (!host.backupContacts(userSession, &contacts, m_stats))
        return fail(m_stats.error);
    ConvoBackup convos;
    if (!host.backupConvos(&convos, 1, m_backupOption != 0, m_stats))
        return fail(m_stats.error);
    const DeviceBackup backup =
        DeviceLinkMessages::deviceBackup(contacts, convos, host.clientVersionNumber());
    m_stats.platformText = QString::fromStdString(backup.platformname()) + QStringLiteral(", ")
                           + QString::fromStdString(backup.platformversion());
    m_stats.contentBytes = qint64(backup.ByteSizeLong());

    // Serialising, the one zlib stream and the encryption for the new device.
    QString error;
    if (!DeviceLinkMessages::backup(m_cipher, backup, m_peerPublicKey, m_message.get(), &error)) {
        if (error == QStringLiteral("Device backup encryption failed.")) {
            const QString text = QCoreApplication::translate("KorvoDatabaseBackupContext",
                                                             "Device backup encryption failed.");
            result = -1;
            errorText = text;
            qCritical().noquote() << typeName() + QStringLiteral(": Error - ") + text;
            emit signalRequestCompleted(this);
            return false;
        }
        return fail(QCoreApplication::translate("KorvoDatabaseBackupContext",
                                                "Device backup failed, could not serialize message."));
    }
    m_stats.blobSize = qint64(m_message->messagebackup().ciphertext().size());
    m_stats.creationMs = m_stats.elapsed.elapsed();
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
