#include "transport/KorvoTerminateAccountContext.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"

#include <QDebug>

namespace KorvoCore {

KorvoTerminateAccountContext::KorvoTerminateAccountContext(KorvoSession *session)
    : KorvoRequestContext(terminateAccountType, 0, session, 0)
{
}

KorvoTerminateAccountContext::~KorvoTerminateAccountContext() = default;

bool KorvoTerminateAccountContext::buildRequestJson(QJsonObject &json)
{
    json.insert(QStringLiteral("id_token"), idToken);
    json.insert(QStringLiteral("access_token"), accessToken);
    json.insert(QStringLiteral("refresh_token"), refreshToken);
    return true;
}

KorvoHttpRequest *KorvoTerminateAccountContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    httpRequest = request;
    if (!prepareRequestBody(true, false)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't make request.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/doKill.php")));
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoTerminateAccountContext::processResponse()
{
    // A longer body carries no status: the request passed.
    if (replyBody.size() <= 2) {
        apiStatus = shortBodyApiCode(replyBody);
        if (apiStatus != ApiSuccess) {
            errorText = KorvoStatusTexts::lookup(apiStatus);
            qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        }
    }
    emit signalRequestCompleted(this);
    return succeeded();
}

bool KorvoTerminateAccountContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
