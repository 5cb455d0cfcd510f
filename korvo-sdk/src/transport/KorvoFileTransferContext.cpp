#include "transport/KorvoFileTransferContext.h"

#include "session/KorvoSessionState.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoServerEndpoints.h"

#include <QJsonDocument>
#include <QtDebug>

#include <memory>

namespace KorvoCore {

KorvoFileTransferContext::KorvoFileTransferContext(KorvoSession *session)
    : KorvoServerAPI(session)
{
}

bool KorvoFileTransferContext::sessionPresent(const char *builder) const
{
    if (m_session)
        return true;
    qWarning().noquote() << QStringLiteral("KorvoFileTransferContext::") + QLatin1String(builder)
                                + QStringLiteral(": No session available");
    return false;
}

QString KorvoFileTransferContext::descriptor(const QJsonObject &fields)
{
    QJsonObject object = getServerHeader();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        object.insert(it.key(), it.value());
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return json.isEmpty() ? QString() : encryptInSession(json, false);
}

std::unique_ptr<KorvoHttpRequest> KorvoFileTransferContext::uploadForm(const char *builder,
                                                                       const QString &conversationId)
{
    if (!sessionPresent(builder))
        return nullptr;
    QJsonObject fields;
    if (!conversationId.isEmpty())
        fields.insert(QStringLiteral("vGroupId"), conversationId);
    // A descriptor that could not be sealed would reach the server as an
    // upload nobody can place: nothing is built instead.
    const QString sealed = descriptor(fields);
    if (sealed.isEmpty()) {
        qWarning() << "KorvoFileTransferContext: the upload descriptor could not be encrypted";
        return nullptr;
    }
    auto request = std::make_unique<KorvoHttpRequest>(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostForm);
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/fileproxy/upload")));
    request->addTextPart(QStringLiteral("appId"), KorvoSessionState::activeAppId());
    request->addTextPart(QStringLiteral("encrypted"), sealed);
    return request;
}

KorvoHttpRequest *KorvoFileTransferContext::createHttpMultiPartByteDataUpload(const QByteArray &bytes,
                                                                              const QString &conversationId)
{
    std::unique_ptr<KorvoHttpRequest> request = uploadForm("createHttpMultiPartByteDataUpload", conversationId);
    if (!request)
        return nullptr;
    request->addBytePart(QStringLiteral("blob"), bytes);
    return request.release();
}

KorvoHttpRequest *KorvoFileTransferContext::createHttpMultiPartFileDataUpload(const QString &filePath,
                                                                              const QString &conversationId)
{
    std::unique_ptr<KorvoHttpRequest> request = uploadForm("createHttpMultiPartFileDataUpload", conversationId);
    // An upload without its file would store an empty attachment.
    if (!request || !request->addFilePart(QStringLiteral("blob"), filePath))
        return nullptr;
    return request.release();
}

KorvoHttpRequest *KorvoFileTransferContext::createHttpMultiPartFileDataDownload(const QString &fileId,
                                                                                const QString &domain)
{
    if (!sessionPresent("createHttpMultiPartFileDataDownload"))
        return nullptr;
    QJsonObject fields{{QStringLiteral("fileId"), fileId}};
    if (!domain.isEmpty())
        fields.insert(QStringLiteral("domain"), domain);
    const QString sealed = descriptor(fields);
    if (sealed.isEmpty()) {
        qWarning() << "KorvoFileTransferContext: the download descriptor could not be encrypted";
        return nullptr;
    }
    const QJsonObject body{{QStringLiteral("appId"), KorvoSessionState::activeAppId()},
                           {QStringLiteral("encrypted"), sealed}};
    auto request = std::make_unique<KorvoHttpRequest>(QHttpMultiPart::FormDataType, KorvoHttpRequest::PostJson);
    request->url = QUrl(KorvoServerEndpoints::endpoint(QStringLiteral("/fileproxy/download")));
    request->body = QJsonDocument(body).toJson(QJsonDocument::Indented);
    return request.release();
}

} // namespace KorvoCore
