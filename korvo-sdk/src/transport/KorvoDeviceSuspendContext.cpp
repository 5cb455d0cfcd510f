#include "transport/KorvoDeviceSuspendContext.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoStatusTexts.h"

#include <QDebug>

namespace KorvoCore {

KorvoDeviceSuspendContext::KorvoDeviceSuspendContext(KorvoSession *session, const QString &appId)
    : KorvoRequestContext(deviceSuspendType, 0, session, 0), targetAppId(appId)
{
}

KorvoDeviceSuspendContext::~KorvoDeviceSuspendContext() = default;

bool KorvoDeviceSuspendContext::buildRequestJson(QJsonObject &json)
{
    json.insert(QStringLiteral("target_appid"), targetAppId);
    return true;
}

KorvoHttpRequest *KorvoDeviceSuspendContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    httpRequest = request;
    if (!prepareRequestBody(true, false)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't make request.");
        delete request;
        httpRequest = nullptr;
        return nullptr;
    }
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/doSuspend.php")));
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoDeviceSuspendContext::processResponse()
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

bool KorvoDeviceSuspendContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
