#pragma once

#include <QHttpMultiPart>
#include <QMap>
#include <QString>
#include <QUrl>

namespace KorvoCore {

// What a request context's createRequest builds: a multipart form with its
// target, an HTTP kind and, for the raw kinds, a body and extra headers.
class KorvoHttpRequest : public QHttpMultiPart
{
    Q_OBJECT

public:
    enum Kind : int {
        PostForm = 0,
        PostJson = 1,
        Get = 2,
        SignedPost = 3,
        SignedGet = 4,
        SignedPut = 5,
    };

    KorvoHttpRequest(QHttpMultiPart::ContentType contentType, int kind);

    QMap<QString, QString> rawHeaders;
    QUrl url;
    int kind = PostForm;
    QByteArray body;

    void addTextPart(const QString &name, const QString &value);
    void addBytePart(const QString &name, const QByteArray &bytes);
    // False (nothing appended) when the file cannot be opened: a form part
    // without its body would reach the server as an empty upload.
    bool addFilePart(const QString &name, const QString &path);
};

} // namespace KorvoCore
