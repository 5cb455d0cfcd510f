#pragma once

#include "transport/KorvoServerAPI.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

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
    // The upload form up to its blob part: endpoint, app id and the sealed
    // descriptor; null when the session is gone or the descriptor cannot be sealed.
    std::unique_ptr<KorvoHttpRequest> uploadForm(const char *builder, const QString &conversationId);
};

} // namespace KorvoCore
