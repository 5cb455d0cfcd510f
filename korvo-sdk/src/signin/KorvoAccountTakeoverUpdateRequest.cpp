#include "signin/KorvoAccountTakeoverUpdateRequest.h"

#include "crypto/CryptoInterfaceContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"

#include <QJsonObject>

namespace KorvoCore {

namespace {
constexpr int kAtoUpdate = 77;
}

KorvoAccountTakeoverUpdateRequest::KorvoAccountTakeoverUpdateRequest(KorvoSession *session, int mode,
                                                                     const QString &userName,
                                                                     const QString &deviceId)
    : KorvoRequestContext(kAtoUpdate, 0, session, 0)
    , mode(mode)
    , userName(userName)
    , deviceId(deviceId)
{
    elapsedTimer.start();
}

bool KorvoAccountTakeoverUpdateRequest::buildRequestJson(QJsonObject &json)
{
    if (m_session) {
        const QString self = KorvoSessionState::activeUserIdHash();
        if (self.isEmpty())
            return false;
        json.insert(QStringLiteral("uname"), self);
        const QString appId = KorvoSessionState::activeAppId();
        if (!appId.isEmpty())
            json.insert(QStringLiteral("appid"), appId);
        const auto context = KorvoSessionState::activeCryptoContext();
        if (context && context->devInfo && !context->devInfo->srvCommId.isEmpty())
            json.insert(QStringLiteral("devid1"), QString::fromLatin1(context->devInfo->srvCommId.toHex()));
    } else {
        json.insert(QStringLiteral("uname"), userName);
        json.insert(QStringLiteral("devid1"), deviceId);
    }
    json.insert(QStringLiteral("platform"), 4);
    json.insert(QStringLiteral("type"), QStringLiteral("Windows"));
    switch (mode) {
    case GenerateCode: json.insert(QStringLiteral("generate_code"), 1); break;
    case BlockAddDevice: json.insert(QStringLiteral("block_add_device"), 1); break;
    case VerifyByEmail: json.insert(QStringLiteral("verify_by_email"), 1); break;
    default: break;
    }
    return true;
}

KorvoHttpRequest *KorvoAccountTakeoverUpdateRequest::createRequest()
{
    if (!prepareRequestBody(false, false) || encryptedJson.isEmpty()) {
        qInfo().noquote() << typeName() + QStringLiteral(": Can't make request.");
        return nullptr;
    }
    url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/atoUpdate.php")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoAccountTakeoverUpdateRequest::processResponse()
{
    bool ok = false;
    if (replyBody.size() <= 2) {
        apiStatus = shortBodyApiCode(replyBody);
        ok = apiStatus == 0;
        if (!ok) {
            errorText = KorvoAPICodeStrings::messageForCode(apiStatus);
            qInfo().noquote() << typeName() + QStringLiteral(": Request failed. API Status = ") + errorText;
        }
    }
    // A longer body is no answer this request knows: a failure.
    emit signalRequestCompleted(this);
    return ok;
}

bool KorvoAccountTakeoverUpdateRequest::handleNetworkError(bool noRetry)
{
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

} // namespace KorvoCore
