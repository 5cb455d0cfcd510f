#pragma once

#include "transport/KorvoRequestContext.h"

#include <QVariantMap>

namespace KorvoCore {

// Sends the onboarding flows' provisioning fields ("/provisionUser.php",
// type 34, out of session) and returns the server's next step. A refusal
// sets the flag of its code and the code's message as the error text.
class KorvoProvisionUserContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    explicit KorvoProvisionUserContext(const QVariantMap &fields, int requestFlags = 0);

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;
    bool buildRequestJson(QJsonObject &json) override;

    // Set by the API status of a refusal: 29, 30, 6, 31 and 2 in this order.
    bool invalidBusinessDomain = false;
    bool wrongCellAuthCode = false;
    bool emailExists = false;
    bool invalidNetworkJoin = false;
    bool notAValidUser = false;

    QVariantMap fields;
    QVariantMap reply;
    int nextStep = -1;

signals:
    void signalRequestCompleted(KorvoCore::KorvoProvisionUserContext *context);

private:
    void setRefusalFlag(int code);
};

} // namespace KorvoCore
