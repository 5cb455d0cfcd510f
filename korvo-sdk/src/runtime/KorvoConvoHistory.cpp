#include "runtime/KorvoConvoHistory.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include <QDebug>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace KorvoCore;

namespace {

void cacheEveryPage(KorvoConvo *convo)
{
    while (!convo->allOlderMessagesCached()) {
        const int before = convo->messageList.count();
        convo->cacheMessages(0, KorvoConvo::messagePageSize);
        // A page that adds nothing would be asked for again forever.
        if (convo->messageList.count() == before)
            break;
    }
}

bool olderFirst(const KorvoMessage *a, const KorvoMessage *b)
{
    if (a->timestamp != b->timestamp)
        return a->timestamp < b->timestamp;
    if (a->usec != b->usec)
        return a->usec < b->usec;
    return a->id < b->id;
}

} // namespace

bool KorvoConvoHistory::read(const QString &vGroupID, int count, QList<Row> &rows)
{
    rows.clear();
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    cacheEveryPage(convo.data());
    QList<KorvoNotifyList::Item> items;
    convo->messageList.getAllItems(items, true);
    QList<KorvoMessage *> messages;
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *message = qobject_cast<KorvoMessage *>(item.data());
        if (KorvoConvo::isListedMessage(message) && !message->isHidden)
            messages.append(message);
    }
    std::sort(messages.begin(), messages.end(), olderFirst);
    if (count > 0 && messages.size() > count)
        messages = messages.mid(messages.size() - count);
    for (const KorvoMessage *message : std::as_const(messages))
        rows.append({message->msgId(), message->senderUserID, message->state, message->bodyText,
                     message->isContentEdited, message->editTimestamp});
    return true;
}

bool KorvoConvoHistory::storedTypes(const QString &vGroupID, QMap<int, int> &counts)
{
    counts.clear();
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return false;
    const qint64 convoRow = convo->id;
    if (convoRow < 0)
        return true; // never saved: nothing stored
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("SELECT type, COUNT(*) FROM Korvo_Message WHERE convo = ? GROUP BY type"));
    query.addBindValue(convoRow);
    if (!query.exec()) {
        qWarning().noquote() << "CONVO HISTORY: stored rows could not be read:" << query.lastError().text();
        return false;
    }
    while (query.next())
        counts.insert(query.value(0).toInt(), query.value(1).toInt());
    return true;
}
