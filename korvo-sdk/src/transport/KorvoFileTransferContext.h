#pragma once

#include "transport/KorvoServerAPI.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace KorvoCore {

class KorvoHttpRequest;

// Builds the requests of file transfers through the messaging server's
// file proxy: each carries the application id in clear and an in-session
// encrypted descriptor naming the conversation or the file. The caller
// owns and posts what it gets; null means nothing may be sent.
class KorvoFileTransferContext : public KorvoServerAPI
{
public:
    explicit KorvoFileTransferContext(KorvoSession *session);

    KorvoHttpRequest *createHttpMultiPartByteDataUpload(const QByteArray &bytes, const QString &conversationId);
    KorvoHttpRequest *createHttpMultiPartFileDataUpload(const QString &filePath, const QString &conversationId);
    KorvoHttpRequest *createHttpMultiPartFileDataDownload(const QString &fileId, const QString &domain);

private:
    // The header fields plus `fields`, sealed in session; empty when the
    // sealing failed.
    QString descriptor(const QJsonObject &fields);
    // Null (and a warning naming `builder`) without a session.
    bool sessionPresent(const char *builder) const;
};

} // namespace KorvoCore
