#pragma once

#include <QMap>
#include <QNetworkRequest>
#include <QString>

namespace KorvoCore {

// The request every server request starts from: the client's User-Agent,
// optional extra headers and the HTTP attributes all requests share.
class KorvoNetworkRequest
{
public:
    KorvoNetworkRequest(bool applyHeaderMap, bool setUserAgent,
                        const QMap<QString, QString> &headers = {});
    virtual ~KorvoNetworkRequest() = default;

    static QString userAgent();

    QNetworkRequest request;
    QMap<QString, QString> headers;
};

} // namespace KorvoCore
