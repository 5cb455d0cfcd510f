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
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "support/SettingsTestEnv.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeResendHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failedSendIsResentUntilLogout();
    void disabledSettingKeepsSendsFailed();

private:
    // The service logged in and past its log-on backlog, so the manager's
    // ticks may resend.
    static void logIn(KorvoMessageService *service);
    static bool watchdogActive(KorvoMessageSendThread *worker);
    KorvoOutbox *failedText(KorvoConvo *convo, const QString &id);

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
    KorvoSessionState::setActiveSession(&session);
    auto restore = qScopeGuard([this] {
        KorvoSessionState::setActiveSession(nullptr);
        qDeleteAll(m_messages);
        m_messages.clear();
    });
    auto *convo = new KorvoConvo(fx.session.get(), QStringLiteral("S1"), QString(),
                                 {fx.user(QStringLiteral("bob@example.org"))}, 3600, 0, false, false, false);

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
    auto *convo = new KorvoConvo(fx.session.get(), QStringLiteral("S2"), QString(),
                                 {fx.user(QStringLiteral("bob@example.org"))}, 3600, 0, false, false, false);
    KorvoRuntimeMessageService runtime(nullptr, nullptr);
    logIn(runtime.service());
    KorvoMessageResendMgr *resends = runtime.service()->resendMgr();
    KorvoOutbox *text = failedText(convo, QStringLiteral("t-2"));
    resends->schedule(text, 2002);
    QVERIFY(!resends->isScheduled(text));
    QCOMPARE(text->state, int(KorvoMessage::SentError));
    QCOMPARE(text->retryCount, 1);
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeResendHost)
#include "tst_KorvoRuntimeResendHost.moc"
