#include "servers/KorvoServerCheckContext.h"

#include "transport/KorvoHttpRequest.h"

#include <QDebug>

using KorvoCore::KorvoHttpRequest;

KorvoServerCheckContext::KorvoServerCheckContext(const QString &checkedHost, const QStringList &pems)
    : KorvoRequestContext(serverCheckType, 0, nullptr, 0), host(checkedHost), certificates(pems)
{
    retriesLeft = checkRetries;
    loadPinnedCertificates(certificates);
}

KorvoServerCheckContext::~KorvoServerCheckContext() = default;

KorvoHttpRequest *KorvoServerCheckContext::createRequest()
{
    const QUrl url(host + QStringLiteral("/heartbeat.php"));
    if (host.isEmpty() || !url.isValid()) {
        qWarning().noquote() << typeName() + QStringLiteral(": Can't make request.");
        return nullptr;
    }
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::Get);
    request->url = url;
    httpRequest = request;
    return request;
}

bool KorvoServerCheckContext::processResponse()
{
    if (httpStatus == 200) {
        qDebug().noquote() << typeName() + QStringLiteral(": Server check successful, Host = ") + host;
        emit signalRequestCompleted(this);
        return true;
    }
    failWithStatus();
    emit signalRequestCompleted(this);
    return false;
}

bool KorvoServerCheckContext::handleNetworkError(bool noRetry)
{
    // The server answered with an error status: that is the check's answer,
    // not a network failure to retry.
    if (httpStatus > 0) {
        failWithStatus();
        emit signalRequestCompleted(this);
        return true;
    }
    if (!retryWithBackoff(noRetry))
        return false; // sent again
    emit signalRequestCompleted(this);
    return true;
}

void KorvoServerCheckContext::failWithStatus()
{
    apiStatus = failedStatus;
    errorText = QStringLiteral("Server check failed,  Host = ") + host + QStringLiteral(", HTTP Status = ")
                + QString::number(httpStatus);
    qDebug().noquote() << typeName() + QStringLiteral(": ") + errorText;
}
