#include "signin/KorvoRegisterCheckGetSaltContext.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "onboarding/KorvoRegistrationCtx.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestTypes.h"
#include "transport/KorvoServerEndpoints.h"

namespace KorvoCore {

KorvoRegisterCheckGetSaltContext::KorvoRegisterCheckGetSaltContext(const QString &userName, const QString &password,
                                                                   const QString &deviceId)
    : KorvoRequestContext(KorvoRequestTypes::RegisterCheckGetSalt, 0, nullptr, 0)
    , m_userName(userName)
    , m_password(password)
    , m_deviceId(deviceId)
{
}

KorvoRegisterCheckGetSaltContext::~KorvoRegisterCheckGetSaltContext()
{
    m_password.fill(QLatin1Char('\0'));
}

void KorvoRegisterCheckGetSaltContext::dbEvent(bool started)
{
    reportDbEvent(started);
}

bool KorvoRegisterCheckGetSaltContext::validateInputs()
{
    if (!m_registration) {
        errorText = QStringLiteral("No registration context.");
        return false;
    }
    // The state answers 1 once set up and 0 once its keys are made; any
    // other value is a failure it recorded.
    const int status = m_registration->status();
    if (status != 0 && status != 1) {
        errorText = m_registration->statusText();
        return false;
    }
    return true;
}

bool KorvoRegisterCheckGetSaltContext::saltPreconditions()
{
    if (!validateInputs()) {
        result = -1;
        return false;
    }
    return true;
}

KorvoHttpRequest *KorvoRegisterCheckGetSaltContext::outOfSessionRequest(const QString &endpoint)
{
    if (!prepareRequestBody(false, false) || encryptedJson.isEmpty()) {
        qInfo().noquote() << typeName() + QStringLiteral(": Can't make request.");
        return nullptr;
    }
    url = QUrl(endpoint);
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

KorvoHttpRequest *KorvoRegisterCheckGetSaltContext::createSaltRequest()
{
    qInfo().noquote() << typeName() + QStringLiteral(": makeRequest: registerCheck Get SALT");
    return outOfSessionRequest(KorvoServerEndpoints::endpoint(QStringLiteral("/registerUserCheck.php")));
}

bool KorvoRegisterCheckGetSaltContext::processSaltResponse()
{
    bool ok = false;
    if (replyBody.size() > 2) {
        ok = processResponseJson();
    } else {
        apiStatus = shortBodyApiCode(replyBody);
        result = 1;
        // 6 ("already exists") is the answer for a known account: go on.
        if (apiStatus == 6)
            apiStatus = 0;
        if (apiStatus != 0) {
            errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
            qInfo().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        }
    }
    if (!ok && apiStatus == 0 && replyBody.size() > 2)
        apiStatus = ApiValidationError;
    qInfo().noquote() << QStringLiteral("RegisterCheckGetSalt: Request succeeded.");
    takeNextRequestType();
    emit signalRequestCompleted(this);
    return ok;
}

} // namespace KorvoCore
