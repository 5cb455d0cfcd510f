// Runtime mode 0: the link logs on to the in-process mock server, which
// answers at once and sends downloads, the end of the download and
// disconnections on command.
#include "SwitchboardTestKit.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/mock/KorvoMockService.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace KorvoCore;

class tst_KorvoMockService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendsBeforeAnyClientAreDropped();
    void busyPortIsReported();
    void clientLogsOnAndDownloadsPassTheChecks();
    void onlyTheFirstClientGetsFrames();
    void disconnectRecoversWithoutConnecting();

private:
    void startLink();
    void sendDownload(qint64 msn, qint64 timestamp = 1700000000, qint64 type = 1000, const QString &id = "m");

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<KorvoMockService> m_mock;
    std::unique_ptr<KorvoSwitchboardService> m_service;
    quint16 m_port = 0;
};

void tst_KorvoMockService::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_host->profilingOn = true;
    m_mock = std::make_unique<KorvoMockService>(m_session->session.get(), QStringLiteral("MockServer"), 0);
    QTRY_VERIFY(m_mock->listenPort() != 0);
    m_port = m_mock->listenPort();
}

void tst_KorvoMockService::cleanup()
{
    m_service.reset();
    m_mock.reset();
    m_host.reset();
    m_session.reset();
}

void tst_KorvoMockService::startLink()
{
    KorvoSwitchboardOptions options;
    options.mockMode = true;
    options.mockPort = m_port;
    options.host = m_host.get();
    m_service = std::make_unique<KorvoSwitchboardService>(options);
    m_service->login(m_session->session.get(), QString(), QString(), QString(), QString(), false);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

void tst_KorvoMockService::sendDownload(qint64 msn, qint64 timestamp, qint64 type, const QString &id)
{
    emit m_mock->signalSendMessage(msn, timestamp, 5, 0, type, QStringLiteral("user"), QStringLiteral("app"), id,
                                   QStringLiteral("group"));
}

void tst_KorvoMockService::sendsBeforeAnyClientAreDropped()
{
    LogCapture log;
    sendDownload(1);
    emit m_mock->signalSendEndSync();
    emit m_mock->signalSendDisconnect();
    QTRY_COMPARE(log.count(QStringLiteral("MOCK THREAD: No client connected, aborting send.")), 2);
    QTRY_VERIFY(log.contains(QStringLiteral("MOCK THREAD: No client connected, aborting disconnect.")));
}

void tst_KorvoMockService::busyPortIsReported()
{
    LogCapture log;
    KorvoMockService second(m_session->session.get(), QStringLiteral("MockServer"), m_port);
    QSignalSpy listening(&second, &KorvoMockService::signalListening);
    QTRY_COMPARE(listening.count(), 1);
    QCOMPARE(listening.at(0).at(0).toUInt(), 0u);
    QCOMPARE(second.listenPort(), quint16(0));
    QVERIFY(log.lines(QtCriticalMsg).join('\n').contains(
        QStringLiteral("MOCK THREAD: Error - cannot listen on port %1").arg(m_port)));
}

void tst_KorvoMockService::clientLogsOnAndDownloadsPassTheChecks()
{
    startLink();
    QCOMPARE(m_service->serviceState(), int(ServiceOnline));
    QCOMPARE(m_service->worker()->upgradeRequest().url().toString(), QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
    QVERIFY(m_service->worker()->upgradeRequest().rawHeaderList().isEmpty());
    QSignalSpy reached(m_service.get(), &KorvoSwitchboardService::signalLastServerMSNReached);

    LogCapture log;
    sendDownload(1);
    sendDownload(2, 0);                       // no time stamp
    sendDownload(3, 1700000000, 1234);        // unknown message type
    sendDownload(4, 1700000000, 4500, QString()); // no message id
    sendDownload(4);                          // repeats an MSN
    sendDownload(5, 1700000000, 7003);
    emit m_mock->signalSendEndSync();
    QTRY_COMPARE(reached.count(), 1);
    QCOMPARE(reached.at(0).at(0).toLongLong(), 5);
    QCOMPARE(m_service->invalidCount(), quint64(3));
    QCOMPARE(m_service->duplicateCount(), quint64(1));
    QCOMPARE(m_service->sessionItemCount(), 6);
    QCOMPARE(m_service->syncPhase(), int(SyncOnLoginSyncEnd));
    QVERIFY(m_service->syncReport().startsWith(QStringLiteral("6 messages downloaded, ")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD VALIDATION: Invalid TIMESTAMP")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD VALIDATION: Invalid MSGTYPE")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD VALIDATION: Invalid MSGID")));
}

void tst_KorvoMockService::onlyTheFirstClientGetsFrames()
{
    startLink();
    QWebSocket second;
    QList<QByteArray> frames;
    connect(&second, &QWebSocket::binaryMessageReceived, this, [&](const QByteArray &f) { frames.append(f); });
    second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port)));
    QTRY_COMPARE(frames.size(), 1);
    QCOMPARE(frames.at(0).toHex(), QByteArray("0a020801")); // the log-on reply

    sendDownload(10);
    emit m_mock->signalSendEndSync();
    QTRY_COMPARE(m_service->syncPhase(), int(SyncOnLoginSyncEnd));
    QCOMPARE(m_service->sessionItemCount(), 1);
    QTest::qWait(50);
    QCOMPARE(frames.size(), 1);

    emit m_mock->signalSendDisconnect();
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
}

void tst_KorvoMockService::disconnectRecoversWithoutConnecting()
{
    startLink();
    QSignalSpy state(m_service.get(), &KorvoSwitchboardService::signalState);
    emit m_mock->signalSendDisconnect();
    // The loss is reported, and the recovery reports the session open again
    // without a new connection.
    QTRY_COMPARE(state.count(), 2);
    QCOMPARE(state.at(0).at(1).toInt(), int(SBNetworkError));
    QCOMPARE(state.at(1), (QVariantList{int(ServiceOnline), int(SBSessionOpened), QString(), quint64(0)}));
    QCOMPARE(m_service->linkState(), int(SBDisconnected));
}

QTEST_GUILESS_MAIN(tst_KorvoMockService)
#include "tst_KorvoMockService.moc"
