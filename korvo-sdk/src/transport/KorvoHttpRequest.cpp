#include "transport/KorvoHttpRequest.h"

#include <QFile>
#include <QHttpPart>
#include <QNetworkRequest>

#include <memory>

namespace KorvoCore {

namespace {

QByteArray disposition(const QString &name)
{
    return "form-data; name=\"" + name.toLocal8Bit() + '"';
}

} // namespace

KorvoHttpRequest::KorvoHttpRequest(QHttpMultiPart::ContentType contentType, int kind)
    : QHttpMultiPart(contentType)
    , kind(kind)
{
}

void KorvoHttpRequest::addTextPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition(name));
    part.setBody(value.toLocal8Bit());
    append(part);
}

void KorvoHttpRequest::addBytePart(const QString &name, const QByteArray &bytes)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   disposition(name) + "; filename=\"null\"");
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setRawHeader("Content-Transfer-Encoding", "binary");
    part.setBody(bytes);
    append(part);
}

bool KorvoHttpRequest::addFilePart(const QString &name, const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   disposition(name) + "; filename=\"filename\"");
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setRawHeader("Content-Transfer-Encoding", "binary");
    part.setBodyDevice(file.get());
    file.release()->setParent(this); // streamed while the form is sent, deleted with it
    append(part);
    return true;
}

} // namespace KorvoCore
