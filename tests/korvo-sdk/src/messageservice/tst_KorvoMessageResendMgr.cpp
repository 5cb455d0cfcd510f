#include "ConvoTestSupport.h"

#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoResendHost.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

// Settings, the commit worker's state and the edit manager's resend as the
// manager sees them; stored rows come from the real query.
class FakeResendHost : public KorvoResendHost
{
public:
    bool autoResendEnabled() const override { return enabled; }
    int resendPeriodMinutes() const override { return period; }
    qint64 appClockSeconds() const override { return clock; }
    bool isClientOnline() const override { return online; }
    bool resendMessage(KorvoMessage *message) override
    {
        resent.append(message);
        return true;
    }
    QList<QPair<QString, QString>> failedRows(qint64 bound, bool olderThan) const override
    {
        return KorvoMessageResendMgr::storedFailedRows(bound, olderThan);
    }
    KorvoConvo *convoFor(const QString &vGroupID) const override { return KorvoConvo::convoForVGroupID(vGroupID); }
    KorvoMessage *messageFor(KorvoConvo *, const QString &tMsgID) const override { return stored.value(tMsgID); }
    void queueSendCompletedMetric(KorvoMessage *message) const override { metrics.append(message); }
    void rekeyMessage(KorvoMessage *) const override {}

    bool enabled = true;
    int period = 20;
    qint64 clock = 1700000000;
    bool online = true;
    QHash<QString, KorvoMessage *> stored;
    QList<KorvoMessage *> resent;
    mutable QList<KorvoMessage *> metrics;
};

class tst_KorvoMessageResendMgr : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scheduleByKind_data();
    void scheduleByKind();
    void disabledMarksFailed();
    void oneResendAtATime();
    void sameMicrosecondBothResent();
    void refusedResendDoesNotBlock();
    void noTicksWhileSyncing();
    void completedFindsOriginalTime();
    void removeConvo();
    void startupAgeOut();
    void switchingOffClearsMarks();
    void emptyStatusReport();

private:
    KorvoOutbox *message(const QString &id, int type, qint32 seconds, qint32 usec = 0);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeResendHost m_host;
    std::unique_ptr<KorvoMessageResendMgr> m_mgr;
    KorvoConvo *m_convo = nullptr;
    QList<KorvoOutbox *> m_messages;
};

void tst_KorvoMessageResendMgr::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_fx->convoRules.autoResend = true;
    m_host = FakeResendHost();
    m_mgr = std::make_unique<KorvoMessageResendMgr>(&m_host);
    m_convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("S1"), QString(), {m_fx->user("bob@example.org")},
                             3600, 0, false, false, false);
}

void tst_KorvoMessageResendMgr::cleanup()
{
    m_mgr.reset();
    qDeleteAll(m_messages);
    m_messages.clear();
    m_fx.reset();
}

KorvoOutbox *tst_KorvoMessageResendMgr::message(const QString &id, int type, qint32 seconds, qint32 usec)
{
    auto *outbox = new KorvoOutbox(KorvoMessage::SentError, seconds, usec, type, QByteArray(), id, 0, 0, QString(),
                                   QString(), 0, nullptr);
    outbox->vGroupID = m_convo->vGroupID;
    outbox->convo = m_convo;
    m_messages.append(outbox);
    return outbox;
}

void tst_KorvoMessageResendMgr::scheduleByKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("text") << 1000 << true;
    QTest::newRow("file") << 6000 << true;
    QTest::newRow("location") << 8000 << false;
    QTest::newRow("control") << 4012 << false;
}

void tst_KorvoMessageResendMgr::scheduleByKind()
{
    QFETCH(int, type);
    QFETCH(bool, scheduled);
    QSignalSpy interval(m_mgr.get(), &KorvoMessageResendMgr::watchdogIntervalRequested);
    KorvoOutbox *m = message(QStringLiteral("m1"), type, 1699999000, 5);
    m->retryCount = 2;
    m_mgr->schedule(m, 2002);
    QVERIFY(m->isNetworkError);
    QCOMPARE(m_mgr->isScheduled(m), scheduled);
    QCOMPARE(m->state, scheduled ? int(KorvoMessage::Resend) : int(KorvoMessage::SentError));
    QCOMPARE(m->retryCount, scheduled ? 0 : 2);
    QCOMPARE(m_convo->resendInProgress(), scheduled);
    QCOMPARE(interval.size(), scheduled ? 1 : 0);
    if (scheduled)
        QCOMPARE(interval.first().first().toInt(), 500);
}

void tst_KorvoMessageResendMgr::disabledMarksFailed()
{
    m_host.enabled = false;
    KorvoOutbox *m = message(QStringLiteral("m1"), 1000, 1699999000);
    m_mgr->schedule(m, 2002);
    QCOMPARE(m->state, int(KorvoMessage::SentError));
    QCOMPARE(m->retryCount, 1);
    QVERIFY(m->isNetworkError);
    QVERIFY(!m_mgr->isScheduled(m));
    m_mgr->completed(m);
    QVERIFY(!m->isNetworkError);
}

void tst_KorvoMessageResendMgr::oneResendAtATime()
{
    KorvoOutbox *newer = message(QStringLiteral("newer"), 1000, 1699999100);
    KorvoOutbox *older = message(QStringLiteral("older"), 1000, 1699999000);
    m_mgr->schedule(newer, 2002);
    m_mgr->schedule(older, 2002);
    m_mgr->onWatchdog();
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent, QList<KorvoMessage *>{older});
    // A network failure puts it back: the next tick resends it again.
    m_mgr->reschedule(older, 2002);
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent, (QList<KorvoMessage *>{older, older}));
    QSignalSpy interval(m_mgr.get(), &KorvoMessageResendMgr::watchdogIntervalRequested);
    m_mgr->completed(older);
    QCOMPARE(older->state, int(KorvoMessage::Sent));
    QVERIFY(!older->isNetworkError);
    QCOMPARE(interval.last().first().toInt(), 500);
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent.last(), newer);
    m_mgr->completed(newer);
    QCOMPARE(interval.last().first().toInt(), 3000);
    QVERIFY(!m_convo->resendInProgress());
}

void tst_KorvoMessageResendMgr::sameMicrosecondBothResent()
{
    KorvoOutbox *first = message(QStringLiteral("first"), 1000, 1699999000, 42);
    KorvoOutbox *second = message(QStringLiteral("second"), 1000, 1699999000, 42);
    LogCapture log;
    m_mgr->schedule(first, 2002);
    m_mgr->schedule(second, 2002);
    QVERIFY(!log.contains(QStringLiteral("Duplicate key")));
    QCOMPARE(m_mgr->scheduledCount(), 2);
    m_mgr->onWatchdog();
    m_mgr->completed(first);
    m_mgr->onWatchdog();
    m_mgr->completed(second);
    QCOMPARE(m_host.resent, (QList<KorvoMessage *>{first, second}));
    QVERIFY(m_mgr->isEmpty());
    // The same message twice is still refused.
    m_mgr->schedule(first, 2002);
    m_mgr->schedule(first, 2002);
    QCOMPARE(m_mgr->scheduledCount(), 1);
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (scheduled)  : Duplicate key = 1699999000.000042")));
}

void tst_KorvoMessageResendMgr::refusedResendDoesNotBlock()
{
    KorvoOutbox *refused = message(QStringLiteral("refused"), 1000, 1699999000);
    KorvoOutbox *next = message(QStringLiteral("next"), 1000, 1699999100);
    m_mgr->schedule(refused, 2002);
    m_mgr->schedule(next, 2002);
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent, QList<KorvoMessage *>{refused});
    m_mgr->resendRefused(refused);
    QVERIFY(!m_mgr->isScheduled(refused));
    QVERIFY(!m_mgr->isInProgress(refused));
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent, (QList<KorvoMessage *>{refused, next}));
}

void tst_KorvoMessageResendMgr::noTicksWhileSyncing()
{
    KorvoOutbox *m = message(QStringLiteral("m1"), 1000, 1699999000);
    m_mgr->schedule(m, 2002);
    m_host.online = false;
    m_mgr->onWatchdog();
    QVERIFY(m_host.resent.isEmpty());
    QVERIFY(!m_mgr->isInProgress(m));
    m_host.online = true;
    m_mgr->onWatchdog();
    QCOMPARE(m_host.resent, QList<KorvoMessage *>{m});
}

void tst_KorvoMessageResendMgr::completedFindsOriginalTime()
{
    KorvoOutbox *m = message(QStringLiteral("m1"), 1000, 1699999000, 7);
    m_mgr->schedule(m, 2002);
    // The server's later time moves the first one to the original timestamp.
    m->setServerIdAndTime(QStringLiteral("srv"), 1699999500, 1, false);
    QCOMPARE(m->origSendTimestamp, quint64(1699999000000007ULL));
    m_mgr->completed(m);
    QVERIFY(m_mgr->isEmpty());
}

void tst_KorvoMessageResendMgr::removeConvo()
{
    for (int i = 0; i < 3; ++i)
        m_mgr->schedule(message(QStringLiteral("m%1").arg(i), 1000, 1699999000 + i), 2002);
    QCOMPARE(m_mgr->scheduledCount(), 3);
    m_mgr->removeConvo(m_convo);
    QVERIFY(m_mgr->isEmpty());
    QVERIFY(!m_mgr->statusReport().contains(QStringLiteral("S1 :")));
}

void tst_KorvoMessageResendMgr::startupAgeOut()
{
    // Maximum age 20 minutes: the bound is now - 1200 - 1.
    const qint64 bound = m_host.clock - 20 * 60 - 1;
    struct Row
    {
        const char *id;
        qint64 timestamp;
        int type;
    };
    const Row rows[] = {{"at-bound", bound, 1000}, {"too-old", bound - 1, 1000}, {"young", bound + 60, 6000},
                        {"location", bound + 30, 8000}};
    int rowId = 100;
    for (const Row &row : rows) {
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_Message (_id, class, state, timestamp, usec, type, tMsgID, vGroupID, "
                           "isNetworkError, account) VALUES (%1, 2, 6, %2, 0, %3, '%4', 'S1', 1, 1)")
                .arg(rowId++)
                .arg(row.timestamp)
                .arg(row.type)
                .arg(QLatin1String(row.id))));
        KorvoOutbox *m = message(QLatin1String(row.id), row.type, qint32(row.timestamp));
        m->isNetworkError = true;
        m->lastSendAttemptTimestamp = 5;
        m_host.stored.insert(QLatin1String(row.id), m);
    }
    QSignalSpy interval(m_mgr.get(), &KorvoMessageResendMgr::watchdogIntervalRequested);
    LogCapture log;
    m_mgr->startup(false);
    QVERIFY(m_mgr->isScheduled(m_host.stored.value(QStringLiteral("at-bound"))));
    QVERIFY(m_mgr->isScheduled(m_host.stored.value(QStringLiteral("young"))));
    QVERIFY(!m_mgr->isScheduled(m_host.stored.value(QStringLiteral("too-old"))));
    QVERIFY(!m_mgr->isScheduled(m_host.stored.value(QStringLiteral("location"))));
    QCOMPARE(m_host.metrics, QList<KorvoMessage *>{m_host.stored.value(QStringLiteral("too-old"))});
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (startup)    : 1 messages aged-out from auto-resend.")));
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (startup)    : ignoring unsupported message type for "
                                        "re-send, msgType = ")));
    QVERIFY(log.contains(QStringLiteral("MESSAGE RESEND MANAGER (startup)    : 2 messages scheduled successfully.")));
    QCOMPARE(interval.last().first().toInt(), 1000);
    QVERIFY(m_convo->resendInProgress());
}

void tst_KorvoMessageResendMgr::switchingOffClearsMarks()
{
    m_mgr->schedule(message(QStringLiteral("m1"), 1000, 1699999000), 2002);
    QVERIFY(m_convo->resendInProgress());
    QSignalSpy interval(m_mgr.get(), &KorvoMessageResendMgr::watchdogIntervalRequested);
    m_mgr->resendManagerControl(false);
    QVERIFY(m_mgr->isEmpty());
    QVERIFY(!m_convo->resendInProgress());
    QCOMPARE(interval.last().first().toInt(), 0);
}

void tst_KorvoMessageResendMgr::emptyStatusReport()
{
    QCOMPARE(m_mgr->statusReport(),
             QStringLiteral("VgroupID\t\t\t\t\tResends\t In-Progress\n\n\n\n\nTimestamp\t\tMsgTempID\t\t\tVgroupID\n\n"));
}

QTEST_GUILESS_MAIN(tst_KorvoMessageResendMgr)
#include "tst_KorvoMessageResendMgr.moc"
