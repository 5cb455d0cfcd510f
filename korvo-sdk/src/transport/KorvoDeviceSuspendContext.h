#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Asks the server to suspend one device of the account ("DEVICE SUSPEND",
// "/doSuspend.php", in session): another device, or this one. A status
// reply; a network failure completes it without a retry.
class KorvoDeviceSuspendContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int deviceSuspendType = 25;

    KorvoDeviceSuspendContext(KorvoSession *session, const QString &targetAppId);
    ~KorvoDeviceSuspendContext() override;

    // The app id of the device to suspend.
    QString targetAppId;

    // The outcome test of every request: no status and no failure of its own.
    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

signals:
    void signalRequestCompleted(KorvoCore::KorvoDeviceSuspendContext *context);
};

} // namespace KorvoCore
