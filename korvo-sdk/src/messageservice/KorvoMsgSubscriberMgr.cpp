#include "messageservice/KorvoMsgSubscriberMgr.h"

#include "messageservice/KorvoInboxFacts.h"
#include "messageservice/KorvoInboxModel.h"
#include "messageservice/KorvoMessageService.h"
#include "session/KorvoSession.h"
#include "messageservice/KorvoMsgSubscriber.h"

#include <QDebug>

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
    m_recoveryStandIn = managers.oneToOne;
    markRecoveryStandIn();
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
    if (m_recoveryStandIn == subscriber) {
        m_recoveryStandIn->setRecoveryStandIn(false);
        m_recoveryStandIn.clear();
    }
    markRecoveryStandIn();
}

void KorvoMsgSubscriberMgr::clear()
{
    const QMutexLocker lock(&m_lock);
    m_subscribers.clear();
    m_roomMgr.clear();
    if (m_recoveryStandIn)
        m_recoveryStandIn->setRecoveryStandIn(false);
    m_recoveryStandIn.clear();
}

void KorvoMsgSubscriberMgr::markRecoveryStandIn()
{
    // The stand-in claims received recovery messages only while no room
    // manager does.
    if (m_recoveryStandIn)
        m_recoveryStandIn->setRecoveryStandIn(!m_roomMgr);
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

KorvoMsgSubscriber *KorvoMsgSubscriberMgr::recoveryMgr() const
{
    const QMutexLocker lock(&m_lock);
    return m_roomMgr ? m_roomMgr.data() : m_recoveryStandIn.data();
}

void KorvoMsgSubscriberMgr::connectRecoveryQueue(KorvoMessageService *service)
{
    KorvoMsgSubscriber *manager = recoveryMgr();
    if (!service || !manager)
        return;
    connect(service, &KorvoMessageService::signalDownloadAtLoginStart, manager,
            &KorvoMsgSubscriber::enableRecoveryRequestQueue);
    connect(service, &KorvoMessageService::signalDownloadAtLoginEnd, manager,
            &KorvoMsgSubscriber::processQueuedRecoveryRequests);
}

void KorvoMsgSubscriberMgr::setInboxModel(KorvoInboxModel *model, KorvoInboxRouter::Options options)
{
    const QMutexLocker lock(&m_lock);
    m_inboxModel = model;
    m_inboxOptions = options;
}

bool KorvoMsgSubscriberMgr::processInbox(KorvoMessage *msg)
{
    KorvoInboxModel *model = nullptr;
    KorvoInboxRouter::Options options;
    {
        const QMutexLocker lock(&m_lock);
        model = m_inboxModel;
        options = m_inboxOptions;
    }
    if (!msg || !model) {
        qCritical().noquote() << "MESSAGE COMMIT: no message or no inbox model, message not routed.";
        return true;
    }
    KorvoInboxFacts facts = model->factsFor(msg);
    KorvoInboxRouter router(*this, *model, options);
    return router.processInbox(facts);
}

} // namespace KorvoCore
