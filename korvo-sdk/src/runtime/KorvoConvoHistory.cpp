#include "runtime/KorvoConvoHistory.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include <QPointer>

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
        rows.append({message->msgId(), message->senderUserID, message->state, message->bodyText});
    return true;
}
