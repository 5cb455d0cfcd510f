#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SendPathTestKit.h"

#include "messageservice/KorvoSendCompletions.h"
#include "messageservice/KorvoSendConfirmCommit.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"

#include "MessageBody.pb.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace KorvoCore;
using Done = KorvoSendCompletions::Done;
using OutboxDone = KorvoSendCompletions::OutboxDone;

// Records what a confirmation asked of the managers.
class RecordingCompletions : public KorvoSendCompletions
{
public:
    void complete(Done kind, KorvoSendContext *) override { done.append(int(kind)); }
    void completeOutbox(OutboxDone kind, KorvoOutbox *) override { outboxDone.append(int(kind)); }
    EditInfo editInfo(KorvoOutbox *) const override { return edit; }
    void processSentControlMessage(KorvoOutbox *, bool roomOrGroup) override { controls.append(roomOrGroup); }
    void convoActivity(KorvoSession *, const QString &vGroupID, bool removed) override
    {
        activity.append({vGroupID, removed});
    }
    KorvoSendContext *takePendingRequest(KorvoConvo *) override { return std::exchange(pending, nullptr); }
    void submitSendContext(KorvoSendContext *context) override { submitted.append(context); }
    void confirmedServerMsn(qint64 msn) override { msns.append(msn); }
    void deleteConvoLocally(KorvoConvo *convo) override { deletedConvos.append(convo); }

    EditInfo edit;
    KorvoSendContext *pending = nullptr;
    QList<int> done;
    QList<int> outboxDone;
    QList<bool> controls;
    QList<QPair<QString, bool>> activity;
    QList<KorvoSendContext *> submitted;
    QList<qint64> msns;
    QList<KorvoConvo *> deletedConvos;
};

// A sender that frees its context as soon as it is completed, as the text
// subscriber does on its own thread.
class FreeingCompletions : public RecordingCompletions
{
public:
    void complete(Done kind, KorvoSendContext *context) override
    {
        RecordingCompletions::complete(kind, context);
        delete context;
    }
};

class tst_KorvoSendConfirmCommit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void contextCompletions_data();
    void contextCompletions();
    void downgradedRoomResends();
    void outboxConfirmed_data();
    void outboxConfirmed();
    void outboxFailed_data();
    void outboxFailed();
    void failedRoomCreationRemovesRecord();
    void completedContextIsNotReadAgain();

private:
    KorvoSendContext *make(KorvoConvo *convo, int type);
    KorvoOutbox *record(const QString &vGroupID, int type);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_compose;
    FakeSendEnvironment m_env;
    RecordingCompletions m_completions;
    std::unique_ptr<KorvoSendConfirmCommit> m_commit;
    QList<QPointer<KorvoSendContext>> m_made;
    QList<KorvoOutbox *> m_records;
};

void tst_KorvoSendConfirmCommit::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    SendPathTestKit::install(*m_fx, m_compose, m_env);
    m_completions = RecordingCompletions();
    m_commit = std::make_unique<KorvoSendConfirmCommit>(&m_completions);
}

void tst_KorvoSendConfirmCommit::cleanup()
{
    SendPathTestKit::release(m_made);
    qDeleteAll(m_records);
    m_records.clear();
    m_fx.reset();
}

KorvoSendContext *tst_KorvoSendConfirmCommit::make(KorvoConvo *convo, int type)
{
    MessageBody body;
    body.mutable_text()->set_text("hello");
    auto *context = new KorvoSendContext(nullptr, type, convo, body, QString(), nullptr, {}, {}, false);
    m_made.append(context);
    return context;
}

KorvoOutbox *tst_KorvoSendConfirmCommit::record(const QString &vGroupID, int type)
{
    auto *outbox = new KorvoOutbox(KorvoMessage::Unsent, 1700000000, 0, type, QByteArray(), QStringLiteral("t-1"), 0,
                                   0, QString(), QString(), 0, nullptr);
    outbox->vGroupID = vGroupID;
    outbox->serverMSN = 41;
    outbox->addGeneralUploadError(QStringLiteral("first"), QStringLiteral("d"));
    outbox->addGeneralUploadError(QStringLiteral("second"), QStringLiteral("d"));
    m_records.append(outbox);
    return outbox;
}

void tst_KorvoSendConfirmCommit::contextCompletions_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("subType");
    QTest::addColumn<bool>("resend");
    QTest::addColumn<QList<int>>("done");
    QTest::addColumn<int>("activity"); // -1 none, 0 active, 1 removed
    QTest::addColumn<bool>("suppressed");
    const auto one = [](Done d) { return QList<int>{int(d)}; };
    QTest::newRow("text") << "direct" << 1000 << -1 << false << one(Done::Text) << 0 << true;
    QTest::newRow("file") << "direct" << 6000 << -1 << false << one(Done::File) << 0 << true;
    QTest::newRow("leave room") << "room" << 4003 << -1 << false << one(Done::LeaveRoom) << 1 << true;
    QTest::newRow("delete room") << "room" << 4005 << -1 << false << one(Done::DeleteRoomConvo) << 1 << true;
    QTest::newRow("delete direct") << "direct" << 4005 << -1 << false << one(Done::DeleteOneToOneConvo) << 1 << true;
    QTest::newRow("recovery request") << "room" << 4006 << -1 << false << one(Done::RecoveryRequest) << -1 << true;
    QTest::newRow("recovery response") << "room" << 4007 << -1 << false << one(Done::RecoveryResponse) << -1 << true;
    QTest::newRow("live location edit") << "direct" << 9000 << 3 << false << one(Done::EditLocation) << 0 << true;
    QTest::newRow("link preview edit") << "direct" << 9000 << 4 << false << one(Done::LinkPreview) << 0 << true;
    QTest::newRow("text edit") << "direct" << 9000 << 5 << false << one(Done::Text) << 0 << true;
    QTest::newRow("edit of another kind") << "direct" << 9000 << 6 << false << QList<int>{} << 0 << true;
    QTest::newRow("reaction") << "direct" << 9100 << -1 << false << one(Done::EditReaction) << 0 << true;
    QTest::newRow("resend") << "direct" << 1000 << -1 << true << one(Done::Resend) << -1 << true;
    QTest::newRow("call control, no completion") << "direct" << 7000 << -1 << false << QList<int>{} << 0 << false;
    QTest::newRow("no conversation") << "none" << 1000 << -1 << false << one(Done::Text) << -1 << true;
}

void tst_KorvoSendConfirmCommit::contextCompletions()
{
    QFETCH(QString, where);
    QFETCH(int, type);
    QFETCH(int, subType);
    QFETCH(bool, resend);
    QFETCH(QList<int>, done);
    QFETCH(int, activity);
    QFETCH(bool, suppressed);
    KorvoConvo *convo = nullptr;
    if (where == QLatin1String("room"))
        convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(), {m_fx->user("bob@example.org")},
                               60, 0, false, false, false);
    else if (where == QLatin1String("direct"))
        convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {m_fx->user("bob@example.org")},
                               60, 0, false, false, false);
    KorvoSendContext *context = make(convo, type);
    if (subType >= 0)
        context->setValue(KorvoSendContext::keySubType, subType);
    context->isResend = resend;
    context->requestType = KorvoSendContext::messageSendRequestType;
    context->outbox()->serverMSN = 77;
    QSignalSpy signalled(context, &KorvoSendContext::signalRequestCompleted);
    m_commit->commitSendConfirmContext(context);
    QCOMPARE(m_completions.done, done);
    QCOMPARE(context->suppressCompletion, suppressed);
    QCOMPARE(signalled.size(), suppressed ? 0 : 1);
    QCOMPARE(context->sendState, 4);
    QCOMPARE(m_completions.msns, QList<qint64>{77});
    if (activity < 0) {
        QVERIFY(m_completions.activity.isEmpty());
    } else {
        QCOMPARE(m_completions.activity.size(), 1);
        QCOMPARE(m_completions.activity.first().first, convo->vGroupID);
        QCOMPARE(m_completions.activity.first().second, activity == 1);
    }
}

void tst_KorvoSendConfirmCommit::downgradedRoomResends()
{
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(), {m_fx->user("bob@example.org")},
                                 60, 0, false, false, false);
    KorvoSendContext *config = make(convo, 4004);
    config->requestType = KorvoSendContext::messageSendRequestType;
    KorvoSendContext *queued = make(convo, 1000);
    m_completions.pending = queued;
    m_commit->commitSendConfirmContext(config);
    QCOMPARE(m_completions.done, QList<int>{int(Done::EditRoomConfig)});
    QCOMPARE(m_completions.submitted, QList<KorvoSendContext *>{queued});
}

void tst_KorvoSendConfirmCommit::outboxConfirmed_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("editKind");
    QTest::addColumn<bool>("linkPreview");
    QTest::addColumn<QList<int>>("outboxDone");
    QTest::addColumn<int>("controls");
    QTest::newRow("text") << 1000 << 0 << false << QList<int>{int(OutboxDone::Text)} << 0;
    QTest::newRow("location") << 8000 << 0 << false << QList<int>{int(OutboxDone::Location)} << 0;
    QTest::newRow("live location edit") << 9000 << 1 << false << QList<int>{int(OutboxDone::EditLocation)} << 0;
    QTest::newRow("link preview edit") << 9000 << 2 << true << QList<int>{int(OutboxDone::LinkPreview)} << 0;
    QTest::newRow("text edit") << 9000 << 2 << false << QList<int>{int(OutboxDone::Text)} << 0;
    QTest::newRow("edit of another kind") << 9000 << 3 << false << QList<int>{} << 0;
    QTest::newRow("reaction") << 9100 << 0 << false << QList<int>{int(OutboxDone::EditReaction)} << 0;
    QTest::newRow("control message") << 4012 << 0 << false << QList<int>{} << 1;
}

void tst_KorvoSendConfirmCommit::outboxConfirmed()
{
    QFETCH(int, type);
    QFETCH(int, editKind);
    QFETCH(bool, linkPreview);
    QFETCH(QList<int>, outboxDone);
    QFETCH(int, controls);
    new KorvoConvo(m_fx->session.get(), QStringLiteral("G1"), QString(), {m_fx->user("bob@example.org")}, 60, 0,
                   false, false, false);
    m_completions.edit = {editKind, linkPreview};
    KorvoOutbox *outbox = record(QStringLiteral("G1"), type);
    m_commit->commitSendConfirmOutbox(outbox);
    QCOMPARE(outbox->state, int(KorvoMessage::Sent));
    QCOMPARE(m_completions.outboxDone, outboxDone);
    QCOMPARE(m_completions.controls.size(), controls);
    if (controls)
        QVERIFY(m_completions.controls.first());
    QCOMPARE(m_completions.msns, QList<qint64>{41});
    // A group loses only the first upload error.
    QCOMPARE(outbox->messageBody->uploaderrors_size(), 1);
}

void tst_KorvoSendConfirmCommit::outboxFailed_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("one-to-one loses every earlier error") << "d1" << QStringList{"lost"};
    QTest::newRow("group loses only the first") << "G1" << QStringList{"second", "lost"};
}

void tst_KorvoSendConfirmCommit::outboxFailed()
{
    QFETCH(QString, vGroupID);
    QFETCH(QStringList, errors);
    KorvoOutbox *outbox = record(vGroupID, 1000);
    outbox->sendErrorCode = 2002;
    outbox->sendErrorText = QStringLiteral("lost");
    m_commit->commitSendConfirmOutbox(outbox);
    QCOMPARE(outbox->state, int(KorvoMessage::SentError));
    QStringList texts;
    for (const auto &entry : outbox->messageBody->uploaderrors())
        texts << QString::fromStdString(entry.errordetail());
    QCOMPARE(texts, errors);
    QCOMPARE(QString::fromStdString(outbox->messageBody->uploaderrors(errors.size() - 1).debugmessage()),
             KorvoAPICodeStrings::messageForCode(2002));
    QVERIFY(m_completions.outboxDone.isEmpty());
}

void tst_KorvoSendConfirmCommit::failedRoomCreationRemovesRecord()
{
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S5"), QString(),
                                 {m_fx->user("bob@example.org")}, 60, 0, false, false, false);
    KorvoOutbox *outbox = record(QStringLiteral("S5"), 4001);
    outbox->sendErrorCode = 2002;
    m_commit->commitSendConfirmOutbox(outbox);
    QCOMPARE(m_completions.deletedConvos, QList<KorvoConvo *>{convo});
    QVERIFY(outbox->deleted);
}

// The conversation activity after a completion comes from what was read
// before it: the completed context may already be gone.
void tst_KorvoSendConfirmCommit::completedContextIsNotReadAgain()
{
    FreeingCompletions completions;
    KorvoSendConfirmCommit commit(&completions);
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(),
                                 {m_fx->user("bob@example.org")}, 60, 0, false, false, false);
    QPointer<KorvoSendContext> context = make(convo, 1000);
    context->requestType = KorvoSendContext::messageSendRequestType;
    const QPointer<KorvoOutbox> outbox = context->outbox();
    commit.commitSendConfirmContext(context);
    QVERIFY(context.isNull());
    QCOMPARE(completions.done, QList<int>{int(Done::Text)});
    QCOMPARE(completions.activity.size(), 1);
    QCOMPARE(completions.activity.at(0).first, QStringLiteral("d1"));
    delete outbox.data();
}

QTEST_GUILESS_MAIN(tst_KorvoSendConfirmCommit)
#include "tst_KorvoSendConfirmCommit.moc"
