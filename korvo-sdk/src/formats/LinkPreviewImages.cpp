#include "formats/LinkPreviewImages.h"

#include <QCryptographicHash>
#include <QDebug>

#include "MessageBody.pb.h"

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

QHash<QString, QByteArray> LinkPreviewImages::imageMap(const LinkImageData &bundle)
{
    QHash<QString, QByteArray> map;
    auto add = [&map](const std::string &address, const std::string &image) {
        const QString key = text(address);
        if (!key.isEmpty() && !map.contains(key))
            map.insert(key, bytes(image));
    };
    for (const LinkImageDataItem &item : bundle.dataitem()) {
        add(item.imageurl(), item.ogimage());
        add(item.faviconurl(), item.faviconimage());
    }
    return map;
}

QVector<LinkPreviewImages::Images> LinkPreviewImages::attach(
    const google::protobuf::RepeatedPtrField<Link> &links, const LinkImageData &bundle)
{
    const QHash<QString, QByteArray> map = imageMap(bundle);
    QVector<Images> result;
    result.reserve(links.size());
    for (const Link &link : links) {
        Images images;
        if (!link.imageurl().empty())
            images.image = map.value(text(link.imageurl()));
        if (!link.faviconurl().empty())
            images.icon = map.value(text(link.faviconurl()));
        result.append(images);
    }
    return result;
}

QString LinkPreviewImages::objectHash(const QByteArray &object)
{
    return QString::fromLatin1(QCryptographicHash::hash(object, QCryptographicHash::Sha512).toHex());
}

bool LinkPreviewImages::bundleMatches(const QByteArray &object, const QString &expectedHash)
{
    if (object.isEmpty()) {
        qWarning() << "RichHelper:  link images content is empty.";
        return false;
    }
    const QString computed = objectHash(object);
    if (computed != expectedHash) {
        qWarning().noquote() << "RichHelper: link images hash mismatch!  expected: " + expectedHash
                                    + " but calculated: " + computed;
        return false;
    }
    return true;
}

bool LinkPreviewImages::hasDownloadableBundle(const MessageBody_Text &text)
{
    return text.has_linkimagemeta() && text.linkimagemeta().has_guid()
        && text.linkimagemeta().has_key();
}

Link LinkPreviewImages::savedLink(const Link &messageLink, const QString &senderIdHash,
                                  quint64 sentSeconds, const QString &pinnedByIdHash,
                                  quint64 nowUtc, const LinkImageMeta *images)
{
    Link saved;
    if (!messageLink.url().empty())
        saved.set_url(messageLink.url());
    if (!messageLink.description().empty())
        saved.set_description(messageLink.description());
    if (!messageLink.pagetitle().empty())
        saved.set_pagetitle(messageLink.pagetitle());
    if (!messageLink.sitename().empty())
        saved.set_sitename(messageLink.sitename());
    if (!messageLink.imageurl().empty())
        saved.set_imageurl(messageLink.imageurl());
    if (!messageLink.faviconurl().empty())
        saved.set_faviconurl(messageLink.faviconurl());
    saved.set_originallysentbyuser(senderIdHash.toStdString());
    saved.set_originallysenttimestamp(sentSeconds);
    saved.set_pinnedbyuser(pinnedByIdHash.toStdString());
    saved.set_pinnedtimestamp(nowUtc);
    if (images)
        *saved.mutable_linkimagemeta() = *images;
    return saved;
}

LinkImageDataItem LinkPreviewImages::savedLinkImages(const QString &imageUrl,
                                                     const QByteArray &image,
                                                     const QString &favIconUrl,
                                                     const QByteArray &icon)
{
    LinkImageDataItem item;
    if (!image.isEmpty()) {
        item.set_imageurl(imageUrl.toStdString());
        item.set_ogimage(image.constData(), size_t(image.size()));
    }
    if (!icon.isEmpty()) {
        item.set_faviconurl(favIconUrl.toStdString());
        item.set_faviconimage(icon.constData(), size_t(icon.size()));
    }
    return item;
}
