#include "transport/UvoServiceRequestContext.h"

#include "transport/KorvoHttpRequest.h"

#include <QtDebug>

namespace KorvoCore {

namespace {
constexpr int serverCheckFailed = -3;
}

UvoServiceRequestContext::UvoServiceRequestContext(const QString &name, int type, qint64 requestId)
    : KorvoRequestContext(type, requestId, nullptr, 0)
    , httpKind(KorvoHttpRequest::SignedPost)
    , serviceName(name)
{
    retriesLeft = 3;
    useSystemCaCertificates = true;
    isServiceRequest = true;
}

KorvoHttpRequest *UvoServiceRequestContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, httpKind);
    request->url = url;
    if (headers)
        request->rawHeaders = *headers;
    request->body = body;
    return request;
}

QString UvoServiceRequestContext::failureText() const
{
    return QStringLiteral("Server check failed,  Host = ") + serviceName + QStringLiteral(", HTTP Status = ")
           + QString::number(httpStatus);
}

bool UvoServiceRequestContext::processResponse()
{
    bool ok = true;
    if (httpStatus != 200) {
        apiStatus = serverCheckFailed;
        errorText = failureText();
        qDebug().noquote() << typeName() + QStringLiteral(": ") + errorText;
        ok = false;
    }
    emit signalRequestCompleted(this);
    return ok;
}

bool UvoServiceRequestContext::handleNetworkError(bool noRetry)
{
    const QString text = failureText();
    qDebug().noquote() << typeName() + QStringLiteral(": ") + text;
    const QString fullText = text + QString::fromUtf8(replyBody);
    // The service answered (403, 500, ...): asking again gets the same answer.
    const bool answered = httpStatus != 0;
    if (retryWithBackoff(noRetry || answered)) {
        apiStatus = serverCheckFailed;
        errorText = fullText;
        qWarning().noquote() << QStringLiteral("Request failed for ") + typeName()
                                    + QStringLiteral(" : Http Status Code: ") + QString::number(httpStatus);
        emit signalRequestCompleted(this);
    }
    return false;
}

} // namespace KorvoCore
