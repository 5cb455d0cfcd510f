// Read marks, unread counts and the read-sync of the cached messages.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"

#include <QDebug>
#include <QMutexLocker>

namespace KorvoCore {

namespace {

qint64 viewClock()
{
    const qint64 seconds = KorvoConvo::environment().applicationSeconds();
    return seconds < 0 ? -1 : seconds;
}

QString shownKey(const QString &key)
{
    return KorvoConvo::environment().isProduction() ? key.left(10) : key;
}

QString senderServerHash(const KorvoMessage *message)
{
    auto *user = qobject_cast<KorvoUser *>(message->senderUser.data());
    return user ? user->serverIdHash() : QStringLiteral("0");
}

} // namespace

bool KorvoConvo::markAllRead()
{
    if (unreadMessages.load() == 0)
        return false;
    lastViewTimestamp = viewClock();
    lastReadTimestamp = lastInboxTimestamp.load();
    unreadMessages = 0;
    messageHooks().markMessagesRead(this, true);
    return true;
}

bool KorvoConvo::markReadUpTo(qint64 time)
{
    if (unreadMessages.load() == 0)
        return false;
    lastViewTimestamp = viewClock();
    qint64 current = lastReadTimestamp.load();
    while (time > current && !lastReadTimestamp.compare_exchange_weak(current, time)) {
    }
    messageHooks().markMessagesRead(this, true);
    return true;
}

bool KorvoConvo::setLastRead(qint64 viewTime, qint64 readTime)
{
    const qint64 mark = lastReadTimestamp.load();
    if (readTime > mark) {
        lastViewTimestamp = viewTime;
        lastReadTimestamp = readTime;
        unreadMessages = readTime < lastInboxTimestamp.load() ? KorvoDBBookkeeping::queryUnreadCount(id, readTime) : 0;
        messageHooks().markMessagesRead(this, false);
        return true;
    }
    if (readTime < mark)
        return false;
    // The same mark: the earliest view wins.
    const qint64 view = lastViewTimestamp.load();
    if (viewTime < view || view == 0) {
        lastViewTimestamp = viewTime;
        messageHooks().markMessagesRead(this, false);
        return true;
    }
    return viewTime == view;
}

bool KorvoConvo::countsForReadSync(const KorvoMessage *message) const
{
    if (!message->isInbox() || message->isRead)
        return false;
    const qint32 msgClass = message->msgClass == KorvoMessage::kUnknownClass
                                ? KorvoMessage::msgClassForType(message->type)
                                : message->msgClass;
    if (msgClass == 3 || msgClass == 5)
        return false;
    return lastReadTimestamp.load() >= qint64(message->timestamp) * 1000000 + message->usec;
}

void KorvoConvo::deviceSyncMarkMessages(KorvoConvo *convo, bool isLocal)
{
    if (!convo)
        return;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QList<KorvoMessage *> marked;
    for (const QString &key : convo->messageList.keys()) {
        const KorvoMessageList::Item entry = convo->messageList.getItem(key);
        if (!entry) {
            qWarning().noquote() << "deviceSyncMarkMessages: null QPointer for key:" << shownKey(key);
            continue;
        }
        QPointer<KorvoMessage> message = qobject_cast<KorvoMessage *>(entry.data());
        if (!message || message->deleted) {
            qWarning().noquote() << "deviceSyncMarkMessages: message deleted for key:" << shownKey(key);
            continue;
        }
        if (!convo->countsForReadSync(message))
            continue;
        qDebug().noquote().nospace() << "MESSAGE READ-SYNC: User Device Sync, marked is-read ("
                                     << message->timestamp << ", " << message->usec << ")";
        convo->lastReadSyncSender = senderServerHash(message);
        convo->lastReadSyncTtl = message->ttl;
        // Marked in memory only; the rows are written together below.
        const bool persistRow = message->persist;
        message->persist = false;
        message->markRead(qint32(convo->lastViewTimestamp.load()), true);
        message->persist = persistRow;
        marked.append(message);
        if (isLocal)
            convo->lowerUnread();
        messageHooks().countReadSyncMark(isLocal);
    }
    if (!marked.isEmpty()) {
        KorvoMessage::deltaUpdate(marked);
        convo->readStateChanged = true;
    }
    convo->dirty = true;
    convo->save();
    convo->emitChange(true);
}

qint32 KorvoConvo::totalUnreadMessages()
{
    KorvoConvoList *list = convoList();
    qint32 total = 0;
    for (const QString &key : list->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(list->findItem(key)))
            total += convo->unreadMessages.load();
    }
    return total;
}

void KorvoConvo::unreadTotalsByType(qint32 &rooms, qint32 &groups, qint32 &oneToOne)
{
    rooms = groups = oneToOne = 0;
    KorvoConvoList *list = convoList();
    for (const QString &key : list->keys()) {
        auto *convo = qobject_cast<KorvoConvo *>(list->findItem(key));
        if (!convo || !convo->isRoomStateReady())
            continue;
        const qint32 unread = convo->unreadMessages.load();
        if (convo->convoType == Room)
            rooms += unread;
        else if (convo->convoType == Group)
            groups += unread;
        else
            oneToOne += unread;
    }
}

qint32 KorvoConvo::mentionCounts(qint32 &selfCount, qint32 &allCount) const
{
    if (!selfUser)
        return selfCount + allCount;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const QString self = selfUser->userIDHash;
    for (const QString &key : messageList.keys()) {
        auto *message = qobject_cast<KorvoMessage *>(messageList.findItem(key));
        if (!message || message->isRead || message->senderUserID == self)
            continue;
        if (message->fieldRecord.mentionsSelf)
            ++selfCount;
        else if (message->fieldRecord.mentionsAll)
            ++allCount;
    }
    return selfCount + allCount;
}

bool KorvoConvo::markedAsUnreadFlag() const
{
    return !environment().isProduction() && markedAsUnread;
}

void KorvoConvo::copyTimestamps(const KorvoConvo *from)
{
    if (!from)
        return;
    lastTimestamp = from->lastTimestamp.load();
    lastSortingTimestamp = from->lastSortingTimestamp.load();
    lastInboxTimestamp = from->lastInboxTimestamp.load();
    lastReadTimestamp = from->lastReadTimestamp.load();
    lastViewTimestamp = from->lastViewTimestamp.load();
    lastRecoverTimestamp = from->lastRecoverTimestamp;
    lastStatusRefreshTime = from->lastStatusRefreshTime;
    if (from->isConvoFlagBit1() && !isConvoFlagBit1()) {
        changeConvoFlag(2u, true);
        dirty = true;
        save();
        emitChange();
    }
    const qint32 count = KorvoDBBookkeeping::queryUnreadCount(id, lastReadTimestamp.load());
    if (count != unreadMessages.load()) {
        unreadMessages = count;
        dirty = true;
        save();
    }
}

} // namespace KorvoCore
