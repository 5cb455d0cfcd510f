#include "transport/KorvoTerminateAccountContext.h"

#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestForms.h"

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
    return KorvoRequestForms::multipartInSession(*this, QStringLiteral("/doKill.php"));
}

bool KorvoTerminateAccountContext::processResponse()
{
    return KorvoRequestForms::statusReply(*this);
}

bool KorvoTerminateAccountContext::handleNetworkError(bool)
{
    return KorvoRequestForms::completeOnError(*this);
}

} // namespace KorvoCore
