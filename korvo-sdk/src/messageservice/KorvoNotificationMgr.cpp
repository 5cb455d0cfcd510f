#include "messageservice/KorvoNotificationMgr.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoNotifyList.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"

#include <QVariant>

namespace KorvoCore {

namespace {

const char kPendingProperty[] = "korvoNotificationPending";

QString convoKey(KorvoDBObject *convo)
{
    auto *typed = qobject_cast<KorvoConvo *>(convo);
    return typed ? typed->vGroupID : convo->objectName();
}

} // namespace

KorvoNotifyList *KorvoNotificationMgr::Lists::convoList() const
{
    return KorvoConvo::convoList();
}

KorvoNotifyList *KorvoNotificationMgr::Lists::messageList(KorvoDBObject *) const
{
    return nullptr;
}

KorvoNotificationMgr::KorvoNotificationMgr(const Lists *lists, QObject *parent)
    : QObject(parent)
    , m_lists(lists ? lists : &m_fallbackLists)
{
}

KorvoNotificationMgr::~KorvoNotificationMgr()
{
    disconnectConvoList();
}

bool KorvoNotificationMgr::notificationPending(const QObject *message)
{
    return message && message->property(kPendingProperty).toBool();
}

void KorvoNotificationMgr::setNotificationPending(QObject *message, bool pending)
{
    if (message)
        message->setProperty(kPendingProperty, pending);
}

void KorvoNotificationMgr::connectConvoList()
{
    m_convoList = m_lists->convoList();
    if (!m_convoList)
        return;
    // Direct: a queued watch would start after the first message of a new
    // conversation had already been announced, and a queued removal could
    // read a conversation already freed.
    connect(m_convoList, &KorvoNotifyList::addedItem, this, &KorvoNotificationMgr::slotConvoAdded,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(m_convoList, &KorvoNotifyList::deletedItem, this, &KorvoNotificationMgr::slotConvoDeleted,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    QList<KorvoNotifyList::Item> convos;
    m_convoList->getAllItems(convos, false);
    m_convoList->unlockList();
    for (const KorvoNotifyList::Item &convo : std::as_const(convos)) {
        if (convo)
            watch(convo);
    }
}

void KorvoNotificationMgr::disconnectConvoList()
{
    if (!m_convoList)
        return;
    disconnect(m_convoList, &KorvoNotifyList::addedItem, this, &KorvoNotificationMgr::slotConvoAdded);
    disconnect(m_convoList, &KorvoNotifyList::deletedItem, this, &KorvoNotificationMgr::slotConvoDeleted);
    QMutexLocker locker(&m_watchMutex);
    for (const QPointer<KorvoNotifyList> &list : std::as_const(m_watchedLists)) {
        if (list)
            disconnect(list, &KorvoNotifyList::addedItem, this, &KorvoNotificationMgr::slotHandleNotification);
    }
    m_convoList = nullptr;
    m_watchedLists.clear();
}

int KorvoNotificationMgr::watchedCount() const
{
    QMutexLocker locker(&m_watchMutex);
    return int(m_watchedLists.size());
}

void KorvoNotificationMgr::watch(KorvoDBObject *convo)
{
    KorvoNotifyList *list = m_lists->messageList(convo);
    if (!list)
        return;
    connect(list, &KorvoNotifyList::addedItem, this, &KorvoNotificationMgr::slotHandleNotification,
            Qt::UniqueConnection);
    QMutexLocker locker(&m_watchMutex);
    m_watchedLists.insert(convoKey(convo), list);
}

void KorvoNotificationMgr::slotConvoAdded(KorvoDBObject *item)
{
    if (item && !item->deleted)
        watch(item);
}

void KorvoNotificationMgr::slotConvoDeleted(KorvoDBObject *item)
{
    if (!item)
        return;
    if (KorvoNotifyList *list = m_lists->messageList(item))
        disconnect(list, &KorvoNotifyList::addedItem, this, &KorvoNotificationMgr::slotHandleNotification);
    QMutexLocker locker(&m_watchMutex);
    m_watchedLists.remove(convoKey(item));
}

void KorvoNotificationMgr::slotHandleNotification(KorvoDBObject *item)
{
    auto *message = qobject_cast<KorvoMessage *>(item);
    if (!message || !notificationPending(message))
        return;
    int msgClass = message->msgClass;
    if (msgClass == KorvoMessage::kUnknownClass)
        msgClass = KorvoMessage::msgClassForType(message->type);
    auto *inbox = qobject_cast<KorvoInbox *>(message);
    if (msgClass != 3 && inbox && msgClass != 5 && !message->isRead)
        emit pushNotification(inbox);
    setNotificationPending(message, false);
}

} // namespace KorvoCore
