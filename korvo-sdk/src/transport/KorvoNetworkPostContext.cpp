#include "transport/KorvoNetworkPostContext.h"

#include "transport/KorvoHttpRequest.h"

#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace KorvoCore {

namespace {
constexpr int serverCheckFailed = -3;
}

KorvoNetworkPostContext::KorvoNetworkPostContext(const QString &url, qint64 requestId)
    : KorvoRequestContext(analyticsType, requestId, nullptr, 0)
    , targetUrl(url)
{
}

KorvoHttpRequest *KorvoNetworkPostContext::createRequest()
{
    auto *request = new KorvoHttpRequest(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    request->url = QUrl(targetUrl);
    return request;
}

bool KorvoNetworkPostContext::processResponse()
{
    bool ok = true;
    if (httpStatus != 200) {
        apiStatus = serverCheckFailed;
        errorText = QStringLiteral("Server check failed,  Host = ") + targetUrl + QStringLiteral(", HTTP Status = ")
                    + QString::number(httpStatus);
        qDebug().noquote() << typeName() + QStringLiteral(": ") + errorText;
        ok = false;
    }
    if (autoDelete) {
        deleteLater();
        return ok;
    }
    QPointer<KorvoNetworkPostContext> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            emit self->signalRequestCompleted(self);
    });
    return ok;
}

bool KorvoNetworkPostContext::handleNetworkError(bool)
{
    emit signalRequestCompleted(this);
    return true;
}

} // namespace KorvoCore
