#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "Link.pb.h"

class MessageBody_Text;

// The record side of link previews: which images a received bundle gives each
// link, whether a downloaded object is the one referenced, and what a saved
// link keeps. Fetching pages, uploads and downloads belong to the link
// preview manager and the file transfer.
class LinkPreviewImages
{
public:
    struct Images
    {
        QByteArray image;
        QByteArray icon;
    };

    // Address to image bytes, in item order; the first item with an address wins.
    static QHash<QString, QByteArray> imageMap(const LinkImageData &bundle);
    // The image and icon of each link, in link order.
    static QVector<Images> attach(const google::protobuf::RepeatedPtrField<Link> &links,
                                  const LinkImageData &bundle);

    // Lower-case hex SHA-512 of an encrypted object.
    static QString objectHash(const QByteArray &object);
    // A received bundle's object against the hash its reference carries.
    static bool bundleMatches(const QByteArray &object, const QString &expectedHash);
    // A received text schedules the download only with guid and key.
    static bool hasDownloadableBundle(const MessageBody_Text &text);

    // The vault copy of a message's link.
    static Link savedLink(const Link &messageLink, const QString &senderIdHash,
                          quint64 sentSeconds, const QString &pinnedByIdHash, quint64 nowUtc,
                          const LinkImageMeta *images);
    // The stored images of a saved link: each pair only when present.
    static LinkImageDataItem savedLinkImages(const QString &imageUrl, const QByteArray &image,
                                             const QString &favIconUrl, const QByteArray &icon);
};
