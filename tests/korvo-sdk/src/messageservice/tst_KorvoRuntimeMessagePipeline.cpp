#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "messageservice/KorvoSendCompletions.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoConvo.h"
#include "runtime/KorvoRuntimeMessagePipeline.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoRuntimeMessagePipeline : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KorvoMsgSubscriberMgr::instance()->clear(); }
    void registersAndLeaves_data();
    void registersAndLeaves();
    void sendContextReachesService_data();
    void sendContextReachesService();
    void sendContextWithoutServiceReleased();
    void oneToOneStandsInForRoomRecovery();
};

void tst_KorvoRuntimeMessagePipeline::registersAndLeaves_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("editsDisabled");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("claimsEdits");
    QTest::newRow("mock server") << 0 << false << true << true;
    QTest::newRow("full client") << 1 << false << true << true;
    QTest::newRow("edits left out") << 1 << true << true << false;
    QTest::newRow("no managers mode") << 2 << false << false << true;
}

void tst_KorvoRuntimeMessagePipeline::registersAndLeaves()
{
    QFETCH(int, mode);
    QFETCH(bool, editsDisabled);
    QFETCH(bool, registered);
    QFETCH(bool, claimsEdits);
    KorvoMsgSubscriberMgr *registry = KorvoMsgSubscriberMgr::instance();
    {
        KorvoRuntimeMessagePipeline pipeline(nullptr, mode, editsDisabled);
        QVERIFY(pipeline.editMgr());
        QCOMPARE(registry->subscribers().contains(pipeline.editMgr()), registered);
        QCOMPARE(pipeline.editMgr()->acceptsMessage(0, 9000, false), claimsEdits);
        // The one-to-one manager comes before the edit manager.
        QVERIFY(pipeline.oneToOneMgr());
        const QList<KorvoMsgSubscriber *> order{pipeline.oneToOneMgr(), pipeline.editMgr()};
        QCOMPARE(registry->subscribers(), registered ? order : QList<KorvoMsgSubscriber *>());
    }
    QVERIFY(registry->subscribers().isEmpty());
}

void tst_KorvoRuntimeMessagePipeline::sendContextReachesService_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("kept by caller") << 0 << false;
    QTest::newRow("deleted when done") << 1 << true;
}

void tst_KorvoRuntimeMessagePipeline::sendContextReachesService()
{
    QFETCH(int, flag);
    QFETCH(bool, autoDelete);
    KorvoMessageService service;
    // Only the hand-over is under test: the send worker must not take the
    // context on its thread while the test still owns it.
    QObject::disconnect(&service, &KorvoMessageService::signalMessageSend, nullptr, nullptr);
    QSignalSpy sends(&service, &KorvoMessageService::signalMessageSend);
    KorvoRuntimeMessagePipeline pipeline(&service, 1, false);
    auto *context = new KorvoSendContext(nullptr, nullptr, 600, 30);
    context->autoDelete = !autoDelete;
    pipeline.submitSendContext(context, flag);
    QCOMPARE(sends.count(), 1);
    QCOMPARE(sends.at(0).at(0).value<KorvoSendContext *>(), context);
    QCOMPARE(context->autoDelete, autoDelete);
    delete context;
}

void tst_KorvoRuntimeMessagePipeline::sendContextWithoutServiceReleased()
{
    KorvoRuntimeMessagePipeline pipeline(nullptr, 1, false);
    QPointer<KorvoSendContext> context = new KorvoSendContext(nullptr, nullptr, 600, 30);
    pipeline.submitSendContext(context, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(context.isNull());
}

// Until a room manager exists the one-to-one manager does room recovery: it
// queues while the log-in download runs, and a confirmed request comes back
// to it.
void tst_KorvoRuntimeMessagePipeline::oneToOneStandsInForRoomRecovery()
{
    KorvoMessageService service;
    QObject::disconnect(&service, &KorvoMessageService::signalMessageSend, nullptr, nullptr);
    KorvoRuntimeMessagePipeline pipeline(&service, 1, false);
    KorvoMsgSubscriberMgr *registry = KorvoMsgSubscriberMgr::instance();
    KorvoMsgSubscriber *standIn = pipeline.oneToOneMgr();
    QCOMPARE(registry->roomMgr(), nullptr);
    QCOMPARE(registry->recoveryMgr(), standIn);
    // It takes the rooms' received recovery requests and responses too.
    QVERIFY(standIn->isRecoveryStandIn());
    QVERIFY(standIn->acceptsMessage(KorvoConvo::Room, 4006, false));
    QVERIFY(standIn->acceptsMessage(KorvoConvo::Room, 4007, false));

    standIn->processQueuedRecoveryRequests();
    QVERIFY(!standIn->isQueuingRecoveryRequests());
    emit service.signalDownloadAtLoginStart();
    QVERIFY(standIn->isQueuingRecoveryRequests());
    QVERIFY(standIn->queueSendRecoveryRequestIfQueuing(QStringLiteral("Sgone")));
    emit service.signalDownloadAtLoginEnd(nullptr, 12.5);
    QVERIFY(!standIn->isQueuingRecoveryRequests());
    QVERIFY(standIn->queuedSendRecoveryRequests().isEmpty());

    // The confirmation of a request reaches the stand-in, which lets the
    // context go.
    QPointer<KorvoSendContext> confirmed = new KorvoSendContext(nullptr, nullptr, 600, 30);
    pipeline.sendCompletions()->complete(KorvoSendCompletions::Done::RecoveryRequest, confirmed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(confirmed.isNull());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeMessagePipeline)
#include "tst_KorvoRuntimeMessagePipeline.moc"
