#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoEditMgr.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoLog.h"
#include "support/LogCapture.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

Q_DECLARE_METATYPE(KorvoCore::KorvoOutbox *)

namespace {

// An edit manager that records when a sent edit is applied and which
// forward comments it is asked to send.
class RecordingEditMgr : public KorvoEditMgr
{
public:
    explicit RecordingEditMgr(KorvoSubscriberSendPath *path) : KorvoEditMgr(path, nullptr)
    {
        connect(this, &KorvoMsgSubscriber::signalOutboxSendComplete, this,
                [this] { events << "complete"; completionThreads << QThread::currentThread(); });
    }
    void sendForwardMessageComment(KorvoSession *, const QJsonObject &info) override { forwardComments << info; }

    QStringList events;
    QList<QThread *> completionThreads;
    QList<QJsonObject> forwardComments;

protected:
    void applySentTextEdit(KorvoOutbox *outbox) override { events << "apply " + outbox->tMsgID; }
};

std::unique_ptr<KorvoOutbox> makeOutbox(int type, int state)
{
    auto outbox = std::make_unique<KorvoOutbox>(state, 1700000000, 0, type, QByteArray(), QStringLiteral("m-1"), 0, 0,
                                                QStringLiteral("alice@x"), QStringLiteral("app"), 0, nullptr);
    return outbox;
}

// A send context as the send path leaves it: its compose context holds the
// outbox record (when one is given).
KorvoSendContext *makeContext(KorvoConvo *convo, int type, KorvoOutbox *outbox)
{
    MessageBody body;
    auto *context = new KorvoSendContext(nullptr, type, convo, body, QString(), nullptr, {}, {}, false);
    context->composeCtx = std::make_unique<KorvoComposeCtx>(nullptr, type, convo->vGroupID, false, 0, 0);
    context->composeCtx->outbox = outbox;
    return context;
}

} // namespace

class tst_KorvoTextSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startBuildsTheContext_data();
    void startBuildsTheContext();
    void startForUnknownConversationDoesNothing();
    void botCommandOnlyInRoomsAndForCachedBots_data();
    void botCommandOnlyInRoomsAndForCachedBots();
    void doneReportsAndReleases_data();
    void doneReportsAndReleases();
    void doneWithoutOutboxReportsNothing();
    void forwardedTextSendsItsComment();
    void localFailureCompletesOnTheManagersThread();
    void outboxCompletion();
};

void tst_KorvoTextSend::initTestCase()
{
    KorvoLog::setProduction(false);
    qRegisterMetaType<KorvoOutbox *>();
}

void tst_KorvoTextSend::startBuildsTheContext_data()
{
    QTest::addColumn<bool>("isEdit");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("subType");
    QTest::newRow("new text with a tag") << false << "tag-1" << 1000 << 6;
    QTest::newRow("new text without a tag") << false << "" << 1000 << 6;
    QTest::newRow("content edit") << true << "tag-2" << 9000 << 5;
}

void tst_KorvoTextSend::startBuildsTheContext()
{
    QFETCH(bool, isEdit);
    QFETCH(QString, tag);
    QFETCH(int, type);
    QFETCH(int, subType);
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, QStringLiteral("D-bob@x"));
    KorvoMessageFieldRecord metadata;
    if (isEdit)
        metadata.setEditedMessageId(QStringLiteral("m-0"));

    mgr.textMessageStart(&convo, QStringLiteral("hello"), metadata, tag);

    QCOMPARE(path.submitted.size(), 1);
    QCOMPARE(path.flags, QList<int>{0});
    std::unique_ptr<KorvoSendContext> context(path.submitted.first().data());
    QCOMPARE(context->messageType, type);
    QCOMPARE(context->convo, &convo);
    QCOMPARE(context->value(KorvoMsgSubscriber::SendSubTypeKey).toInt(), subType);
    QCOMPARE(context->parameters.contains(KorvoMsgSubscriber::UserDataTagKey), !tag.isEmpty());
    QCOMPARE(context->value(KorvoMsgSubscriber::UserDataTagKey).toString(), tag);
    QVERIFY(context->botCommand.isEmpty());
    KorvoOutbox *outbox = context->outbox();
    QVERIFY(outbox);
    QCOMPARE(outbox->fieldRecord.isEdit, isEdit);
    QCOMPARE(outbox->fieldRecord.editedMessageId, metadata.editedMessageId);
    QVERIFY(qAbs(outbox->lastSendAttemptTimestamp - QDateTime::currentMSecsSinceEpoch()) < 60000);
    if (!isEdit) // an edit carries its text in the edit part
        QCOMPARE(QString::fromStdString(context->body->text().text()), QStringLiteral("hello"));
}

void tst_KorvoTextSend::startForUnknownConversationDoesNothing()
{
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    QSignalSpy errors(&mgr, &KorvoMsgSubscriber::signalError);
    LogCapture log;
    mgr.textMessageStart(QStringLiteral("S-no-such-room"), QStringLiteral("hello"), KorvoMessageFieldRecord());
    QVERIFY(path.submitted.isEmpty());
    QVERIFY(mgr.events.isEmpty());
    QCOMPARE(errors.size(), 0);
}

void tst_KorvoTextSend::botCommandOnlyInRoomsAndForCachedBots_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("log");
    QTest::newRow("room, bot not cached") << "S-room" << "//weather@nobot_1 now" << "BOT USER NOT FOUND FOR BOT MENTION nobot_1";
    QTest::newRow("one-to-one never has one") << "D-bob@x" << "/weather@nobot_1 now" << "";
    QTest::newRow("room, no command at the start") << "S-room" << "hi /weather@nobot_1" << "";
    QTest::newRow("room, no bot name") << "S-room" << "/weather now" << "";
}

void tst_KorvoTextSend::botCommandOnlyInRoomsAndForCachedBots()
{
    QFETCH(QString, vGroupID);
    QFETCH(QString, text);
    QFETCH(QString, log);
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, vGroupID);
    LogCapture capture;
    mgr.textMessageStart(&convo, text, KorvoMessageFieldRecord());
    std::unique_ptr<KorvoSendContext> context(path.submitted.value(0).data());
    QVERIFY(context);
    QVERIFY(context->botCommand.isEmpty());
    QCOMPARE(context->botUser, nullptr);
    QCOMPARE(capture.contains("BOT USER NOT FOUND"), !log.isEmpty());
    if (!log.isEmpty())
        QVERIFY2(capture.contains(log), qPrintable(capture.lines().join('\n')));
}

void tst_KorvoTextSend::doneReportsAndReleases_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("subType");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("sent text") << 1000 << 4 << false << false << "t" << 6 << QStringList{"complete"};
    QTest::newRow("failed text") << 1000 << 3 << true << false << "" << 6 << QStringList{"complete"};
    QTest::newRow("sent edit is applied first") << 9000 << 4 << false << false << "t" << 5
                                                << QStringList{"apply m-1", "complete"};
    QTest::newRow("failed edit is not applied") << 9000 << 3 << true << false << "t" << 5 << QStringList{"complete"};
    QTest::newRow("kept for resend") << 1000 << 3 << true << true << "" << 6 << QStringList{"complete"};
}

void tst_KorvoTextSend::doneReportsAndReleases()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(bool, fail);
    QFETCH(bool, keep);
    QFETCH(QString, tag);
    QFETCH(int, subType);
    QFETCH(QStringList, events);
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, QStringLiteral("D-bob@x"));
    const std::unique_ptr<KorvoOutbox> outbox = makeOutbox(type, state);
    QPointer<KorvoSendContext> context = makeContext(&convo, type, outbox.get());
    if (!tag.isEmpty())
        context->setValue(KorvoMsgSubscriber::UserDataTagKey, tag);
    if (fail)
        context->setSendResult(-17, QStringLiteral("No recipients"), 0, true);
    else
        context->markSendComplete();
    context->keepForResend = keep;
    QSignalSpy spy(&mgr, &KorvoMsgSubscriber::signalOutboxSendComplete);

    mgr.textMessageDone(context);

    QCOMPARE(mgr.events, events);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<KorvoOutbox *>(), outbox.get());
    QCOMPARE(spy.at(0).at(1).value<KorvoSendContext::SendMsgSubType>(), KorvoSendContext::SendMsgSubType(subType));
    QCOMPARE(spy.at(0).at(2).toBool(), !fail);
    QCOMPARE(spy.at(0).at(3).toString(), fail ? QStringLiteral("No recipients") : QString());
    QCOMPARE(spy.at(0).at(4).toString(), tag);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(context.isNull(), !keep);
    delete context.data();
}

void tst_KorvoTextSend::doneWithoutOutboxReportsNothing()
{
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, QStringLiteral("D-bob@x"));
    QPointer<KorvoSendContext> withoutOutbox = makeContext(&convo, 1000, nullptr);
    MessageBody body;
    QPointer<KorvoSendContext> withoutCompose =
        new KorvoSendContext(nullptr, 1000, &convo, body, QString(), nullptr, {}, {}, false);
    withoutCompose->composeCtx.reset();
    QSignalSpy spy(&mgr, &KorvoMsgSubscriber::signalOutboxSendComplete);
    mgr.textMessageDone(withoutOutbox);
    mgr.textMessageDone(withoutCompose);
    mgr.textMessageDone(nullptr);
    QCOMPARE(spy.size(), 0);
    QVERIFY(!withoutOutbox->composeCtx->outbox); // the completion made no record of its own
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(withoutOutbox.isNull());
    QVERIFY(withoutCompose.isNull());
}

void tst_KorvoTextSend::forwardedTextSendsItsComment()
{
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, QStringLiteral("D-bob@x"));
    const QJsonObject info{{"comment", "look"}};
    for (bool isForward : {false, true}) {
        KorvoSendContext *context = makeContext(&convo, 1000, nullptr);
        context->isForward = isForward;
        context->setValue(KorvoMsgSubscriber::ForwardInfoKey, info);
        mgr.textMessageDone(context);
    }
    KorvoSendContext *noInfo = makeContext(&convo, 1000, nullptr);
    noInfo->isForward = true;
    mgr.textMessageDone(noInfo);
    QCOMPARE(mgr.forwardComments, QList<QJsonObject>{info});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_KorvoTextSend::localFailureCompletesOnTheManagersThread()
{
    // The send thread reports a local failure through the context's signal;
    // the completion runs once, on the manager's (GUI) thread.
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    KorvoConvo convo(nullptr, QStringLiteral("D-bob@x"));
    const std::unique_ptr<KorvoOutbox> outbox = makeOutbox(1000, 3);
    QThread sendThread;
    sendThread.start();
    path.onSubmit = [&](KorvoSendContext *context) {
        context->composeCtx = std::make_unique<KorvoComposeCtx>(nullptr, 1000, convo.vGroupID, false, 0, 0);
        context->composeCtx->outbox = outbox.get();
        context->moveToThread(&sendThread);
        QMetaObject::invokeMethod(context, [context] {
            context->setSendResult(-17, QStringLiteral("offline"), 0, true);
            emit context->signalRequestCompleted(context);
            context->moveToThread(QCoreApplication::instance()->thread());
        });
    };
    QSignalSpy spy(&mgr, &KorvoMsgSubscriber::signalOutboxSendComplete);
    mgr.textMessageStart(&convo, QStringLiteral("hello"), KorvoMessageFieldRecord(), QStringLiteral("tag"));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(mgr.completionThreads, QList<QThread *>{QThread::currentThread()});
    QCOMPARE(spy.at(0).at(2).toBool(), false);
    QCOMPARE(spy.at(0).at(4).toString(), QStringLiteral("tag"));
    QTRY_VERIFY(path.submitted.first().isNull());
    sendThread.quit();
    sendThread.wait();
    QCOMPARE(spy.size(), 1);
}

void tst_KorvoTextSend::outboxCompletion()
{
    RecordingSendPath path;
    RecordingEditMgr mgr(&path);
    QSignalSpy spy(&mgr, &KorvoMsgSubscriber::signalOutboxSendComplete);
    mgr.textOutboxComplete(nullptr, true, QString(), QString());
    QCOMPARE(spy.size(), 0);
    const std::unique_ptr<KorvoOutbox> edit = makeOutbox(9000, 4);
    mgr.textOutboxComplete(edit.get(), true, QString(), QStringLiteral("x"));
    QCOMPARE(mgr.events, (QStringList{"apply m-1", "complete"}));
    QCOMPARE(spy.at(0).at(1).value<KorvoSendContext::SendMsgSubType>(), KorvoSendContext::ContentEdit);
    QCOMPARE(spy.at(0).at(4).toString(), QStringLiteral("x"));
}

QTEST_GUILESS_MAIN(tst_KorvoTextSend)
#include "tst_KorvoTextSend.moc"
