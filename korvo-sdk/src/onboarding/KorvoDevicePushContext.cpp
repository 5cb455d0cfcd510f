#include "onboarding/KorvoDevicePushContext.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"

#include <QDebug>

namespace KorvoCore {

KorvoDevicePushContext::KorvoDevicePushContext(int requestType, KorvoSession *session)
    : KorvoRequestContext(requestType, 0, session, 0)
{
    retriesLeft = pushRetries;
}

KorvoDevicePushContext::~KorvoDevicePushContext() = default;

KorvoHttpRequest *KorvoDevicePushContext::createRequest()
{
    auto request = std::make_unique<KorvoHttpRequest>(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    if (!session() || !prepareRequestBody(true, false)) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't make request.");
        m_bodyFailed = true;
        httpRequest = nullptr;
        return nullptr;
    }
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/pushNewDevice.php")));
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    httpRequest = request.release();
    return httpRequest;
}

bool KorvoDevicePushContext::processResponse()
{
    // The reply is the status as plain decimal text; anything else counts as 0.
    apiStatus = QString::fromLatin1(replyBody).trimmed().toInt();
    bool ok = true;
    if (apiStatus != ApiSuccess) {
        errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
        qWarning().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        ok = false;
    }
    emitCompletion();
    return ok;
}

bool KorvoDevicePushContext::handleNetworkError(bool noRetry)
{
    const bool gaveUp = retryWithBackoff(noRetry || m_bodyFailed);
    if (gaveUp)
        emitCompletion();
    return gaveUp;
}

} // namespace KorvoCore
