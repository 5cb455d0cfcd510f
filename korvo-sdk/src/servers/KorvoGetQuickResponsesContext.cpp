#include "servers/KorvoGetQuickResponsesContext.h"

#include "servers/KorvoNetworkRequestForm.h"

#include <QJsonArray>
#include <QJsonObject>

KorvoGetQuickResponsesContext::KorvoGetQuickResponsesContext(KorvoCore::KorvoSession *session)
    : KorvoRequestContext(getQuickResponsesType, 0, session, 0)
{
    retriesLeft = quickResponsesRetries;
}

KorvoGetQuickResponsesContext::~KorvoGetQuickResponsesContext() = default;

KorvoCore::KorvoHttpRequest *KorvoGetQuickResponsesContext::createRequest()
{
    return KorvoNetworkRequestForm::make(this, QStringLiteral("/getQuickResponses.php"));
}

bool KorvoGetQuickResponsesContext::processResponse()
{
    const bool ok = KorvoNetworkRequestForm::finishReply(this);
    emit signalRequestCompleted(this);
    return ok;
}

bool KorvoGetQuickResponsesContext::handleNetworkError(bool noRetry)
{
    if (!retryWithBackoff(noRetry))
        return false; // sent again
    emit signalRequestCompleted(this);
    return true;
}

bool KorvoGetQuickResponsesContext::processResultObject(const QJsonObject &object)
{
    const QJsonValue list = object.value(QStringLiteral("quickResponses"));
    if (!list.isArray())
        return true;
    for (const QJsonValue &entry : list.toArray()) {
        const QString text = entry.toString();
        if (!text.isEmpty())
            quickResponses << text;
    }
    return true;
}
