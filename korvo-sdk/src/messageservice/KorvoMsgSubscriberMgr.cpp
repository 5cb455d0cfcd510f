#include "messageservice/KorvoMsgSubscriberMgr.h"

#include "messageservice/KorvoMsgSubscriber.h"

#include <QMutexLocker>

namespace KorvoCore {

namespace {

// Made before main, like the other process-wide registries.
KorvoMsgSubscriberMgr g_subscriberMgr;

} // namespace

KorvoMsgSubscriberMgr::~KorvoMsgSubscriberMgr()
{
    clear();
}

KorvoMsgSubscriberMgr *KorvoMsgSubscriberMgr::instance()
{
    return &g_subscriberMgr;
}

void KorvoMsgSubscriberMgr::registerManagers(const Managers &managers, int runtimeMode)
{
    if (runtimeMode == kNoManagersMode)
        return;
    const QList<KorvoMsgSubscriber *> ordered{managers.room,   managers.oneToOne, managers.keyVerification,
                                              managers.location, managers.typing, managers.edit,
                                              managers.readReceipt, managers.callControl};
    for (KorvoMsgSubscriber *subscriber : ordered) {
        if (subscriber)
            append(subscriber);
    }
    const QMutexLocker lock(&m_lock);
    m_roomMgr = managers.room;
}

void KorvoMsgSubscriberMgr::append(KorvoMsgSubscriber *subscriber)
{
    if (!subscriber)
        return;
    const QMutexLocker lock(&m_lock);
    m_subscribers.append(subscriber);
}

void KorvoMsgSubscriberMgr::remove(KorvoMsgSubscriber *subscriber)
{
    const QMutexLocker lock(&m_lock);
    m_subscribers.removeAll(subscriber);
    if (m_roomMgr == subscriber)
        m_roomMgr.clear();
}

void KorvoMsgSubscriberMgr::clear()
{
    const QMutexLocker lock(&m_lock);
    m_subscribers.clear();
    m_roomMgr.clear();
}

QList<KorvoMsgSubscriber *> KorvoMsgSubscriberMgr::subscribers() const
{
    const QMutexLocker lock(&m_lock);
    QList<KorvoMsgSubscriber *> alive;
    for (const QPointer<KorvoMsgSubscriber> &subscriber : m_subscribers) {
        if (subscriber)
            alive.append(subscriber.data());
    }
    return alive;
}

KorvoMsgSubscriber *KorvoMsgSubscriberMgr::roomMgr() const
{
    const QMutexLocker lock(&m_lock);
    return m_roomMgr.data();
}

} // namespace KorvoCore
