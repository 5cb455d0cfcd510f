#pragma once

#include "database/KorvoDBObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

class QJsonArray;

namespace KorvoCore {

class KorvoMessageSession;

// One mention in a message's text: [start, stop) in UTF-16 code units.
struct KorvoMessageMention
{
    QPointer<KorvoDBObject> user; // the mentioned user, null for none
    qint32 start = -1;
    qint32 stop = -1;
    bool isSelf = false;
    bool mentionAll = false;
};

// A bot button of a text: kind is "url", "message", "location" or "dm".
struct KorvoMessageButton
{
    QString kind;
    QString text;
    QString value; // the URL or the message text
    qint32 locationType = 0;
    bool preferred = false;
    QString msgToDM;
    QString msgToSend;
    QString idHash;
    QString userAlias;
};

struct KorvoMessageTableItem
{
    QString firstColumnValue;
    QString secondColumnValue;
    QString response;
};

struct KorvoMessageTable
{
    QString name;
    QString firstColumnName;
    QString secondColumnName;
    QString actionColumnName;
    QList<KorvoMessageTableItem> items;
};

// A link preview of a text. The trailing values belong to the preview
// download and stay empty when a body is decoded.
struct KorvoLinkInfo
{
    QString url;
    QString siteName;
    QString pageTitle;
    QString description;
    QString imageUrl;
    QString favIconUrl;
    QByteArray image;
    QByteArray favIcon;
    QString imageGuid;
    QString imageDomain;
    QDateTime imageTime;
    QString favIconGuid;
    QString favIconDomain;
    QDateTime favIconTime;
};

// The values taken from a message's body for display. The body decoding
// fills it; the record keeps its mentions and the two flags the message row
// stores as its "mention" column.
class KorvoMessageFieldRecord
{
public:
    // Appends one mention; sets the flags, never clears them.
    void addMention(const KorvoMessageMention &mention);
    // Adds the mentions a JSON array describes (objects with "userId",
    // "userHash", "mentionAll", "start", "stop"); elements whose range does
    // not lie inside text are skipped.
    void addMentionsFromJson(const QString &text, const QJsonArray &mentions,
                             const KorvoMessageSession *session);
    // Back to the empty state.
    void reset();
    // Before the content of an edit is applied: empties the strings, links,
    // buttons, table and cuts and clears the four flags; keeps the mentions,
    // the markdown version and the link-image state.
    void clear();
    void addButton(const QString &kind, const QString &text, const QString &value, qint32 locationType,
                   bool preferred, const QString &msgToDM, const QString &msgToSend, const QString &idHash,
                   const QString &userAlias);
    void addTableItem(const QString &first, const QString &second, const QString &response);
    // Sets isEdit exactly when the id is not empty.
    void setEditedMessageId(const QString &id);
    void setLinkImageGuid(const QString &guid) { linkImageGuid = guid; }
    // Takes new previews while keeping the fetched image and icon bytes of
    // URLs that did not change.
    void mergeLinks(const QList<KorvoLinkInfo> &newLinks);

    // True when the message mentions the signed-in user or everyone.
    bool mentionsAnyone() const { return mentionsSelf || mentionsAll; }

    QList<KorvoMessageMention> mentions;
    bool mentionsSelf = false;
    bool mentionsAll = false;
    QString inReplyTo;
    QString editedMessageId;
    bool isEdit = false;
    bool isFileCaption = false;
    QString captionForMsgId;
    QList<KorvoLinkInfo> links;
    QList<KorvoMessageButton> buttons;
    KorvoMessageTable table;
    QList<QPair<quint64, quint64>> textCuts; // inclusive (start, end)
    quint64 markdownVersion = 1;
    qint32 linkImageState = 1;
    QString linkImageGuid;
    QByteArray linkImageKey;
    QString linkImageFileHash;
    QString linkImageDomain;
};

} // namespace KorvoCore
