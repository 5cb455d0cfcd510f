// The send worker's resend manager as the runtime answers it. Without the
// runtime's host the manager counted automatic resend as off: a send failed
// for a network reason was marked failed and never sent again.
#include "../messageservice/WorkerHandOff.h"
#include "../messaging/ConvoTestSupport.h"

#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceTypes.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "runtime/KorvoRuntimeSelectedResend.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "support/SettingsTestEnv.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace KorvoCore;

namespace {

// The session the resend tests sign in with, made active for the test's
// scope; the failed texts the test made are freed when it ends.
class ActiveSessionScope
{
public:
    ActiveSessionScope(KorvoSession *session, QList<KorvoOutbox *> &messages) : m_messages(messages)
    {
        KorvoSessionState::setActiveSession(session);
    }
    ~ActiveSessionScope()
    {
        KorvoSessionState::setActiveSession(nullptr);
        qDeleteAll(m_messages);
        m_messages.clear();
    }
    Q_DISABLE_COPY(ActiveSessionScope)

private:
    QList<KorvoOutbox *> &m_messages;
};

} // namespace

class tst_KorvoRuntimeResendHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failedSendIsResentUntilLogout();
    void disabledSettingKeepsSendsFailed();
    void refusedResendMakesWayForTheNext();
    void pickedMessagesResent_data();
    void pickedMessagesResent();
    void pickedResendWithoutService();

private:
    // The service logged in and past its log-on backlog, so the manager's
    // ticks may resend.
    static void logIn(KorvoMessageService *service);
    static bool watchdogActive(KorvoMessageSendThread *worker);
    KorvoOutbox *failedText(KorvoConvo *convo, const QString &id);
    static KorvoConvo *bobConvo(ConvoTestFixture &fx, const QString &vGroupID);

    std::unique_ptr<SettingsTestEnv> m_env;
    QList<KorvoOutbox *> m_messages;
};

void tst_KorvoRuntimeResendHost::initTestCase()
{
    m_env = std::make_unique<SettingsTestEnv>();
    QVERIFY(createSettingsStore());
}

void tst_KorvoRuntimeResendHost::cleanupTestCase()
{
    m_env.reset();
}

void tst_KorvoRuntimeResendHost::logIn(KorvoMessageService *service)
{
    service->login(nullptr, false);
    QTRY_COMPARE(service->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
    QTRY_VERIFY(service->resendMgr());
    KorvoMessageCommitThread *commit = service->commitWorker();
    onWorkerThread(commit, [commit] {
        commit->slotCommitMessage(nullptr, KorvoMessageServiceTypes::OnLoginSyncEnd, nullptr, nullptr);
    });
    QVERIFY(service->isClientOnline());
}

bool tst_KorvoRuntimeResendHost::watchdogActive(KorvoMessageSendThread *worker)
{
    bool active = false;
    onWorkerThread(worker, [worker, &active] { active = worker->resendWatchdog()->isActive(); });
    return active;
}

KorvoConvo *tst_KorvoRuntimeResendHost::bobConvo(ConvoTestFixture &fx, const QString &vGroupID)
{
    return new KorvoConvo(fx.session.get(), vGroupID, QString(), {fx.user(QStringLiteral("bob@example.org"))}, 3600,
                          0, false, false, false);
}

KorvoOutbox *tst_KorvoRuntimeResendHost::failedText(KorvoConvo *convo, const QString &id)
{
    const qint32 now = qint32(QDateTime::currentSecsSinceEpoch());
    auto *outbox = new KorvoOutbox(KorvoMessage::SentError, now, 0, 1000, QByteArray(), id, 0, 0, QString(),
                                   QString(), 0, nullptr);
    outbox->vGroupID = convo->vGroupID;
    outbox->convo = convo;
    m_messages.append(outbox);
    return outbox;
}

void tst_KorvoRuntimeResendHost::failedSendIsResentUntilLogout()
{
    KorvoSettings::setAutoMsgResendEnabled(KorvoSettings::instance(), true);
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    fx.convoRules.autoResend = true;
    KorvoSession session(1);
    ActiveSessionScope active(&session, m_messages);
    auto *convo = bobConvo(fx, QStringLiteral("S1"));

    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    KorvoMessageService *service = runtime.service();
    // Only the hand-over is under test: the send worker must not take the
    // resend on its thread while the test holds it.
    QObject::disconnect(service, &KorvoMessageService::signalMessageSend, nullptr, nullptr);
    QSignalSpy sends(service, &KorvoMessageService::signalMessageSend);
    logIn(service);
    KorvoMessageResendMgr *resends = service->resendMgr();

    KorvoOutbox *text = failedText(convo, QStringLiteral("t-1"));
    resends->schedule(text, 2002);
    QVERIFY(resends->isScheduled(text));
    QCOMPARE(text->state, int(KorvoMessage::Resend));

    // The watchdog's own tick hands the message to the send path, once.
    QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, 3000);
    auto *context = sends.first().first().value<KorvoSendContext *>();
    QVERIFY(context);
    std::unique_ptr<KorvoSendContext> owned(context);
    QVERIFY(context->isResend);
    QCOMPARE(context->messageType, 1000);
    QVERIFY(resends->isInProgress(text));
    QTest::qWait(700);
    QCOMPARE(sends.count(), 1);

    // Log-out empties the schedule and stops the watchdog.
    QVERIFY(watchdogActive(service->sendWorker()));
    service->logout(nullptr, ReasonLogout, false);
    QTRY_VERIFY(resends->isEmpty());
    QTRY_VERIFY(!watchdogActive(service->sendWorker()));
}

// With automatic resend switched off the host says so, and a network failure
// stays a failure.
void tst_KorvoRuntimeResendHost::disabledSettingKeepsSendsFailed()
{
    KorvoSettings::setAutoMsgResendEnabled(KorvoSettings::instance(), false);
    auto enable = qScopeGuard([] { KorvoSettings::setAutoMsgResendEnabled(KorvoSettings::instance(), true); });
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    auto cleanup = qScopeGuard([this] {
        qDeleteAll(m_messages);
        m_messages.clear();
    });
    auto *convo = bobConvo(fx, QStringLiteral("S2"));
    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    logIn(runtime.service());
    KorvoMessageResendMgr *resends = runtime.service()->resendMgr();
    KorvoOutbox *text = failedText(convo, QStringLiteral("t-2"));
    resends->schedule(text, 2002);
    QVERIFY(!resends->isScheduled(text));
    QCOMPARE(text->state, int(KorvoMessage::SentError));
    QCOMPARE(text->retryCount, 1);
}

// A resend the server refuses for a reason a resend cannot mend leaves the
// schedule through the runtime's send environment, and the next message is
// sent. Without that environment the refused one stayed first, marked in
// progress, and nothing after it was ever resent.
void tst_KorvoRuntimeResendHost::refusedResendMakesWayForTheNext()
{
    KorvoSettings::setAutoMsgResendEnabled(KorvoSettings::instance(), true);
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    fx.convoRules.autoResend = true;
    KorvoSession session(1);
    ActiveSessionScope active(&session, m_messages);
    auto *convo = bobConvo(fx, QStringLiteral("S5"));
    {
        KorvoRuntimeMessageService runtime(nullptr, nullptr);
        QVERIFY(KorvoSendContext::environment());
        KorvoMessageService *service = runtime.service();
        QObject::disconnect(service, &KorvoMessageService::signalMessageSend, nullptr, nullptr);
        QSignalSpy sends(service, &KorvoMessageService::signalMessageSend);
        logIn(service);
        KorvoMessageResendMgr *resends = service->resendMgr();
        KorvoOutbox *first = failedText(convo, QStringLiteral("t-5a"));
        KorvoOutbox *second = failedText(convo, QStringLiteral("t-5b"));
        resends->schedule(first, 2002);
        resends->schedule(second, 2002);
        QCOMPARE(resends->scheduledCount(), 2);

        QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 1, 3000);
        std::unique_ptr<KorvoSendContext> refused(sends.at(0).first().value<KorvoSendContext *>());
        KorvoOutbox *refusedText = refused->outbox();
        QVERIFY(refusedText == first || refusedText == second);
        // 13: the server refuses the message itself; no later try mends it.
        refused->setSendResult(13, QString(), -1, false);
        QVERIFY(!resends->isScheduled(refusedText));
        QCOMPARE(resends->scheduledCount(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(sends.count(), 2, 3000);
        std::unique_ptr<KorvoSendContext> next(sends.at(1).first().value<KorvoSendContext *>());
        QCOMPARE(next->outbox(), refusedText == first ? second : first);
        service->logout(nullptr, ReasonLogout, false);
        QTRY_VERIFY(resends->isEmpty());
    }
    // Uninstalled with the service.
    QVERIFY(!KorvoSendContext::environment());
}

// Which picked messages of a conversation go out again: only failed outgoing
// texts and files; the request as a whole is refused when none does.
void tst_KorvoRuntimeResendHost::pickedMessagesResent_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("resent");
    QTest::newRow("failed text") << int(KorvoMessage::SentError) << 1000 << true << true;
    QTest::newRow("failed file") << int(KorvoMessage::SentError) << 6000 << true << true;
    QTest::newRow("failed location") << int(KorvoMessage::SentError) << 8000 << true << false;
    QTest::newRow("already sent") << int(KorvoMessage::Sent) << 1000 << true << false;
    QTest::newRow("waiting for the automatic resend") << int(KorvoMessage::Resend) << 1000 << true << false;
    QTest::newRow("unknown id") << int(KorvoMessage::SentError) << 1000 << false << false;
}

void tst_KorvoRuntimeResendHost::pickedMessagesResent()
{
    QFETCH(int, state);
    QFETCH(int, type);
    QFETCH(bool, known);
    QFETCH(bool, resent);
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    KorvoSession session(1);
    ActiveSessionScope active(&session, m_messages);
    auto *convo = bobConvo(fx, QStringLiteral("S3"));
    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    KorvoMessageService *service = runtime.service();
    QObject::disconnect(service, &KorvoMessageService::signalMessageSend, nullptr, nullptr);
    QSignalSpy sends(service, &KorvoMessageService::signalMessageSend);

    KorvoOutbox *picked = failedText(convo, QStringLiteral("t-3"));
    picked->state = state;
    picked->type = type;
    if (known)
        convo->messageList.addItem(picked->tMsgID, picked, false);
    QString errDetail;
    KorvoRuntimeSelectedResend().resendMessageStart(convo->vGroupID, {picked->tMsgID}, errDetail);
    if (known)
        convo->messageList.removeItem(picked->tMsgID);

    QCOMPARE(sends.count(), resent ? 1 : 0);
    QCOMPARE(errDetail.isEmpty(), resent);
    if (resent) {
        std::unique_ptr<KorvoSendContext> context(sends.first().first().value<KorvoSendContext *>());
        QVERIFY(context->isResend);
        QCOMPARE(context->messageType, type);
    }
}

// No message service, or a conversation that is gone: refused, nothing sent.
void tst_KorvoRuntimeResendHost::pickedResendWithoutService()
{
    QString errDetail;
    KorvoRuntimeSelectedResend().resendMessageStart(QStringLiteral("S4"), {QStringLiteral("t-4")}, errDetail);
    QVERIFY(!errDetail.isEmpty());
    ConvoTestFixture fx;
    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    errDetail.clear();
    KorvoRuntimeSelectedResend().resendMessageStart(QStringLiteral("gone"), {QStringLiteral("t-4")}, errDetail);
    QVERIFY(!errDetail.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeResendHost)
#include "tst_KorvoRuntimeResendHost.moc"
