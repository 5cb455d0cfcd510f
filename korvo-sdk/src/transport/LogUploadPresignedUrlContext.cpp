#include "transport/LogUploadPresignedUrlContext.h"

#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/UvoCloudHosts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace KorvoCore {

LogUploadPresignedUrlContext::LogUploadPresignedUrlContext()
    : KorvoRequestContext(0, 0, nullptr, 0)
{
}

KorvoHttpRequest *LogUploadPresignedUrlContext::createRequest()
{
    if (KorvoStartValues::isProduction()) {
        qWarning().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Attempting to request presigned URL in production build");
        return nullptr;
    }
    requestUrl = UvoCloudHosts::current().logUploadOrigin + QStringLiteral("/api/RequestLogUpload?contentType=text/plain");
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostJson);
    request->url = QUrl(requestUrl);
    request->rawHeaders.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request->rawHeaders.insert(QStringLiteral("Accept"), QStringLiteral("application/json"));
    qInfo().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Requesting presigned URL from ") + requestUrl;
    return request;
}

bool LogUploadPresignedUrlContext::processResponse()
{
    readReplyBody();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(replyBody, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Failed to parse JSON response: ") + error.errorString();
        emit signalRequestCompleted(this);
        return false;
    }
    // The answer holds a URL that grants an upload: it stays out of the log.
    if (KorvoLog::extendedLogging())
        qDebug().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Received response from ") + requestUrl
                                  + QStringLiteral(":\n<redacted>");
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("UploadID")) && object.contains(QStringLiteral("UploadURL"))) {
        uploadId = object.value(QStringLiteral("UploadID")).toString();
        uploadUrl = object.value(QStringLiteral("UploadURL")).toString();
        qInfo().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Got presigned URL, uploadId: ") + uploadId;
    } else {
        qWarning().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Response missing UploadID or UploadURL");
        result = -1;
    }
    emit signalRequestCompleted(this);
    return true;
}

bool LogUploadPresignedUrlContext::handleNetworkError(bool noRetry)
{
    qWarning().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Request aborted, statusCode: ") + QString::number(httpStatus);
    if (httpStatus == 400 || httpStatus == 401 || httpStatus == 404 || httpStatus == 500) {
        qWarning().noquote() << QStringLiteral("LOG UPLOAD REQUEST: Failed with HTTP status: ") + QString::number(httpStatus);
        emit signalRequestCompleted(this);
        return true;
    }
    const bool finished = retryWithBackoff(noRetry);
    if (finished)
        emit signalRequestCompleted(this);
    return finished;
}

} // namespace KorvoCore
