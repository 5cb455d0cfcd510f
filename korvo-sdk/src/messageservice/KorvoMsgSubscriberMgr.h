#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include "messageservice/KorvoInboxRouter.h"

namespace KorvoCore {

class KorvoInboxModel;
class KorvoMessage;
class KorvoMessageService;
class KorvoMsgSubscriber;

// The process-wide, ordered registry of message managers. The order is the
// order in which the routing offers a committed message to the managers.
// The runtime registers on the GUI thread while the commit thread may be
// routing, so the list is read and written under a lock and handed out as a
// copy. Managers are not owned.
class KorvoMsgSubscriberMgr : public QObject
{
    Q_OBJECT

public:
    // The managers the runtime made; any may be null (not built yet, or left
    // out by the start flags).
    struct Managers
    {
        KorvoMsgSubscriber *room = nullptr;
        KorvoMsgSubscriber *oneToOne = nullptr;
        KorvoMsgSubscriber *keyVerification = nullptr;
        KorvoMsgSubscriber *location = nullptr;
        KorvoMsgSubscriber *typing = nullptr;
        KorvoMsgSubscriber *edit = nullptr;
        KorvoMsgSubscriber *readReceipt = nullptr;
        KorvoMsgSubscriber *callControl = nullptr;
    };

    // Runtime mode 2 runs no managers at all.
    static constexpr int kNoManagersMode = 2;

    KorvoMsgSubscriberMgr() = default;
    ~KorvoMsgSubscriberMgr() override;

    static KorvoMsgSubscriberMgr *instance();

    // Appends the managers that exist, room first and call control last;
    // nothing in runtime mode 2.
    void registerManagers(const Managers &managers, int runtimeMode);
    void append(KorvoMsgSubscriber *subscriber);
    void remove(KorvoMsgSubscriber *subscriber);
    void clear();

    QList<KorvoMsgSubscriber *> subscribers() const;
    // The room manager registered through registerManagers, or null.
    KorvoMsgSubscriber *roomMgr() const;
    // The manager that does room recovery: the room manager, or until one is
    // registered the one-to-one manager, which shares the recovery operations
    // of the base. Null when neither is registered.
    KorvoMsgSubscriber *recoveryMgr() const;
    // Turns the recovery manager's queuing on when the login-time download
    // starts and handles the queues when it ends (automatic connections).
    // Call after registerManagers; a later recovery manager is not followed.
    void connectRecoveryQueue(KorvoMessageService *service);

    // The runtime hands in the model the routing reads and changes, with its
    // runtime mode and edit switch, before the commit thread starts.
    void setInboxModel(KorvoInboxModel *model, KorvoInboxRouter::Options options);
    // Validates and routes one committed message on the commit thread, then
    // removes what must not stay. Always true.
    bool processInbox(KorvoMessage *msg);

private:
    // Under m_lock: tells the stand-in whether it claims received recovery
    // requests and responses.
    void markRecoveryStandIn();

    mutable QMutex m_lock;
    QList<QPointer<KorvoMsgSubscriber>> m_subscribers;
    QPointer<KorvoMsgSubscriber> m_roomMgr;
    QPointer<KorvoMsgSubscriber> m_recoveryStandIn;
    KorvoInboxModel *m_inboxModel = nullptr;
    KorvoInboxRouter::Options m_inboxOptions;
};

} // namespace KorvoCore
