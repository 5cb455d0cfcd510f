#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SendPathTestKit.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoSendContext.h"
#include "messageservice/KorvoSendThreadHost.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"
#include "userrequests/KorvoUserValidationResult.h"

#include "MessageBody.pb.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

// A validated device: its app carries the id the switchboard knows it by.
static KorvoApp *appWithId(const KorvoUserSession *session, const QString &appId, KorvoUser *user)
{
    KorvoApp::DeviceValues values;
    values.appId = appId;
    return KorvoApp::getKorvoApp(session, QStringLiteral("local-hash-") + appId, values, user, false);
}

// The message service and runtime as the send worker sees them.
class FakeSendThreadHost : public KorvoSendThreadHost
{
public:
    int commitSyncState() const override { return syncState; }
    bool hostGoingToSleep() const override { return sleeping; }
    void submitRequest(KorvoRequestContext *context) override { submitted.append(context); }
    void recordSendEvent(const KorvoSendContext *) override { ++sendEvents; }
    Compliance compliance() const override { return complianceValues; }
    bool ensureComplianceBot(KorvoSession *, const Compliance &) override
    {
        ++botRequests;
        return botMade;
    }
    qint64 appClockSeconds() const override { return 1700000000; }

    int syncState = 0;
    bool sleeping = false;
    Compliance complianceValues;
    bool botMade = true;
    int botRequests = 0;
    int sendEvents = 0;
    QList<KorvoRequestContext *> submitted;
};

// Counts what the watchdog's timeout reaches.
class TimerPeek : public QTimer
{
public:
    int timeoutReceivers() const { return receivers(SIGNAL(timeout())); }
};

class tst_KorvoMessageSendThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceptance_data();
    void acceptance();
    void validationFailure_data();
    void validationFailure();
    void validatedSendIsHandedOn();
    void oneToOnePeerWithoutDevices_data();
    void oneToOnePeerWithoutDevices();
    void roomSkipsFailingMembers();
    void noRecipients_data();
    void noRecipients();
    void controlWithoutRecipientsIsLocal();
    void validationErrorBits_data();
    void validationErrorBits();
    void hostSleepAtEncoding();
    void loginAndLogout();
    void compliance_data();
    void compliance();
    void watchdog();

private:
    KorvoConvo *direct();
    KorvoConvo *room(const QList<KorvoUser *> &members);
    KorvoSendContext *make(KorvoConvo *convo, int type = 1000);
    // Accepts the context and answers its validation with the results.
    void validate(KorvoSendContext *context, const QList<QPair<KorvoUser *, int>> &results,
                  const QHash<KorvoUser *, QStringList> &apps);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_compose;
    FakeSendEnvironment m_env;
    FakeSendThreadHost m_host;
    std::unique_ptr<KorvoMessageSendThread> m_worker;
    KorvoUser *m_bob = nullptr;
    KorvoUser *m_carol = nullptr;
    QList<QPointer<KorvoSendContext>> m_made;
};

void tst_KorvoMessageSendThread::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    SendPathTestKit::install(*m_fx, m_compose, m_env);
    m_host = FakeSendThreadHost();
    m_worker = std::make_unique<KorvoMessageSendThread>(nullptr, &m_host);
    m_worker->slotLogin(nullptr);
    m_bob = m_fx->user(QStringLiteral("bob@example.org"));
    m_carol = m_fx->user(QStringLiteral("carol@example.org"));
}

void tst_KorvoMessageSendThread::cleanup()
{
    m_worker.reset();
    SendPathTestKit::release(m_made);
    m_fx.reset();
}

KorvoConvo *tst_KorvoMessageSendThread::direct()
{
    return new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {m_bob}, 3600, 0, false, false, false);
}

KorvoConvo *tst_KorvoMessageSendThread::room(const QList<KorvoUser *> &members)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(), members, 3600, 0, false,
                                 false, false);
    for (KorvoUser *member : members)
        convo->setMemberValidity(member->serverIdHash(), "key-" + member->userId().toUtf8());
    return convo;
}

KorvoSendContext *tst_KorvoMessageSendThread::make(KorvoConvo *convo, int type)
{
    MessageBody body;
    body.mutable_text()->set_text("hello");
    auto *context = new KorvoSendContext(nullptr, type, convo, body, QString(), nullptr, {}, {}, false);
    m_made.append(context);
    return context;
}

void tst_KorvoMessageSendThread::validate(KorvoSendContext *context, const QList<QPair<KorvoUser *, int>> &results,
                                          const QHash<KorvoUser *, QStringList> &apps)
{
    m_worker->slotMessageSendRequest(context);
    QVERIFY(m_host.submitted.contains(context));
    for (const auto &entry : results) {
        KorvoUserValidationResult result;
        result.user = entry.first;
        result.apiErrorCode = entry.second;
        context->validationResults.append(result);
        QList<KorvoApp *> list;
        for (const QString &hash : apps.value(entry.first))
            list.append(appWithId(m_fx->session.get(), hash, entry.first));
        context->appsByUname.insert(entry.first->serverIdHash(), list);
    }
    // The validation completes on the task thread; here it answers at once.
    emit context->KorvoUserValidateUpdate::signalRequestCompleted(context);
}

void tst_KorvoMessageSendThread::acceptance_data()
{
    QTest::addColumn<int>("syncState");
    QTest::addColumn<bool>("sleeping");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    const QString offline = KorvoAPICodeStrings::messageForCode(2002);
    QTest::newRow("idle") << 0 << false << true << 0 << QString();
    QTest::newRow("sync ended") << 3 << false << true << 0 << QString();
    QTest::newRow("logging on") << 1 << false << true << 2002 << offline;
    QTest::newRow("downloading") << 2 << false << true << 2002 << offline;
    QTest::newRow("no commit worker") << 10 << false << true << 2002 << offline;
    QTest::newRow("logged out") << 0 << false << false << 2002 << offline;
    QTest::newRow("host going to sleep") << 0 << true << true << 2001
                                         << QStringLiteral("Preemption of message send because of host sleep.");
}

void tst_KorvoMessageSendThread::acceptance()
{
    QFETCH(int, syncState);
    QFETCH(bool, sleeping);
    QFETCH(bool, loggedIn);
    QFETCH(int, status);
    QFETCH(QString, error);
    m_host.syncState = syncState;
    m_host.sleeping = sleeping;
    if (!loggedIn)
        m_worker->slotLogout(nullptr, ReasonLogout);
    KorvoSendContext *context = make(direct());
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    m_worker->slotMessageSendRequest(context);
    QCOMPARE(m_host.sendEvents, 1);
    QCOMPARE(context->apiStatus, status);
    QCOMPARE(context->errorText, error);
    QCOMPARE(done.size(), status == 0 ? 0 : 1);
    QCOMPARE(m_host.submitted.contains(context), status == 0);
    QCOMPARE(KorvoSendContext::pendingRequests().contains(context), status == 0);
    QCOMPARE(context->sendState, status == 0 ? 1 : 5);
}

void tst_KorvoMessageSendThread::validationFailure_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("suspended");
    QTest::newRow("network failure") << -100 << 1 << -100 << QString() << false;
    QTest::newRow("data-classification provider") << 81 << 1 << 81
                                                   << "An issue occured when reaching out to TDF provider." << false;
    QTest::newRow("server error") << 12 << 1 << 12 << "Validation service failed" << false;
    QTest::newRow("no code, failed result") << 0 << -5 << -101 << "Validation service failed" << false;
    QTest::newRow("account suspended") << 3 << 1 << 3 << "Validation service failed" << true;
    QTest::newRow("device suspended") << 4 << 1 << 4 << "Validation service failed" << true;
}

void tst_KorvoMessageSendThread::validationFailure()
{
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    QFETCH(int, finalStatus);
    QFETCH(QString, text);
    QFETCH(bool, suspended);
    KorvoSendContext *context = make(direct());
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    QSignalSpy suspendedSpy(m_worker.get(), &KorvoMessageSendThread::signalSuspendedAccount);
    m_worker->slotMessageSendRequest(context);
    context->apiStatus = apiStatus;
    context->result = result;
    emit context->KorvoUserValidateUpdate::signalRequestCompleted(context);
    QCOMPARE(done.size(), 1);
    QCOMPARE(context->sendState, 5);
    QCOMPARE(context->apiStatus, finalStatus);
    QCOMPARE(context->errorText, text);
    QCOMPARE(suspendedSpy.size(), suspended ? 1 : 0);
    QVERIFY(!KorvoSendContext::pendingRequests().contains(context));
    QVERIFY(!context->outbox()->errors.isEmpty());
    QCOMPARE(context->outbox()->errors.first()->code, finalStatus);
}

void tst_KorvoMessageSendThread::validatedSendIsHandedOn()
{
    KorvoSendContext *context = make(direct());
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    QSignalSpy handedOn(m_worker.get(), &KorvoMessageSendThread::signalMessageSendSwitchboard);
    validate(context, {{m_bob, 0}, {m_fx->self, 0}},
             {{m_bob, {"bob-1", "bob-2"}}, {m_fx->self, {"own-1"}}});
    QCOMPARE(done.size(), 0);
    QCOMPARE(handedOn.size(), 1);
    QCOMPARE(handedOn.first().at(1).value<KorvoSendContext *>(), context);
    QCOMPARE(context->sendState, 2);
    QCOMPARE(context->deviceTotal, 3);
    QCOMPARE(context->composeCtx->recipientTargets.size(), 2);
    QCOMPARE(context->composeCtx->outboxTargets.size(), 1);
    // The switchboard is told the devices' app ids, never the local hashes.
    QCOMPARE(context->composeCtx->recipientTargets.at(0).first, QStringLiteral("bob-1"));
    QCOMPARE(context->composeCtx->recipientTargets.at(1).first, QStringLiteral("bob-2"));
    QCOMPARE(context->composeCtx->outboxTargets.at(0).first, QStringLiteral("own-1"));
    QVERIFY(!KorvoSendContext::pendingRequests().contains(context));
}

void tst_KorvoMessageSendThread::oneToOnePeerWithoutDevices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("aborted");
    QTest::newRow("text aborts") << 1000 << true;
    QTest::newRow("key verification goes on") << 3000 << false;
}

void tst_KorvoMessageSendThread::oneToOnePeerWithoutDevices()
{
    QFETCH(int, type);
    QFETCH(bool, aborted);
    KorvoSendContext *context = make(direct(), type);
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    QSignalSpy refresh(m_worker.get(), &KorvoMessageSendThread::signalBatchUserStatusRefresh);
    QSignalSpy handedOn(m_worker.get(), &KorvoMessageSendThread::signalMessageSendSwitchboard);
    validate(context, {{m_bob, 0}, {m_fx->self, 0}}, {{m_fx->self, {"own-1"}}});
    QCOMPARE(refresh.size(), 1);
    QCOMPARE(refresh.first().at(1).value<QList<KorvoUser *>>(), QList<KorvoUser *>{m_bob});
    QVERIFY(refresh.first().at(2).toBool());
    if (aborted) {
        // The send failed and says so: the outbox cannot turn "sent".
        QCOMPARE(done.size(), 1);
        QCOMPARE(handedOn.size(), 0);
        QCOMPARE(context->sendState, 5);
        QCOMPARE(context->apiStatus, -34);
        QCOMPARE(context->result, -34);
        QCOMPARE(context->errorText, KorvoAPICodeStrings::messageForCode(-34, m_bob->userId()));
        QCOMPARE(context->outbox()->state, int(KorvoMessage::SentError));
    } else {
        QCOMPARE(done.size(), 0);
        QCOMPARE(handedOn.size(), 1);
    }
    QCOMPARE(context->outbox()->invalidUsers.size(), 1);
}

void tst_KorvoMessageSendThread::roomSkipsFailingMembers()
{
    KorvoUser *dave = m_fx->user(QStringLiteral("dave@example.org"));
    KorvoConvo *convo = room({m_bob, m_carol, dave});
    KorvoSendContext *context = make(convo);
    QSignalSpy handedOn(m_worker.get(), &KorvoMessageSendThread::signalMessageSendSwitchboard);
    // bob is fine, carol has no device, dave is refused with 99 (reported as 2).
    validate(context, {{m_bob, 0}, {m_carol, 0}, {dave, 99}},
             {{m_bob, {"bob-1"}}, {dave, {"dave-1"}}});
    QCOMPARE(handedOn.size(), 1);
    QCOMPARE(context->failedRecipientCount, 2);
    QCOMPARE(context->composeCtx->recipients, QList<KorvoUser *>{m_bob});
    QList<int> codes;
    for (KorvoError *error : context->outbox()->errors)
        codes << error->code;
    QCOMPARE(codes, (QList<int>{-34, 2}));
    QCOMPARE(context->outbox()->invalidUsers.size(), 2);
    // carol's nodes went with her validation entry.
    QVERIFY(!context->appsByUname.contains(m_carol->serverIdHash()));
}

void tst_KorvoMessageSendThread::noRecipients_data()
{
    QTest::addColumn<bool>("roomWithoutMembers");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::newRow("one-to-one fails") << false << 5 << 2000;
    QTest::newRow("empty room is local") << true << 4 << 0;
}

void tst_KorvoMessageSendThread::noRecipients()
{
    QFETCH(bool, roomWithoutMembers);
    QFETCH(int, state);
    QFETCH(int, status);
    KorvoConvo *convo = roomWithoutMembers ? room({}) : direct();
    KorvoSendContext *context = make(convo);
    if (!roomWithoutMembers)
        context->convoType = KorvoConvo::Room; // a room whose snapshot still has bob
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    LogCapture log;
    validate(context, {}, {});
    QCOMPARE(done.size(), 1);
    QCOMPARE(context->sendState, state);
    QCOMPARE(context->apiStatus, status);
    if (roomWithoutMembers) {
        QVERIFY(log.contains(QStringLiteral("Content messages sent will be processed locally only, as there are no "
                                            "recipients { type : ")));
        QCOMPARE(context->outbox()->destructTime, 1700000000 + 3600);
    } else {
        QCOMPARE(context->errorText, KorvoAPICodeStrings::messageForCode(2000) + QStringLiteral(" No nodes found."));
    }
    QVERIFY(!KorvoSendContext::pendingRequests().contains(context));
}

void tst_KorvoMessageSendThread::controlWithoutRecipientsIsLocal()
{
    KorvoSendContext *context = make(room({m_bob}), 4012);
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    QSignalSpy handedOn(m_worker.get(), &KorvoMessageSendThread::signalMessageSendSwitchboard);
    LogCapture log;
    validate(context, {}, {});
    QCOMPARE(done.size(), 1);
    QCOMPARE(handedOn.size(), 0);
    QCOMPARE(context->sendState, 4);
    QCOMPARE(m_compose.encodeCalls, 0);
    QVERIFY(log.contains(QStringLiteral("ROOM STATE: room/group control message send will be processed locally only, "
                                        "as no recipients { type : ")));
}

void tst_KorvoMessageSendThread::validationErrorBits_data()
{
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("check failed") << quint64(1) << -101 << "Validation service failed";
    QTest::newRow("unauthorized user") << quint64(2) << 76 << "Unauthorized user present in conversation";
}

void tst_KorvoMessageSendThread::validationErrorBits()
{
    QFETCH(quint64, flags);
    QFETCH(int, status);
    QFETCH(QString, text);
    KorvoSendContext *context = make(direct());
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    context->validationFlags = flags;
    validate(context, {{m_bob, 0}}, {{m_bob, {"bob-1"}}});
    QCOMPARE(done.size(), 1);
    QCOMPARE(context->apiStatus, status);
    QCOMPARE(context->result, 1); // the last addRecipient result
    QCOMPARE(context->errorText, text);
}

void tst_KorvoMessageSendThread::hostSleepAtEncoding()
{
    KorvoSendContext *context = make(direct());
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    m_worker->slotMessageSendRequest(context);
    m_host.sleeping = true;
    KorvoUserValidationResult result;
    result.user = m_bob;
    context->validationResults.append(result);
    context->appsByUname.insert(m_bob->serverIdHash(),
                                {appWithId(m_fx->session.get(), QStringLiteral("bob-1"), m_bob)});
    emit context->KorvoUserValidateUpdate::signalRequestCompleted(context);
    QCOMPARE(done.size(), 1);
    QCOMPARE(context->apiStatus, 2001);
    QCOMPARE(context->errorText, QStringLiteral("Preemption of message send because of host sleep."));
}

void tst_KorvoMessageSendThread::loginAndLogout()
{
    QVERIFY(m_worker->resendManager());
    QVERIFY(m_worker->resendWatchdog());
    QSignalSpy states(m_worker.get(), &KorvoMessageSendThread::signalWorkerStateChanged);
    QSignalSpy downloads(m_worker.get(), &KorvoMessageSendThread::signalClearPendingDownloads);
    KorvoSendContext *context = make(direct());
    m_worker->slotMessageSendRequest(context);
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);

    // MLS-only resets leave the worker and its sends alone.
    m_worker->slotLogout(nullptr, ReasonMlsSoftReset);
    QCOMPARE(m_worker->loginState(), 1);
    QVERIFY(KorvoSendContext::pendingRequests().contains(context));

    m_worker->slotLogout(nullptr, ReasonLogout);
    QCOMPARE(m_worker->loginState(), 2);
    QCOMPARE(done.size(), 1);
    QCOMPARE(context->apiStatus, 2002);
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(0).toInt(), 2);

    KorvoMessageResendMgr *manager = m_worker->resendManager();
    m_worker->slotLogin(nullptr);
    QCOMPARE(m_worker->loginState(), 1);
    QCOMPARE(m_worker->resendManager(), manager);
    QCOMPARE(states.last().at(0).toInt(), 1);
}

void tst_KorvoMessageSendThread::compliance_data()
{
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("botMade");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("failures");
    QTest::newRow("enabled") << true << true << "Compliance Enabled." << 0;
    QTest::newRow("bot could not be made") << true << false << "Compliance Enabled." << 1;
    QTest::newRow("missing key") << false << true << "Compliance Disabled." << 0;
}

void tst_KorvoMessageSendThread::compliance()
{
    QFETCH(bool, complete);
    QFETCH(bool, botMade);
    QFETCH(QString, line);
    QFETCH(int, failures);
    m_host.complianceValues = {true, QStringLiteral("Archive"), complete ? QStringLiteral("ab12") : QString(),
                               QStringLiteral("archive_bot")};
    m_host.botMade = botMade;
    KorvoMessageSendThread worker(nullptr, &m_host);
    QSignalSpy failed(&worker, &KorvoMessageSendThread::signalComplianceFailure);
    LogCapture log;
    worker.slotLogin(reinterpret_cast<KorvoSession *>(&m_host)); // any session: the host makes the bot
    QVERIFY(log.contains(line));
    QCOMPARE(failed.size(), failures);
    QCOMPARE(m_host.botRequests, complete ? 1 : 0);
}

void tst_KorvoMessageSendThread::watchdog()
{
    QTimer *timer = m_worker->resendWatchdog();
    m_worker->slotActivateResendWatchdog(500);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    LogCapture log;
    m_worker->slotActivateResendWatchdog(500);
    QVERIFY(log.lines().isEmpty());
    m_worker->slotActivateResendWatchdog(3000);
    QCOMPARE(timer->interval(), 3000);
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (watchdog)   : activate/reconfigure watchdog, "
                                        "interval = 3000ms")));
    // However often it was reconfigured, one tick reaches the manager once.
    QCOMPARE(static_cast<TimerPeek *>(timer)->timeoutReceivers(), 1);
    m_worker->slotActivateResendWatchdog(0);
    QVERIFY(!timer->isActive());
    QCOMPARE(static_cast<TimerPeek *>(timer)->timeoutReceivers(), 0);
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (watchdog)   : deactivate watchdog, interval = 0ms")));
}

QTEST_GUILESS_MAIN(tst_KorvoMessageSendThread)
#include "tst_KorvoMessageSendThread.moc"
