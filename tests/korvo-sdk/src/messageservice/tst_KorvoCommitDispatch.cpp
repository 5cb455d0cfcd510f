// Received messages from the switchboard's hand-off to the subscribers: the
// runtime's message service with its commit worker on its own thread, the
// process-wide subscriber registry with the runtime's routing model, and a
// real account database. Only the packet decode is stood in for: the
// arrivals carry their fields already.
#include "../messaging/ConvoTestSupport.h"
#include "../messaging/FakeMessageSession.h"
#include "SubscriberTestDoubles.h"
#include "WorkerHandOff.h"

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoNotificationMgr.h"
#include "messaging/KorvoInbox.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "switchboard/KorvoInboxArrival.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

// The record's own decode needs a sealed packet; these arrivals are already
// filled in, so decoding succeeds. Everything else is the real model's.
class PlainDecodeModel : public KorvoCommitModel
{
public:
    KorvoDecodeResult decode(KorvoInbox &) override
    {
        KorvoDecodeResult result;
        result.status = 1;
        return result;
    }
};

} // namespace

class tst_KorvoCommitDispatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textOpensConversation();
    void textInKnownConversationNotifiesOnce();
    void editAndControlReachTheirClaims();
    void textFromNonMemberReachesNobody();
    void routingRunsOnTheCommitThread();
    void serviceEndsWhileCommitting();

private:
    QSharedPointer<KorvoInbox> arrival(const QString &msgID, const QString &vGroupID, int type, KorvoUser *sender);
    void commitArrivals();
    QString oneToOneId(KorvoUser *peer) const;
    // The conversation with the peer as the conversation list load leaves
    // it: stored, listed and watched by the notification manager.
    KorvoConvo *knownConvo(KorvoUser *peer);
    int storedRows(const QString &msgID) const;

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    std::unique_ptr<KorvoRuntimeMessageService> m_runtime;
    PlainDecodeModel m_decode;
    std::unique_ptr<RecordingSubscriber> m_claims;
    QList<QSharedPointer<KorvoInbox>> m_pending;
    QList<QSharedPointer<KorvoInbox>> m_records;
    KorvoUser *m_bob = nullptr;
    KorvoUser *m_carol = nullptr;
    int m_serial = 0;
};

void tst_KorvoCommitDispatch::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->sharedContext = m_fx->session->cryptoContext();
    m_messages->usersSession = m_fx->session.get();
    m_messages->self = m_fx->self;
    KorvoConvo::setMessageSession(m_messages.get());
    m_bob = m_fx->user(QStringLiteral("bob@example.com"));
    m_carol = m_fx->user(QStringLiteral("carol@example.com"));

    m_runtime = std::make_unique<KorvoRuntimeMessageService>(nullptr, nullptr);
    m_decode.setSubscribers(KorvoMsgSubscriberMgr::instance());
    m_runtime->service()->setCommitModel(&m_decode);
    // Stands in for the managers that claim control messages and watches
    // the edits beside the edit manager.
    m_claims = std::make_unique<RecordingSubscriber>(QStringLiteral("claims"), QList<int>{4011, 9000},
                                                     QList<int>{0});
    KorvoMsgSubscriberMgr::instance()->append(m_claims.get());
    m_runtime->service()->login(nullptr, false);
    QTRY_COMPARE(m_runtime->service()->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
}

void tst_KorvoCommitDispatch::cleanup()
{
    if (m_claims)
        KorvoMsgSubscriberMgr::instance()->remove(m_claims.get());
    m_runtime.reset();
    m_claims.reset();
    m_pending.clear();
    m_records.clear();
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

QSharedPointer<KorvoInbox> tst_KorvoCommitDispatch::arrival(const QString &msgID, const QString &vGroupID, int type,
                                                             KorvoUser *sender)
{
    const int serial = ++m_serial;
    QSharedPointer<KorvoInbox> record(new KorvoInbox(KorvoMessage::Downloaded, false, msgID, vGroupID, type, 0,
                                                     1700000000 + serial, 0, QStringLiteral("sender-app"),
                                                     sender->userId(), 100 + serial, sender, m_messages.get()));
    record->senderUser = sender;
    record->bodyText = QStringLiteral("hello");
    m_pending.append(record);
    m_records.append(record);
    return record;
}

// Hands the pending arrivals to the commit worker as the switchboard does,
// newly received, and waits until it has committed them.
void tst_KorvoCommitDispatch::commitArrivals()
{
    KorvoMessageCommitThread *worker = m_runtime->service()->commitWorker();
    QList<KorvoInboxArrivalPtr> handOffs;
    for (const QSharedPointer<KorvoInbox> &record : std::as_const(m_pending)) {
        auto handOff = KorvoInboxArrivalPtr::create();
        handOff->record = record;
        handOff->newlyReceived = true;
        handOffs.append(handOff);
    }
    m_pending.clear();
    onWorkerThread(worker, [worker, &handOffs] {
        for (const KorvoInboxArrivalPtr &handOff : std::as_const(handOffs))
            worker->slotInboxArrived(nullptr, 0, handOff);
    });
    // Whatever the worker queued to itself meanwhile runs before this.
    onWorkerThread(worker, [] {});
    // The notifications come back queued to this thread.
    QCoreApplication::processEvents();
}

QString tst_KorvoCommitDispatch::oneToOneId(KorvoUser *peer) const
{
    return KorvoConvo::computeVGroupID(m_fx->session.get(), {peer}, false);
}

KorvoConvo *tst_KorvoCommitDispatch::knownConvo(KorvoUser *peer)
{
    const QString id = oneToOneId(peer);
    auto *convo = new KorvoConvo(m_fx->session.get(), id, QStringLiteral("title"), {peer}, 3600, 0, true, false,
                                 true);
    KorvoConvo::convoAdd(id, convo, true);
    QCoreApplication::processEvents();
    return convo;
}

int tst_KorvoCommitDispatch::storedRows(const QString &msgID) const
{
    return MessagingTestDatabase::scalar(
                   QStringLiteral("SELECT COUNT(*) FROM Korvo_Message WHERE msgID = '%1'").arg(msgID))
            .toInt();
}

void tst_KorvoCommitDispatch::textOpensConversation()
{
    const QString id = oneToOneId(m_bob);
    QSignalSpy notifications(m_runtime->notifications(), &KorvoNotificationMgr::pushNotification);
    QSharedPointer<KorvoInbox> text = arrival(QStringLiteral("t1"), id, 1000, m_bob);
    commitArrivals();
    // The conversation is made on the commit thread; its first message
    // still raises its notification.
    QTRY_COMPARE(notifications.size(), 1);
    QCOMPARE(notifications.first().first().value<KorvoInbox *>(), text.data());

    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(id);
    QVERIFY(convo);
    QVERIFY(convo->isMember(m_bob));
    QCOMPARE(convo->thread(), QThread::currentThread());
    QVERIFY(convo->messageList.contains(QStringLiteral("t1")));
    QVERIFY(!text->deleted);
    QCOMPARE(storedRows(QStringLiteral("t1")), 1);
    QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM Korvo_Convo WHERE vGroupID = '%1'").arg(id))
                     .toInt(),
             1);

    // A second text joins the same conversation.
    arrival(QStringLiteral("t2"), id, 1000, m_bob);
    commitArrivals();
    QCOMPARE(KorvoDBCaches::convoList()->keys().size(), 1);
    QVERIFY(convo->messageList.contains(QStringLiteral("t2")));
    QCOMPARE(storedRows(QStringLiteral("t2")), 1);
    QTRY_COMPARE(notifications.size(), 2);
}

void tst_KorvoCommitDispatch::textInKnownConversationNotifiesOnce()
{
    KorvoConvo *convo = knownConvo(m_bob);
    QSignalSpy notifications(m_runtime->notifications(), &KorvoNotificationMgr::pushNotification);
    QSharedPointer<KorvoInbox> text = arrival(QStringLiteral("t1"), convo->vGroupID, 1000, m_bob);
    commitArrivals();
    QVERIFY(convo->messageList.contains(QStringLiteral("t1")));
    QTRY_COMPARE(notifications.size(), 1);
    QCOMPARE(notifications.first().first().value<KorvoInbox *>(), text.data());
    QTest::qWait(50);
    QCOMPARE(notifications.size(), 1);
}

void tst_KorvoCommitDispatch::editAndControlReachTheirClaims()
{
    // The runtime registered its edit manager, which claims edits.
    KorvoEditMgr *editMgr = nullptr;
    for (KorvoMsgSubscriber *subscriber : KorvoMsgSubscriberMgr::instance()->subscribers()) {
        if (auto *found = qobject_cast<KorvoEditMgr *>(subscriber))
            editMgr = found;
    }
    QVERIFY(editMgr);
    QVERIFY(editMgr->acceptsMessage(0, 9000, false));

    const QString id = knownConvo(m_bob)->vGroupID;
    QSignalSpy notifications(m_runtime->notifications(), &KorvoNotificationMgr::pushNotification);
    arrival(QStringLiteral("t1"), id, 1000, m_bob);
    QSharedPointer<KorvoInbox> edit = arrival(QStringLiteral("e1"), id, 9000, m_bob);
    QSharedPointer<KorvoInbox> control = arrival(QStringLiteral("c1"), id, 4011, m_bob);
    commitArrivals();

    QCOMPARE(m_claims->offered, (QList<KorvoMessage *>{edit.data(), control.data()}));
    // The edit has been applied and leaves the store; the control message
    // stays out of the conversation's list. Only the text notifies.
    QVERIFY(edit->deleted);
    QCOMPARE(storedRows(QStringLiteral("e1")), 0);
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(id);
    QVERIFY(convo);
    QVERIFY(!convo->messageList.contains(QStringLiteral("e1")));
    QVERIFY(!convo->messageList.contains(QStringLiteral("c1")));
    QTRY_COMPARE(notifications.size(), 1);
    QTest::qWait(50);
    QCOMPARE(notifications.size(), 1);
}

void tst_KorvoCommitDispatch::textFromNonMemberReachesNobody()
{
    const QString id = oneToOneId(m_bob);
    arrival(QStringLiteral("t1"), id, 1000, m_bob);
    commitArrivals();
    QSignalSpy notifications(m_runtime->notifications(), &KorvoNotificationMgr::pushNotification);
    QSharedPointer<KorvoInbox> intruder = arrival(QStringLiteral("x1"), id, 1000, m_carol);
    QSharedPointer<KorvoInbox> intruderEdit = arrival(QStringLiteral("x2"), id, 9000, m_carol);
    commitArrivals();

    QVERIFY(intruder->deleted);
    QVERIFY(intruderEdit->deleted);
    QVERIFY(m_claims->offered.isEmpty());
    QCOMPARE(storedRows(QStringLiteral("x1")), 0);
    QVERIFY(!KorvoConvo::convoForVGroupID(id)->messageList.contains(QStringLiteral("x1")));
    QTest::qWait(50);
    QCOMPARE(notifications.size(), 0);
}

// The managers are asked on the commit worker's thread, as the worker runs
// the routing itself.
void tst_KorvoCommitDispatch::routingRunsOnTheCommitThread()
{
    QThread *seen = nullptr;
    class ThreadProbe : public RecordingSubscriber
    {
    public:
        explicit ThreadProbe(QThread **seen) : RecordingSubscriber(QStringLiteral("probe"), {1000}), m_seen(seen) {}
        bool processInbox(KorvoMessage *msg) override
        {
            *m_seen = QThread::currentThread();
            return RecordingSubscriber::processInbox(msg);
        }

    private:
        QThread **m_seen;
    };
    ThreadProbe probe(&seen);
    KorvoMsgSubscriberMgr::instance()->append(&probe);
    arrival(QStringLiteral("t1"), oneToOneId(m_bob), 1000, m_bob);
    commitArrivals();
    KorvoMsgSubscriberMgr::instance()->remove(&probe);
    QCOMPARE(probe.offered.size(), 1);
    QCOMPARE(seen, m_runtime->service()->commitWorker()->thread());
    QVERIFY(seen != QThread::currentThread());
}

// The service ends while its commit worker still works through arrivals,
// asking the service whether every worker is ready as it goes: the download
// worker may not be deleted on its thread while the commit thread can still
// read it. The sanitizer build reports such a read of freed memory.
void tst_KorvoCommitDispatch::serviceEndsWhileCommitting()
{
    const QString id = oneToOneId(m_bob);
    QList<KorvoInboxArrivalPtr> handOffs;
    for (int i = 0; i < 200; ++i) {
        auto handOff = KorvoInboxArrivalPtr::create();
        handOff->record = arrival(QStringLiteral("s%1").arg(i), id, 1000, m_bob);
        handOff->newlyReceived = true;
        handOffs.append(handOff);
    }
    m_pending.clear();
    KorvoMessageCommitThread *worker = m_runtime->service()->commitWorker();
    // Queued by the worker to itself, so they are still waiting when the
    // service is told to end.
    onWorkerThread(worker, [worker, handOffs] {
        for (const KorvoInboxArrivalPtr &handOff : handOffs) {
            QMetaObject::invokeMethod(
                    worker, [worker, handOff] { worker->slotInboxArrived(nullptr, 0, handOff); },
                    Qt::QueuedConnection);
        }
    });
    m_runtime.reset();
    // Those committed before the end are stored once; the rest are not.
    const int twice = MessagingTestDatabase::scalar(
                              QStringLiteral("SELECT COUNT(*) FROM (SELECT msgID FROM Korvo_Message WHERE msgID "
                                             "LIKE 's%' GROUP BY msgID HAVING COUNT(*) > 1)"))
                              .toInt();
    QCOMPARE(twice, 0);
}

QTEST_GUILESS_MAIN(tst_KorvoCommitDispatch)
#include "tst_KorvoCommitDispatch.moc"
