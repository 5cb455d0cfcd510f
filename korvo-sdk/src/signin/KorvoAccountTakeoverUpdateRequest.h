#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Asks the server ("/atoUpdate.php", type 77, out of session) to generate an
// account-takeover code, to block adding a device, or to verify by e-mail.
// Signed in, it names the signed-in user and device; otherwise the user name
// and device identifier given.
class KorvoAccountTakeoverUpdateRequest : public KorvoRequestContext
{
    Q_OBJECT

public:
    enum Mode : int { GenerateCode = 0, BlockAddDevice = 1, VerifyByEmail = 2 };

    KorvoAccountTakeoverUpdateRequest(KorvoSession *session, int mode, const QString &userName = QString(),
                                      const QString &deviceId = QString());

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    int mode = GenerateCode;
    QString userName;
    QString deviceId;

signals:
    void signalRequestCompleted(KorvoCore::KorvoAccountTakeoverUpdateRequest *context);
};

} // namespace KorvoCore
