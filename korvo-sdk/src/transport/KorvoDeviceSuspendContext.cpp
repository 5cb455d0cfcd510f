#include "transport/KorvoDeviceSuspendContext.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"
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
    return KorvoRequestForms::multipartInSession(*this, QStringLiteral("/doSuspend.php"));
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
    return KorvoRequestForms::completeOnError(*this);
}

} // namespace KorvoCore
