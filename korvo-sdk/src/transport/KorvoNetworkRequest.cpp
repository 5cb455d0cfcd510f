#include "transport/KorvoNetworkRequest.h"

#include "process/KorvoBuildInfo.h"

namespace KorvoCore {

KorvoNetworkRequest::KorvoNetworkRequest(bool applyHeaderMap, bool setUserAgent,
                                         const QMap<QString, QString> &extraHeaders)
    : headers(extraHeaders)
{
    if (setUserAgent) {
        request.setRawHeader("User-Agent", userAgent().toLocal8Bit());
        if (applyHeaderMap) {
            for (auto it = headers.begin(); it != headers.end(); ++it)
                request.setRawHeader(it.key().toLocal8Bit(), it.value().toLocal8Bit());
        }
    }
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
}

QString KorvoNetworkRequest::userAgent()
{
    // The product's platform is Windows whatever this build runs on.
    return QStringLiteral("KorvoDesktop/") + KorvoBuildInfo::versionText() + QStringLiteral(" Windows");
}

} // namespace KorvoCore
