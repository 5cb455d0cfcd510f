#pragma once

#include "transport/KorvoRequestContext.h"

#include <QByteArray>
#include <QString>

namespace KorvoCore {

// The last step of a password change ("CHANGE PASSWORD", "/doChangePw.php",
// in session): the account's export key, sealed under the current password
// by the registration step, is sealed again under the new password and sent
// with the new password's checks. The whole reply is an API code: 0 success,
// 13 a wrong current password, 14 attempts exhausted. The passwords are
// overwritten when the context goes.
class KorvoChangePasswordContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int changePasswordType = 39;

    KorvoChangePasswordContext(KorvoSession *session, const QString &oldPassword, const QString &newPassword,
                               const QByteArray &wrappedKeyBlob, const QByteArray &maskHash);
    ~KorvoChangePasswordContext() override;

    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    // The export key of wrappedKeyBlob sealed under the new password; empty
    // when the current password does not open the blob.
    static QByteArray resealedKeyBlob(const QByteArray &wrappedKeyBlob, const QString &oldPassword,
                                      const QString &newPassword);

signals:
    void signalRequestCompleted(KorvoCore::KorvoChangePasswordContext *context);

private:
    QString m_oldPassword;
    QString m_newPassword;
    QByteArray m_wrappedKeyBlob;
    QByteArray m_maskHash;
};

} // namespace KorvoCore
