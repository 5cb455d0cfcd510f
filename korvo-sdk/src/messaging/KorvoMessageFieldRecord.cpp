#include "messaging/KorvoMessageFieldRecord.h"

#include "messaging/KorvoMessageSession.h"

#include "database/KorvoDBCaches.h"
#include "database/KorvoNotifyList.h"
#include "formats/TextContent.h"

#include <QJsonArray>
#include <QJsonObject>

namespace KorvoCore {

namespace {

// The same range rule the message list applies to stored mentions.
bool rangeInside(const QString &text, qint32 start, qint32 stop)
{
    if (start < 0 || stop < 0)
        return false;
    TextContent::Mention range;
    range.start = quint64(start);
    range.end = quint64(stop);
    return !TextContent::listMentions(text, {range}).isEmpty();
}

} // namespace

void KorvoMessageFieldRecord::addMention(const KorvoMessageMention &mention)
{
    mentions.append(mention);
    if (mention.isSelf)
        mentionsSelf = true;
    if (mention.mentionAll)
        mentionsAll = true;
}

void KorvoMessageFieldRecord::addMentionsFromJson(const QString &text, const QJsonArray &array,
                                                  const KorvoMessageSession *session)
{
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        KorvoMessageMention mention;
        if (object.contains(QLatin1String("mentionAll")))
            mention.mentionAll = object.value(QLatin1String("mentionAll")).toBool();
        if (object.contains(QLatin1String("userId")) && session)
            mention.user = session->userForAlias(object.value(QLatin1String("userId")).toString());
        if (object.contains(QLatin1String("userHash"))) {
            mention.user =
                KorvoDBCaches::userList()->findItem(object.value(QLatin1String("userHash")).toString());
        }
        if (mention.user && session)
            mention.isSelf = mention.user == session->selfUser();
        if (object.contains(QLatin1String("start")) && object.contains(QLatin1String("stop"))) {
            mention.start = object.value(QLatin1String("start")).toInt(-1);
            mention.stop = object.value(QLatin1String("stop")).toInt(-1);
        }
        if (rangeInside(text, mention.start, mention.stop))
            addMention(mention);
    }
}

void KorvoMessageFieldRecord::reset()
{
    *this = KorvoMessageFieldRecord();
}

void KorvoMessageFieldRecord::clear()
{
    mentionsSelf = false;
    mentionsAll = false;
    inReplyTo.clear();
    editedMessageId.clear();
    isEdit = false;
    isFileCaption = false;
    captionForMsgId.clear();
    links.clear();
    buttons.clear();
    table = KorvoMessageTable();
    textCuts.clear();
    linkImageGuid.clear();
    linkImageKey.clear();
    linkImageFileHash.clear();
    linkImageDomain.clear();
}

void KorvoMessageFieldRecord::addButton(const QString &kind, const QString &text, const QString &value,
                                        qint32 locationType, bool preferred, const QString &msgToDM,
                                        const QString &msgToSend, const QString &idHash,
                                        const QString &userAlias)
{
    buttons.append(
        KorvoMessageButton{kind, text, value, locationType, preferred, msgToDM, msgToSend, idHash, userAlias});
}

void KorvoMessageFieldRecord::addTableItem(const QString &first, const QString &second, const QString &response)
{
    table.items.append(KorvoMessageTableItem{first, second, response});
}

void KorvoMessageFieldRecord::setEditedMessageId(const QString &id)
{
    editedMessageId = id;
    isEdit = !id.isEmpty();
}

void KorvoMessageFieldRecord::mergeLinks(const QList<KorvoLinkInfo> &newLinks)
{
    if (newLinks.isEmpty() || links.isEmpty()) {
        links = newLinks;
        return;
    }
    if (newLinks.size() != links.size())
        return;
    for (int i = 0; i < links.size(); ++i) {
        if (links.at(i).url != newLinks.at(i).url) {
            links = newLinks;
            return;
        }
        KorvoLinkInfo merged = newLinks.at(i);
        merged.image = links.at(i).image;
        merged.favIcon = links.at(i).favIcon;
        links[i] = merged;
    }
}

} // namespace KorvoCore
