#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoConvo.h"
#include "support/LogCapture.h"

#include <QAtomicInt>
#include <QThread>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoMsgSubscriber : public QObject
{
    Q_OBJECT

private slots:
    void msgTypeForCtlMsgType_data();
    void msgTypeForCtlMsgType();
    void sendControlMessage_data();
    void sendControlMessage();
    void failedControlMessagesReleaseTheirContexts();
    void scheduleConvoBackupGoesToTheScheduler();
    void registryOrder_data();
    void registryOrder();
    void registryForgetsDeletedManagers();
    void recvQueueKeepsOneEntryPerRoomAndDevice();
    void drainTakesBothQueuesAndEndsQueuing();
    void queuesSurviveTwoThreads();
    void editMgrLifeAndClaims_data();
    void editMgrLifeAndClaims();
};

void tst_KorvoMsgSubscriber::msgTypeForCtlMsgType_data()
{
    QTest::addColumn<int>("ctlType");
    QTest::addColumn<int>("msgType");
    const QList<QPair<int, int>> rows{{0, 0},     {1, 4001},  {2, 4002},  {3, 4003},  {4, 4004},  {5, 0},
                                      {6, 4005},  {7, 4011},  {8, 4015},  {9, 4016},  {10, 4006}, {11, 4007},
                                      {12, 0},    {13, 0},    {14, 4012}, {15, 4013}, {16, 4014}, {17, 4999},
                                      {18, 0},    {19, 4017}, {20, 0},    {-1, 0}};
    for (const auto &row : rows)
        QTest::addRow("control type %d", row.first) << row.first << row.second;
}

void tst_KorvoMsgSubscriber::msgTypeForCtlMsgType()
{
    QFETCH(int, ctlType);
    QFETCH(int, msgType);
    const TestControlMessage ctl(ctlType, true);
    QCOMPARE(KorvoMsgSubscriber::msgTypeForCtlMsgType(ctl), msgType);
}

void tst_KorvoMsgSubscriber::sendControlMessage_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("withConvo");
    QTest::addColumn<bool>("withExtra");
    QTest::addColumn<bool>("sent");
    QTest::newRow("valid, with extra") << true << true << true << true;
    QTest::newRow("valid, no extra") << true << true << false << true;
    QTest::newRow("invalid") << false << true << false << false;
    QTest::newRow("no conversation") << true << false << false << false;
}

void tst_KorvoMsgSubscriber::sendControlMessage()
{
    QFETCH(bool, valid);
    QFETCH(bool, withConvo);
    QFETCH(bool, withExtra);
    QFETCH(bool, sent);
    RecordingSendPath path;
    KorvoEditMgr mgr(&path, nullptr);
    KorvoConvo convo(nullptr, QStringLiteral("S0123456789abcdef"));
    TestControlMessage ctl(ControlKinds::RecoveryRequest, valid);
    ctl.messageBody.set_ishidden(true);
    int extraObject = 7;
    LogCapture log;

    mgr.sendControlMessage(&ctl, withConvo ? &convo : nullptr, withExtra ? &extraObject : nullptr);

    const QString failure = QStringLiteral("KORVO MSG SUBSCRIBER: Send Failed, Invalid control message or NULL convo.");
    QCOMPARE(log.lines(QtCriticalMsg).contains(failure), !sent);
    QCOMPARE(path.submitted.size(), sent ? 1 : 0);
    if (!sent)
        return;
    std::unique_ptr<KorvoSendContext> context(path.submitted.first().data());
    QCOMPARE(path.flags, QList<int>{0});
    QCOMPARE(context->messageType, 4006);
    QCOMPARE(context->convo, &convo);
    QVERIFY(!context->body->ishidden());
    QCOMPARE(context->parameters.contains(KorvoMsgSubscriber::ExtraObjectKey), withExtra);
    if (withExtra)
        QCOMPARE(context->value(KorvoMsgSubscriber::ExtraObjectKey).value<void *>(), static_cast<void *>(&extraObject));
}

void tst_KorvoMsgSubscriber::failedControlMessagesReleaseTheirContexts()
{
    // Every control message that fails locally comes back through its
    // completion signal and is released; one kept for a resend stays.
    RecordingSendPath path;
    KorvoEditMgr mgr(&path, nullptr);
    KorvoConvo convo(nullptr, QStringLiteral("S0123456789abcdef"));
    int destroyed = 0;
    path.onSubmit = [&](KorvoSendContext *context) {
        QObject::connect(context, &QObject::destroyed, [&] { ++destroyed; });
        context->keepForResend = path.submitted.size() == 1;
        context->setSendResult(-17, QStringLiteral("offline"), 0, true);
        emit context->signalRequestCompleted(context);
    };
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i) {
        TestControlMessage ctl(ControlKinds::RecoveryRequest, true);
        mgr.sendControlMessage(&ctl, &convo);
    }
    QCOMPARE(path.submitted.size(), kCount);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed, kCount - 1);
    QVERIFY(path.submitted.first());
    delete path.submitted.first().data();
    QCOMPARE(destroyed, kCount);
}

void tst_KorvoMsgSubscriber::scheduleConvoBackupGoesToTheScheduler()
{
    RecordingBackups backups;
    KorvoEditMgr mgr(nullptr, &backups);
    const auto *session = reinterpret_cast<const KorvoUserSession *>(&backups);
    mgr.scheduleConvoBackup(session);
    QCOMPARE(backups.sessions, QList<const KorvoUserSession *>{session});
}

void tst_KorvoMsgSubscriber::registryOrder_data()
{
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<bool>("withTypingAndReceipts");
    QTest::addColumn<QStringList>("order");
    const QStringList all{"room", "oneToOne", "keyVerification", "location", "typing", "edit", "readReceipt", "call"};
    QTest::newRow("mode 1, all managers") << 1 << true << all;
    QTest::newRow("start flag 0x01: no typing, no receipts")
        << 1 << false << QStringList{"room", "oneToOne", "keyVerification", "location", "edit", "call"};
    QTest::newRow("mode 2: none") << 2 << true << QStringList{};
}

void tst_KorvoMsgSubscriber::registryOrder()
{
    QFETCH(int, runtimeMode);
    QFETCH(bool, withTypingAndReceipts);
    QFETCH(QStringList, order);
    RecordingSubscriber room("room"), oneToOne("oneToOne"), keyVerification("keyVerification"),
        location("location"), typing("typing"), edit("edit"), readReceipt("readReceipt"), call("call");
    KorvoMsgSubscriberMgr::Managers managers;
    // Filled out of order on purpose: the registry decides the order.
    managers.callControl = &call;
    managers.edit = &edit;
    managers.room = &room;
    managers.location = &location;
    managers.oneToOne = &oneToOne;
    managers.keyVerification = &keyVerification;
    if (withTypingAndReceipts) {
        managers.readReceipt = &readReceipt;
        managers.typing = &typing;
    }
    KorvoMsgSubscriberMgr registry;
    registry.registerManagers(managers, runtimeMode);

    QStringList names;
    for (KorvoMsgSubscriber *subscriber : registry.subscribers())
        names << static_cast<RecordingSubscriber *>(subscriber)->name;
    QCOMPARE(names, order);
    QCOMPARE(registry.roomMgr(), order.isEmpty() ? nullptr : static_cast<KorvoMsgSubscriber *>(&room));
}

void tst_KorvoMsgSubscriber::registryForgetsDeletedManagers()
{
    KorvoMsgSubscriberMgr registry;
    auto *room = new RecordingSubscriber("room");
    RecordingSubscriber edit("edit");
    KorvoMsgSubscriberMgr::Managers managers;
    managers.room = room;
    managers.edit = &edit;
    registry.registerManagers(managers, 1);
    delete room; // the runtime deletes managers at shut-down, maybe before the registry
    QCOMPARE(registry.subscribers(), QList<KorvoMsgSubscriber *>{&edit});
    QCOMPARE(registry.roomMgr(), nullptr);
}

void tst_KorvoMsgSubscriber::recvQueueKeepsOneEntryPerRoomAndDevice()
{
    KorvoEditMgr mgr(nullptr, nullptr);
    QVERIFY(mgr.isQueuingRecoveryRequests());
    mgr.queueRecvRecoveryRequest("S1", "app-a", "alice@x");
    mgr.queueRecvRecoveryRequest("S1", "app-a", "alice2@x");
    mgr.queueRecvRecoveryRequest("S1", "app-b", "bob@x");
    mgr.queueRecvRecoveryRequest("S2", "app-a", "alice@x");
    const KorvoMsgSubscriber::RecvRecoveryQueue expected{{qMakePair(QString("S1"), QString("app-a")), "alice2@x"},
                                                         {qMakePair(QString("S1"), QString("app-b")), "bob@x"},
                                                         {qMakePair(QString("S2"), QString("app-a")), "alice@x"}};
    QCOMPARE(mgr.queuedRecvRecoveryRequests(), expected);
}

void tst_KorvoMsgSubscriber::drainTakesBothQueuesAndEndsQueuing()
{
    KorvoEditMgr mgr(nullptr, nullptr);
    mgr.queueRecvRecoveryRequest("S1", "app-a", "alice@x");
    QVERIFY(mgr.queueSendRecoveryRequestIfQueuing("S9"));
    QVERIFY(mgr.queueSendRecoveryRequestIfQueuing("S9"));

    KorvoMsgSubscriber::RecvRecoveryQueue recv;
    QSet<QString> send;
    mgr.drainRecoveryQueues(recv, send);
    QCOMPARE(recv.size(), 1);
    QCOMPARE(send, QSet<QString>{"S9"});
    QVERIFY(mgr.queuedRecvRecoveryRequests().isEmpty());
    QVERIFY(mgr.queuedSendRecoveryRequests().isEmpty());
    QVERIFY(!mgr.isQueuingRecoveryRequests());
    QVERIFY(!mgr.queueSendRecoveryRequestIfQueuing("S10"));
    QVERIFY(mgr.queuedSendRecoveryRequests().isEmpty());

    mgr.setQueueRecoveryRequests(true);
    QVERIFY(mgr.queueSendRecoveryRequestIfQueuing("S10"));
}

void tst_KorvoMsgSubscriber::queuesSurviveTwoThreads()
{
    // The commit thread queues while the GUI thread drains: every request
    // ends up drained exactly once.
    KorvoEditMgr mgr(nullptr, nullptr);
    constexpr int kCount = 20000;
    QAtomicInt done(0);
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (int i = 0; i < kCount; ++i) {
            mgr.queueRecvRecoveryRequest(QStringLiteral("S%1").arg(i), "app", "user");
            mgr.setQueueRecoveryRequests(true);
            mgr.queueSendRecoveryRequestIfQueuing(QStringLiteral("S%1").arg(i));
        }
        done.storeRelease(1);
    }));
    producer->start();
    QSet<QString> recvSeen, sendSeen;
    int recvTotal = 0;
    auto drainOnce = [&] {
        KorvoMsgSubscriber::RecvRecoveryQueue recv;
        QSet<QString> send;
        mgr.drainRecoveryQueues(recv, send);
        recvTotal += recv.size();
        for (auto it = recv.cbegin(); it != recv.cend(); ++it)
            recvSeen.insert(it.key().first);
        sendSeen.unite(send);
    };
    while (!done.loadAcquire())
        drainOnce();
    QVERIFY(producer->wait(10000));
    drainOnce();
    QCOMPARE(recvTotal, kCount);
    QCOMPARE(recvSeen.size(), kCount);
    QVERIFY(sendSeen.size() <= kCount);
}

void tst_KorvoMsgSubscriber::editMgrLifeAndClaims_data()
{
    QTest::addColumn<bool>("editsDisabled");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<bool>("claimed");
    QTest::newRow("edit") << false << 9000 << true;
    QTest::newRow("reaction") << false << 9100 << true;
    QTest::newRow("text") << false << 1000 << false;
    QTest::newRow("read receipt") << false << 9200 << false;
    QTest::newRow("edit, edits disabled") << true << 9000 << false;
    QTest::newRow("reaction, edits disabled") << true << 9100 << false;
}

void tst_KorvoMsgSubscriber::editMgrLifeAndClaims()
{
    QFETCH(bool, editsDisabled);
    QFETCH(int, msgType);
    QFETCH(bool, claimed);
    LogCapture log;
    {
        KorvoEditMgr mgr(nullptr, nullptr, editsDisabled);
        QCOMPARE(log.count("EDIT MANAGER: Started."), 1);
        for (int convoType : {0, 1, 2}) {
            QCOMPARE(mgr.acceptsMessage(convoType, msgType, false), claimed);
            QCOMPARE(mgr.acceptsMessage(convoType, msgType, true), claimed);
        }
        QCOMPARE(log.count("EDIT MANAGER: Shutdown."), 0);
    }
    QCOMPARE(log.count("EDIT MANAGER: Shutdown."), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoMsgSubscriber)
#include "tst_KorvoMsgSubscriber.moc"
