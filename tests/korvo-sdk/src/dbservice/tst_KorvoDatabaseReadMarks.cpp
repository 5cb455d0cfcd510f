#include "ConvoTestSupport.h"
#include "DbServiceTestKit.h"
#include "FakeMessageServices.h"
#include "FakeMessageSession.h"

#include "dbservice/KorvoDatabaseService.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

// Read marks handed to the database thread: the read state reported to the
// account's other devices, and a conversation deleted while the mark waited.
class tst_KorvoDatabaseReadMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readSyncIsReportedForLocalReads_data();
    void readSyncIsReportedForLocalReads();
    void conversationGoneBeforeTheMarkIsSkipped();

private:
    KorvoConvo *convoWithUnread();

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    FakeMessageServices m_services;
};

void tst_KorvoDatabaseReadMarks::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->servicesAbove = &m_services;
    m_messages->sharedContext = m_fx->session->cryptoContext();
    KorvoConvo::setMessageSession(m_messages.get());
    KorvoMessage::clearLiveMessages();
}

void tst_KorvoDatabaseReadMarks::cleanup()
{
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

KorvoConvo *tst_KorvoDatabaseReadMarks::convoWithUnread()
{
    const QString id = QString(64, QLatin1Char('f'));
    QList<KorvoUser *> members{m_fx->user(QStringLiteral("bob@example.com"))};
    auto *convo = new KorvoConvo(m_fx->session.get(), id, QStringLiteral("title"), members, 3600, 0, true, false,
                                 true);
    KorvoConvo::convoAdd(id, convo, false);
    convo->save();
    for (int i = 1; i <= 2; ++i) {
        auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, QStringLiteral("in-%1").arg(i), id, 1000, 0,
                                       1700000000 + i, 0, QStringLiteral("app"), QStringLiteral("sender-hash"), 0,
                                       nullptr, m_messages.get());
        message->bodyText = QStringLiteral("hi");
        convo->addMessage(message);
    }
    convo->lastViewTimestamp = 1700000005;
    return convo;
}

void tst_KorvoDatabaseReadMarks::readSyncIsReportedForLocalReads_data()
{
    QTest::addColumn<bool>("isLocal");
    QTest::newRow("read on this device") << true;
    QTest::newRow("read on another device") << false;
}

void tst_KorvoDatabaseReadMarks::readSyncIsReportedForLocalReads()
{
    QFETCH(bool, isLocal);
    KorvoConvo *convo = convoWithUnread();
    KorvoDatabaseService service;
    service.login();
    QVERIFY(QTest::qWaitFor([&] { return service.workerState() == 1; }, 5000));
    QSignalSpy reports(&service, &KorvoDatabaseService::signalReportDeviceSync);
    QVERIFY(service.markReadMsgs(convo, isLocal));
    QVERIFY(drainWorker(service));
    QCOMPARE(reports.count(), isLocal ? 1 : 0);
    if (!isLocal)
        return;
    const QList<QVariant> report = reports.first();
    QCOMPARE(report.at(0).toString(), convo->vGroupID);
    QCOMPARE(report.at(1).toLongLong(), qint64(1700000005));
    QCOMPARE(report.at(3).toInt(), KorvoConvo::totalUnreadMessages());
    QCOMPARE(report.at(6).toString(), QStringLiteral("READ-SYNC UPDATE"));
}

void tst_KorvoDatabaseReadMarks::conversationGoneBeforeTheMarkIsSkipped()
{
    KorvoConvo *convo = convoWithUnread();
    KorvoDatabaseService service;
    service.login();
    QVERIFY(QTest::qWaitFor([&] { return service.workerState() == 1; }, 5000));
    QSignalSpy reports(&service, &KorvoDatabaseService::signalReportDeviceSync);
    // The worker is busy while the mark waits; the conversation goes meanwhile.
    auto *blocker = new GateContext;
    QVERIFY(service.makeRequest(blocker, true));
    QVERIFY(service.markReadMsgs(convo, true));
    convo->messageList.clear();
    delete KorvoConvo::removeFromConvoList(convo->vGroupID);
    blocker->gate.release();
    QVERIFY(drainWorker(service));
    QCOMPARE(reports.count(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoDatabaseReadMarks)
#include "tst_KorvoDatabaseReadMarks.moc"
