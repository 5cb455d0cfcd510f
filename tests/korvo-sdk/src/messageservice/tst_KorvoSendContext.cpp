#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SendPathTestKit.h"

#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"

#include "MessageBody.pb.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

class tst_KorvoSendContext : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionForms();
    void expiryLimits_data();
    void expiryLimits();
    void validationTargets_data();
    void validationTargets();
    void complianceBot_data();
    void complianceBot();
    void botCommand_data();
    void botCommand();
    void localFailure();
    void roomControlFailureLeavesRecordClean();
    void destructorLeavesBothLists();
    void clearPendingRequests_data();
    void clearPendingRequests();
    void keptContextsReapedAfterScheduleDrains();
    void confirmation_data();
    void confirmation();
    void finishSend();
    void encodeFailure();
    void downgradeToLegacy();
    void processResponse_data();
    void processResponse();
    void mlsUpgradeOnDestruction_data();
    void mlsUpgradeOnDestruction();
    void refusedResendLeavesSchedule_data();
    void refusedResendLeavesSchedule();
    void listsAcrossThreads();
    void requestIdsNeverRepeat();

private:
    KorvoConvo *room();
    KorvoConvo *direct(KorvoUser *peer);
    KorvoSendContext *text(KorvoConvo *convo, int type = 1000, const QList<KorvoUser *> &added = {});
    static QStringList names(const QList<KorvoUser *> &users);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_compose;
    FakeSendEnvironment m_env;
    KorvoUser *m_bob = nullptr;
    KorvoUser *m_carol = nullptr;
    KorvoUser *m_dave = nullptr;
    KorvoUser *m_helper = nullptr;
    KorvoUser *m_modbot = nullptr;
    QList<QPointer<KorvoSendContext>> m_made;
    QSet<KorvoOutbox *> m_orphans; // records of contexts a test deleted itself
};

void tst_KorvoSendContext::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    SendPathTestKit::install(*m_fx, m_compose, m_env);
    m_bob = m_fx->user(QStringLiteral("bob@example.org"));
    m_carol = m_fx->user(QStringLiteral("carol@example.org"));
    m_dave = m_fx->user(QStringLiteral("dave@example.org"));
    m_helper = m_fx->user(QStringLiteral("helper@example.org"));
    m_modbot = m_fx->user(QStringLiteral("modbot@example.org"));
    m_helper->isBot = true;
    m_modbot->isBot = true;
}

void tst_KorvoSendContext::cleanup()
{
    SendPathTestKit::release(m_made, m_orphans);
    m_orphans.clear();
    m_fx.reset();
}

QStringList tst_KorvoSendContext::names(const QList<KorvoUser *> &users)
{
    QStringList out;
    for (KorvoUser *user : users)
        out << user->userId().section(QLatin1Char('@'), 0, 0);
    return out;
}

// A room of bob (validated key), carol (empty key), dave (no validity entry),
// the helper bot and the moderator bot.
KorvoConvo *tst_KorvoSendContext::room()
{
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(),
                                 {m_bob, m_carol, m_dave, m_helper, m_modbot}, 3600, 0, false, false, false);
    convo->setMemberValidity(m_bob->serverIdHash(), "bob-key");
    convo->setMemberValidity(m_carol->serverIdHash(), QByteArray());
    convo->removeMemberValidity(m_dave);
    convo->setMemberValidity(m_helper->serverIdHash(), "helper-key");
    convo->setMemberValidity(m_modbot->serverIdHash(), "modbot-key");
    convo->addModerator(m_modbot, false);
    return convo;
}

KorvoConvo *tst_KorvoSendContext::direct(KorvoUser *peer)
{
    return new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {peer}, 3600, 0, false, false,
                          false);
}

KorvoSendContext *tst_KorvoSendContext::text(KorvoConvo *convo, int type, const QList<KorvoUser *> &added)
{
    MessageBody body;
    body.mutable_text()->set_text("hello");
    auto *context = new KorvoSendContext(nullptr, type, convo, body, QString(), nullptr, {}, added, false);
    m_made.append(context);
    return context;
}

void tst_KorvoSendContext::constructionForms()
{
    KorvoConvo *convo = room();
    KorvoSendContext *general = text(convo);
    QCOMPARE(general->requestType, 6);
    QCOMPARE(general->nextRequestTypes, QList<int>{1});
    QCOMPARE(general->retriesLeft, 3);
    QVERIFY(general->preconnect);
    QVERIFY(general->countsAgainstLimit);
    QVERIFY(general->isMessageSend);
    QCOMPARE(general->sendState, 0);
    QCOMPARE(general->convoType, int(KorvoConvo::Room));
    QCOMPARE(general->vGroupID, QStringLiteral("S1"));
    QVERIFY(general->outbox());
    QCOMPARE(general->outbox()->type, 1000);

    MessageBody body;
    auto *created = new KorvoSendContext(nullptr, QStringLiteral("G5"), 4001, {m_bob}, {}, 60, 5, body, false);
    m_made.append(created);
    QCOMPARE(created->convoType, int(KorvoConvo::Group));
    QVERIFY(!created->convo);
    QCOMPARE(created->composeCtx->ttl, qint64(60));
    QCOMPARE(created->composeCtx->bor, qint64(5));

    auto *dm = new KorvoSendContext(nullptr, m_bob, 600, 30);
    m_made.append(dm);
    QCOMPARE(dm->messageType, 4000);
    QVERIFY(dm->isMls);
    QVERIFY(!dm->composeCtx);
    QCOMPARE(dm->value(KorvoSendContext::keyMlsTtl).toLongLong(), 600);
    QCOMPARE(dm->value(KorvoSendContext::keyMlsBor).toLongLong(), 30);

    KorvoOutbox *stored = general->outbox();
    auto *resend = new KorvoSendContext(nullptr, stored, QString(), nullptr, {});
    m_made.append(resend);
    QVERIFY(resend->isResend);
    QCOMPARE(resend->messageType, 1000);
    QCOMPARE(stored->state, int(KorvoMessage::Resend));
    QCOMPARE(resend->outbox(), stored);
}

void tst_KorvoSendContext::expiryLimits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("convoTtl");
    QTest::addColumn<qint64>("convoBor");
    QTest::addColumn<qint64>("maxTtl");
    QTest::addColumn<qint64>("maxBor");
    QTest::addColumn<qint64>("ttl");
    QTest::addColumn<qint64>("bor");
    QTest::newRow("within limits") << 1000 << qint64(60) << qint64(5) << qint64(3600) << qint64(10) << qint64(60) << qint64(5);
    QTest::newRow("above limits") << 1000 << qint64(7200) << qint64(50) << qint64(3600) << qint64(10) << qint64(3600) << qint64(10);
    QTest::newRow("no conversation expiry takes the limit") << 6000 << qint64(0) << qint64(0) << qint64(3600) << qint64(10) << qint64(3600) << qint64(10);
    QTest::newRow("no limits") << 1000 << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("policy message takes a zero limit") << 4999 << qint64(60) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("policy message takes a negative limit") << 4999 << qint64(60) << qint64(0) << qint64(-1) << qint64(0) << qint64(-1) << qint64(0);
    QTest::newRow("control messages are not limited") << 4012 << qint64(7200) << qint64(0) << qint64(3600) << qint64(10) << qint64(7200) << qint64(0);
}

void tst_KorvoSendContext::expiryLimits()
{
    QFETCH(int, type);
    QFETCH(qint64, convoTtl);
    QFETCH(qint64, convoBor);
    QFETCH(qint64, maxTtl);
    QFETCH(qint64, maxBor);
    QFETCH(qint64, ttl);
    QFETCH(qint64, bor);
    m_fx->convoRules.ttl = 0;
    m_fx->convoRules.borLimit = 0;
    KorvoConvo *convo = direct(m_bob);
    convo->destructTime = convoTtl;
    convo->bor = convoBor;
    m_env.ttlLimit = maxTtl;
    m_env.borLimit = maxBor;
    KorvoSendContext *context = text(convo, type);
    QCOMPARE(context->composeCtx->ttl, ttl);
    QCOMPARE(context->composeCtx->bor, bor);
}

void tst_KorvoSendContext::validationTargets_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("command");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("excluded");
    const QString self = QStringLiteral("alice");
    QTest::newRow("room text") << "room" << 1000 << false << QStringList{"bob", "modbot", self} << QStringList{"carol"};
    QTest::newRow("room text with bot command")
        << "room" << 1000 << true << QStringList{"bob", "helper", "modbot", self} << QStringList{"carol"};
    QTest::newRow("room member change adds dave")
        << "room" << 4002 << false << QStringList{"bob", "dave", "helper", "modbot", self} << QStringList{"carol"};
    QTest::newRow("room recovery request goes to everyone")
        << "room" << 4006 << false << QStringList{"bob", "carol", "dave", "helper", "modbot", self} << QStringList{};
    QTest::newRow("direct conversation with a bot") << "direct" << 1000 << false << QStringList{"helper", self} << QStringList{};
}

void tst_KorvoSendContext::validationTargets()
{
    QFETCH(QString, where);
    QFETCH(int, type);
    QFETCH(bool, command);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, excluded);
    KorvoConvo *convo = where == QLatin1String("room") ? room() : direct(m_helper);
    MessageBody body;
    body.mutable_text()->set_text("/run@helper now");
    auto *context = new KorvoSendContext(nullptr, type, convo, body, command ? QStringLiteral("/run@helper") : QString(),
                                         command ? m_helper : nullptr, {}, {m_dave}, false);
    m_made.append(context);
    QCOMPARE(names(context->users), targets);
    QList<KorvoUser *> invalid;
    for (const QPointer<KorvoDBObject> &each : context->outbox()->invalidUsers)
        invalid << qobject_cast<KorvoUser *>(each.data());
    QCOMPARE(names(invalid), excluded);
}

void tst_KorvoSendContext::complianceBot_data()
{
    QTest::addColumn<bool>("plainClient");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("added");
    QTest::newRow("enterprise text") << false << 1000 << true;
    QTest::newRow("plain messenger") << true << 1000 << false;
    for (int type : {4006, 4007, 4015, 4016, 4999})
        QTest::addRow("enterprise %d", type) << false << type << false;
}

void tst_KorvoSendContext::complianceBot()
{
    QFETCH(bool, plainClient);
    QFETCH(int, type);
    QFETCH(bool, added);
    KorvoUser *bot = m_fx->user(QStringLiteral("compliance@example.org"));
    m_env.plainClient = plainClient;
    m_env.bot = bot;
    KorvoSendContext *context = text(room(), type);
    QCOMPARE(context->users.contains(bot), added);
}

void tst_KorvoSendContext::botCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("log");
    QTest::newRow("known bot") << "/weather@helper tomorrow" << "/weather@helper" << true << "BOT INFO: (/weather@helper, @helper)";
    QTest::newRow("double slash") << "//w1@helper" << "//w1@helper" << true << "BOT INFO: (//w1@helper, @helper)";
    QTest::newRow("unknown bot") << "/weather@nobody" << "" << false << "BOT USER NOT FOUND FOR BOT MENTION";
    QTest::newRow("not at the start") << "hi /weather@helper" << "" << false << "";
    QTest::newRow("no mention") << "/weather" << "" << false << "";
}

void tst_KorvoSendContext::botCommand()
{
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(bool, found);
    QFETCH(QString, log);
    m_env.usersByName.insert(QStringLiteral("helper"), m_helper);
    LogCapture capture;
    QString parsed = QStringLiteral("stale");
    KorvoUser *user = m_bob;
    KorvoSendContext::parseBotCommand(text, &parsed, &user);
    QCOMPARE(parsed, command);
    QCOMPARE(user, found ? m_helper : nullptr);
    if (!log.isEmpty())
        QVERIFY2(capture.contains(log), qPrintable(capture.lines().join('\n')));
}

void tst_KorvoSendContext::localFailure()
{
    KorvoSendContext *context = text(direct(m_bob));
    KorvoSendContext::addPendingRequest(context);
    context->setSendResult(2002, QString(), -1, true);
    QCOMPARE(context->sendState, 5);
    QCOMPARE(context->apiStatus, 2002);
    QCOMPARE(context->result, -1);
    QCOMPARE(context->errorText, KorvoAPICodeStrings::messageForCode(2002));
    QVERIFY(!KorvoSendContext::pendingRequests().contains(context));
    QCOMPARE(context->outbox()->errors.size(), 1);
    QCOMPARE(context->outbox()->state, int(KorvoMessage::SentError));

    // A text given first wins over later ones.
    context->errorText.clear();
    context->setSendResult(2001, QStringLiteral("Preemption of message send because of host sleep."), -1, false);
    context->setSendResult(2002, QString(), -1, false);
    QCOMPARE(context->errorText, QStringLiteral("Preemption of message send because of host sleep."));
}

void tst_KorvoSendContext::roomControlFailureLeavesRecordClean()
{
    KorvoSendContext *context = text(room(), 4002);
    context->setSendResult(2002, QString(), -1, true);
    QCOMPARE(context->sendState, 5);
    QVERIFY(context->outbox()->errors.isEmpty());
}

void tst_KorvoSendContext::destructorLeavesBothLists()
{
    KorvoSendContext *pending = text(direct(m_bob));
    KorvoSendContext::addPendingRequest(pending);
    KorvoSendContext *kept = text(direct(m_bob));
    m_env.autoResend = true;
    m_env.resendManager = true;
    KorvoSendContext::addPendingRequest(kept);
    KorvoSendContext::clearPendingRequests();
    QVERIFY(KorvoSendContext::keptRequests().contains(kept));
    KorvoSendContext::addPendingRequest(pending);
    m_orphans << pending->outbox() << kept->outbox();
    delete pending;
    delete kept;
    QVERIFY(KorvoSendContext::pendingRequests().isEmpty());
    QVERIFY(KorvoSendContext::keptRequests().isEmpty());
}

void tst_KorvoSendContext::clearPendingRequests_data()
{
    QTest::addColumn<bool>("autoResend");
    QTest::addColumn<int>("kept");
    QTest::newRow("automatic resend off") << false << 0;
    QTest::newRow("automatic resend on keeps text") << true << 1;
}

void tst_KorvoSendContext::clearPendingRequests()
{
    QFETCH(bool, autoResend);
    QFETCH(int, kept);
    m_env.autoResend = autoResend;
    m_env.resendManager = true;
    KorvoSendContext *textContext = text(direct(m_bob));
    KorvoSendContext *control = text(direct(m_bob), 4012);
    QSignalSpy textDone(textContext, &KorvoSendContext::signalRequestCompleted);
    QSignalSpy controlDone(control, &KorvoSendContext::signalRequestCompleted);
    KorvoSendContext::addPendingRequest(textContext);
    KorvoSendContext::addPendingRequest(control);
    LogCapture log;
    KorvoSendContext::clearPendingRequests();
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (clear reqs) : clearing 2 pending requests.")));
    QCOMPARE(textDone.size(), 1);
    QCOMPARE(controlDone.size(), 1);
    QCOMPARE(textContext->apiStatus, 2002);
    QCOMPARE(textContext->sendState, 5);
    QCOMPARE(textContext->keepForResend, autoResend);
    QVERIFY(!control->keepForResend);
    QCOMPARE(KorvoSendContext::keptRequests().size(), kept);
    QVERIFY(KorvoSendContext::pendingRequests().isEmpty());
    QCOMPARE(m_env.inProgressClears, 1);
}

void tst_KorvoSendContext::keptContextsReapedAfterScheduleDrains()
{
    m_env.autoResend = true;
    m_env.resendManager = true;
    QPointer<KorvoSendContext> kept = text(direct(m_bob));
    m_orphans << kept->outbox();
    KorvoSendContext::addPendingRequest(kept);
    KorvoSendContext::clearPendingRequests();
    QCOMPARE(KorvoSendContext::keptRequests().size(), 1);

    KorvoSendContext *next = text(direct(m_bob));
    m_env.scheduleEmpty = false;
    next->markSendComplete();
    QCOMPARE(KorvoSendContext::keptRequests().size(), 1);
    m_env.scheduleEmpty = true;
    LogCapture log;
    next->markSendComplete();
    QVERIFY(KorvoSendContext::keptRequests().isEmpty());
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (reaped)     : Total requests reaped = 1")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kept.isNull());
}

void tst_KorvoSendContext::confirmation_data()
{
    QTest::addColumn<quint64>("clientMsn");
    QTest::addColumn<bool>("forcedByGap");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("accepted") << quint64(7) << false << 0 << QString();
    QTest::newRow("server error")
        << quint64(7) << false << 2002
        << "SWITCHBOARD SEND CONFIRMATION (context lookup): Found cached send request for clientMSN = 7, "
           "MsgType_SendConfirmation (";
    QTest::newRow("gap detection")
        << quint64(7) << true << 2002
        << "SWITCHBOARD SEND CONFIRMATION (context lookup): Forced failure from gap detection, confirmation not "
           "received for clientMSN = 7, MsgType_SendConfirmation (";
    QTest::newRow("socket error")
        << quint64(-1) << false << 2002
        << "SWITCHBOARD SEND CONFIRMATION (context lookup): Forced failure from socket network error,  "
           "confirmation internally failed for send request, MsgType_SendConfirmation (";
}

void tst_KorvoSendContext::confirmation()
{
    QFETCH(quint64, clientMsn);
    QFETCH(bool, forcedByGap);
    QFETCH(int, code);
    QFETCH(QString, line);
    KorvoSendContext *context = text(direct(m_bob));
    KorvoOutbox *record = context->outbox();
    record->addGeneralUploadError(QStringLiteral("earlier"), QStringLiteral("detail"));
    QCOMPARE(record->messageBody->uploaderrors_size(), 1);
    LogCapture log;
    context->setSendConfirmation(QStringLiteral("srv-1"), 1700000100000001ULL, code, QStringLiteral("why"), clientMsn,
                                 99, forcedByGap);
    QCOMPARE(context->serverMessageId, QStringLiteral("srv-1"));
    QCOMPARE(context->serverTimestamp, 1700000100000001ULL);
    QCOMPARE(context->confirmErrorCode, code);
    QCOMPARE(record->serverMSN, qint64(99));
    if (line.isEmpty()) {
        QCOMPARE(record->messageBody->uploaderrors_size(), 0);
        QVERIFY(log.lines(QtCriticalMsg).isEmpty());
    } else {
        // The earlier error went, the confirmation's took its place.
        QCOMPARE(record->messageBody->uploaderrors_size(), 1);
        QCOMPARE(QString::fromStdString(record->messageBody->uploaderrors(0).errordetail()), QStringLiteral("why"));
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
        QVERIFY(log.contains(QStringLiteral(", ") + (clientMsn == quint64(-1) || forcedByGap ? "client" : "server")
                             + QStringLiteral(" error = ") + KorvoAPICodeStrings::messageForCode(code)));
    }
}

void tst_KorvoSendContext::finishSend()
{
    KorvoSendContext *ok = text(direct(m_bob));
    KorvoSendContext::addPendingRequest(ok);
    ok->setSendConfirmation(QStringLiteral("srv-ok"), 1700000200000005ULL, 0, QString(), 1, 2, false);
    ok->finishSend(true);
    QCOMPARE(ok->sendState, 4);
    QCOMPARE(ok->result, 1);
    QCOMPARE(ok->apiStatus, 0);
    QCOMPARE(ok->outbox()->msgID, QStringLiteral("srv-ok"));
    QCOMPARE(ok->outbox()->timestamp, 1700000200);
    QCOMPARE(ok->outbox()->usec, 5);
    QVERIFY(!KorvoSendContext::pendingRequests().contains(ok));
    QCOMPARE(m_env.metrics, 1);

    KorvoSendContext *failed = text(direct(m_bob));
    failed->setSendConfirmation(QStringLiteral("srv-bad"), 0, 2002, QStringLiteral("lost"), 3, 4, false);
    failed->finishSend(true);
    QCOMPARE(failed->sendState, 5);
    QCOMPARE(failed->apiStatus, 2002);
    QCOMPARE(failed->outbox()->msgID, QStringLiteral("srv-bad"));
    QCOMPARE(failed->outbox()->state, int(KorvoMessage::SentError));
}

void tst_KorvoSendContext::encodeFailure()
{
    KorvoSendContext *context = text(direct(m_bob));
    LogCapture log;
    QCOMPARE(context->encodeMessage(), 0);
    const QString expected = KorvoAPICodeStrings::messageForCode(2000) + QStringLiteral(" No nodes found.");
    QCOMPARE(context->errorText, expected);
    QCOMPARE(context->apiStatus, 2000);
    QCOMPARE(context->sendState, 5);
    QVERIFY(log.contains(context->typeName() + QStringLiteral(": ") + expected));

    auto *dm = new KorvoSendContext(nullptr, m_bob, 0, 0);
    m_made.append(dm);
    QCOMPARE(dm->encodeMessage(), 0);
    QVERIFY(dm->errorText.endsWith(QStringLiteral(" Message context has not been allocated.")));
}

void tst_KorvoSendContext::downgradeToLegacy()
{
    KorvoConvo *legacy = direct(m_bob);
    KorvoSendContext *plain = text(legacy);
    plain->downgradeToLegacySend(nullptr, QStringLiteral("other"));
    QCOMPARE(plain->vGroupID, QStringLiteral("d1"));
    QCOMPARE(plain->nextRequestTypes, QList<int>{1});

    auto *mlsChat = new KorvoConvo(m_fx->session.get(), QStringLiteral("chat-9"));
    mlsChat->isMLS = true;
    KorvoSendContext *mls = text(mlsChat);
    QVERIFY(mls->isMls);
    mls->requestType = 1;
    mls->nextRequestTypes.clear();
    mls->downgradeToLegacySend(mlsChat, QString());
    QVERIFY(mls->isMls); // an MLS conversation does not downgrade

    mls->downgradeToLegacySend(legacy, QString());
    QVERIFY(!mls->isMls);
    QCOMPARE(mls->requestType, 6);
    QCOMPARE(mls->nextRequestTypes, QList<int>{1});
    QCOMPARE(mls->sendState, 0);
    QCOMPARE(mls->convo, legacy);
    QCOMPARE(mls->vGroupID, QStringLiteral("d1"));
    QCOMPARE(mls->composeCtx->vGroupID, QStringLiteral("d1"));
    QVERIFY(!mls->composeCtx->isMls);
    delete mlsChat;
}

void tst_KorvoSendContext::processResponse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<int>("completions");
    QTest::addColumn<bool>("returned");
    QTest::addColumn<int>("state");
    QTest::newRow("message send") << 1 << false << 1 << true << 4;
    QTest::newRow("message send, completed by the commit thread") << 1 << true << 0 << true << 4;
    QTest::newRow("unknown type") << 42 << false << 1 << false << 5;
}

void tst_KorvoSendContext::processResponse()
{
    QFETCH(int, type);
    QFETCH(bool, suppressed);
    QFETCH(int, completions);
    QFETCH(bool, returned);
    QFETCH(int, state);
    KorvoSendContext *context = text(direct(m_bob));
    context->requestType = type;
    context->suppressCompletion = suppressed;
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    QCOMPARE(context->processResponse(), returned);
    QCOMPARE(done.size(), completions);
    QCOMPARE(context->sendState, state);
    if (type == 42)
        QCOMPARE(context->errorText, QStringLiteral("Unknown Request Type"));
}

void tst_KorvoSendContext::mlsUpgradeOnDestruction_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("capable");
    QTest::addColumn<bool>("forceLegacy");
    QTest::addColumn<bool>("asked");
    QTest::newRow("capable recipients") << 1000 << true << false << true;
    QTest::newRow("not capable") << 1000 << false << false << false;
    QTest::newRow("legacy forced") << 1000 << true << true << false;
    QTest::newRow("leaving the room") << 4003 << true << false << false;
    QTest::newRow("deleting the room") << 4005 << true << false << false;
}

void tst_KorvoSendContext::mlsUpgradeOnDestruction()
{
    QFETCH(int, type);
    QFETCH(bool, capable);
    QFETCH(bool, forceLegacy);
    QFETCH(bool, asked);
    m_env.forceLegacy = forceLegacy;
    KorvoConvo *convo = direct(m_bob);
    KorvoSendContext *context = text(convo, type);
    context->mlsUpgradeCapable = capable;
    m_orphans << context->outbox();
    delete context;
    QCOMPARE(m_env.upgrades.contains(convo), asked);
}

void tst_KorvoSendContext::refusedResendLeavesSchedule_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("refused");
    QTest::newRow("server refused") << 12 << true;
    QTest::newRow("compose failure") << 2000 << true;
    QTest::newRow("network failure") << 2002 << false;
    QTest::newRow("host asleep") << 2001 << false;
    QTest::newRow("unauthorized unschedules itself") << 76 << false;
}

void tst_KorvoSendContext::refusedResendLeavesSchedule()
{
    QFETCH(int, status);
    QFETCH(bool, refused);
    KorvoSendContext *original = text(direct(m_bob));
    auto *resend = new KorvoSendContext(nullptr, original->outbox(), QString(), nullptr, {});
    m_made.append(resend);
    resend->setSendResult(status, QString(), -1, true);
    QCOMPARE(m_env.refused.contains(original->outbox()), refused);
    // A first send that fails is not the resend manager's business.
    original->setSendResult(12, QString(), -1, true);
    QCOMPARE(m_env.refused.size(), refused ? 1 : 0);
}

void tst_KorvoSendContext::listsAcrossThreads()
{
    // The send thread appends and drains while the commit thread finishes
    // other contexts: the lists stay whole.
    QList<KorvoSendContext *> mine;
    QList<KorvoSendContext *> theirs;
    for (int i = 0; i < 50; ++i) {
        mine << text(direct(m_bob));
        theirs << text(direct(m_bob));
    }
    std::unique_ptr<QThread> other(QThread::create([&theirs] {
        for (int round = 0; round < 200; ++round) {
            for (KorvoSendContext *context : theirs)
                KorvoSendContext::addPendingRequest(context);
            for (KorvoSendContext *context : theirs)
                KorvoSendContext::removePendingRequest(context);
        }
    }));
    other->start();
    for (int round = 0; round < 200; ++round) {
        for (KorvoSendContext *context : mine)
            KorvoSendContext::addPendingRequest(context);
        QVERIFY(KorvoSendContext::pendingRequests().size() >= mine.size());
        for (KorvoSendContext *context : mine)
            KorvoSendContext::removePendingRequest(context);
    }
    QVERIFY(other->wait(10000));
    QVERIFY(KorvoSendContext::pendingRequests().isEmpty());
}

// Sends written in one burst are made within the same millisecond; each
// still gets an id of its own, rising in the order they were made.
void tst_KorvoSendContext::requestIdsNeverRepeat()
{
    KorvoConvo *convo = direct(m_bob);
    qint64 previous = 0;
    for (int i = 0; i < 50; ++i) {
        const qint64 id = text(convo)->requestId;
        QVERIFY2(id > previous, qPrintable(QString::number(i)));
        previous = id;
    }
}

QTEST_GUILESS_MAIN(tst_KorvoSendContext)
#include "tst_KorvoSendContext.moc"
