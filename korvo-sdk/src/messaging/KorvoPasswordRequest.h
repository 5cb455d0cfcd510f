#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace KorvoCore {

// One server request of a password change, as the account sees it: the
// request layer fills the results and emits signalRequestCompleted once.
// The account deletes it (deferred) after reading it.
class KorvoPasswordRequest : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    int apiStatus = -1;   // 0 success; 13 invalid credentials, 14 attempts exhausted, 17 key decryption
    int requestState = 0; // 1 completed
    QString errorText;

    // What the registration under the new password produced.
    QByteArray deviceSalt;
    QByteArray storageKeyBlob;
    QByteArray maskHash;
    QByteArray databaseKeyBlob;

    bool succeeded() const { return apiStatus == 0 && requestState == 1; }

signals:
    void signalRequestCompleted();
};

// Starts the two requests of a password change: the registration of the
// account's keys under the new password, then the change itself. Handed to
// the account by the runtime; without one a change fails as an internal
// failure.
class KorvoPasswordRequests
{
public:
    virtual ~KorvoPasswordRequests() = default;

    virtual KorvoPasswordRequest *submitRegistration(const QString &oldPassword,
                                                     const QString &newPassword) = 0;
    virtual KorvoPasswordRequest *submitChange(const QString &oldPassword, const QString &newPassword,
                                               const QByteArray &storageKeyBlob,
                                               const QByteArray &maskHash) = 0;
};

} // namespace KorvoCore
