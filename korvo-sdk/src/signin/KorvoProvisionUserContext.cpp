#include "signin/KorvoProvisionUserContext.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "process/KorvoLog.h"
#include "session/KorvoSessionCrypto.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"

#include <QJsonObject>

namespace KorvoCore {

namespace {
constexpr int kProvisionUser = 34;
}

KorvoProvisionUserContext::KorvoProvisionUserContext(const QVariantMap &fields, int requestFlags)
    : KorvoRequestContext(kProvisionUser, 0, nullptr, 0)
    , fields(fields)
{
    Q_UNUSED(requestFlags);
    elapsedTimer.start();
}

bool KorvoProvisionUserContext::buildRequestJson(QJsonObject &json)
{
    if (fields.isEmpty())
        return false;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        json.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return true;
}

KorvoHttpRequest *KorvoProvisionUserContext::createRequest()
{
    if (!prepareRequestBody(false, false) || encryptedJson.isEmpty()) {
        qInfo().noquote() << typeName() + QStringLiteral(": Can't make request.");
        return nullptr;
    }
    // The endpoint table answers the bot client's path for a bot build.
    url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/provisionUser.php")));
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, 0);
    request->url = url;
    request->addTextPart(QStringLiteral("json_secure"), encryptedJson);
    request->addTextPart(QStringLiteral("json_id"), jsonId);
    return request;
}

bool KorvoProvisionUserContext::processResponse()
{
    if (replyBody.isEmpty()) {
        qWarning().noquote() << typeName() + QStringLiteral(": response is empty!");
        return false;
    }
    int shortStatus = 0;
    reply = decryptProvisionData(replyBody, outOfSessionKey, shortStatus);
    if (replyBody.size() <= 2) {
        apiStatus = shortStatus;
    } else if (reply.isEmpty()) {
        apiStatus = ApiValidationError;
        result = -1;
    } else {
        apiStatus = reply.value(QStringLiteral("error"), 0).toInt();
    }
    if (apiStatus == 0 && result == 1) {
        qInfo().noquote() << typeName() + QStringLiteral(": Request succeeded.");
        bool ok = false;
        const int step = reply.value(QStringLiteral("next_step")).toInt(&ok);
        nextStep = ok && reply.contains(QStringLiteral("next_step")) ? step : -1;
        qInfo().noquote() << typeName() + QStringLiteral(": next_step = ") + QString::number(nextStep);
        emit signalRequestCompleted(this);
        return true;
    }
    if (apiStatus == 0) {
        errorText = KorvoAPICodeStrings::messageForCode(ApiValidationError);
        qWarning().noquote() << typeName() + QStringLiteral(": Request failed. Status Error = ") + errorText;
        emit signalRequestCompleted(this);
        return false;
    }
    setRefusalFlag(apiStatus);
    QString who = reply.value(QStringLiteral("email")).toString();
    if (who.isEmpty())
        who = reply.value(QStringLiteral("username")).toString();
    errorText = KorvoAPICodeStrings::messageForCode(apiStatus, who);
    qWarning().noquote() << typeName() + QStringLiteral(": Request failed. ApiStatus Error APIStatus = ")
                                + QString::number(apiStatus) + QStringLiteral(" Email: ")
                                + (KorvoLog::redactUserData() ? QStringLiteral("<redacted>") : errorText);
    emit signalRequestCompleted(this);
    return false;
}

bool KorvoProvisionUserContext::handleNetworkError(bool noRetry)
{
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

void KorvoProvisionUserContext::setRefusalFlag(int code)
{
    switch (code) {
    case 29: invalidBusinessDomain = true; break;
    case 30: wrongCellAuthCode = true; break;
    case 6: emailExists = true; break;
    case 31: invalidNetworkJoin = true; break;
    case 2: notAValidUser = true; break;
    default: break;
    }
}

} // namespace KorvoCore
