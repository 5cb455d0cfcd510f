#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Terminates the account of a guest who signed in with single sign-on
// ("TERMINATE ACCOUNT", "/doKill.php", in session), proving the sign-in with
// its three tokens. A status reply; a network failure completes it without a
// retry.
class KorvoTerminateAccountContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int terminateAccountType = 16;

    explicit KorvoTerminateAccountContext(KorvoSession *session);
    ~KorvoTerminateAccountContext() override;

    // The tokens of the single-sign-on sign-in; never logged.
    QString accessToken;
    QString refreshToken;
    QString idToken;

    // The outcome test of every request: no status and no failure of its own.
    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

signals:
    void signalRequestCompleted(KorvoCore::KorvoTerminateAccountContext *context);
};

} // namespace KorvoCore
