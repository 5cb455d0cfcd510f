// The socket request context against loopback web-socket servers: the URL it
// opens, the headers of the upgrade, the inactivity close, the bounded
// reconnection and the abort.
#include "process/KorvoStartValues.h"
#include "transport/KorvoSocketHostQueries.h"
#include "transport/KorvoSocketRequestContext.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using namespace KorvoCore;

namespace {

// A socket context whose session opens when the server sends "open".
class TestSocketContext : public KorvoSocketRequestContext
{
    Q_OBJECT
public:
    using KorvoSocketRequestContext::KorvoSocketRequestContext;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override
    {
        ++ends;
        emit signalRequestCompleted(this);
        return false;
    }
    void slotReceivedMsg(const QByteArray &data) override
    {
        markSessionActivity();
        if (data == "open")
            sessionState = SessionOpened;
    }
    void sendSessionRequest() override
    {
        ++sessionRequests;
        addSessionHeaders();
    }
    void addSessionHeaders() override { upgradeRequest.setRawHeader("x-session", "s1"); }
    bool checkSessionHeaders() override { return upgradeRequest.hasRawHeader("x-session"); }

    int ends = 0;
    int sessionRequests = 0;

signals:
    void signalRequestCompleted(TestSocketContext *context);
};

// The host's sleep state as a test sets it.
class SleepyHost : public KorvoSocketHostQueries
{
public:
    bool hostSuspended() const override { return suspended; }
    bool suspended = false;
};

// A web-socket peer that completes the upgrade and then never answers a
// ping; it records the frames the client sends and answers a close.
class SilentPeer : public QObject
{
    Q_OBJECT
public:
    SilentPeer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, &SilentPeer::read);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/link").arg(server.serverPort()); }
    void sendBinary(const QByteArray &payload)
    {
        peer->write(QByteArray(1, char(0x82)) + char(payload.size()) + payload);
    }

    int pings = 0;
    int closeCode = -1;
    QByteArray closeReason;

private:
    void read()
    {
        buffer += peer->readAll();
        if (!upgraded) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            answerUpgrade(buffer.left(end));
            buffer.remove(0, end + 4);
            upgraded = true;
        }
        while (takeFrame()) {
        }
    }
    void answerUpgrade(const QByteArray &head)
    {
        QByteArray key;
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
        const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                           QCryptographicHash::Sha1).toBase64();
        peer->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    }
    // Client frames are short and masked here.
    bool takeFrame()
    {
        if (buffer.size() < 6)
            return false;
        const int opcode = buffer[0] & 0x0F;
        const int length = buffer[1] & 0x7F;
        if (buffer.size() < 6 + length)
            return false;
        QByteArray payload = buffer.mid(6, length);
        for (int i = 0; i < length; ++i)
            payload[i] = char(payload[i] ^ buffer[2 + (i % 4)]);
        buffer.remove(0, 6 + length);
        if (opcode == 0x9)
            ++pings;
        if (opcode == 0x8) {
            closeCode = payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 0;
            closeReason = payload.mid(2);
            peer->write(QByteArray(1, char(0x88)) + char(payload.size()) + payload);
            peer->disconnectFromHost();
        }
        return true;
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray buffer;
    bool upgraded = false;
};

// A Qt web-socket server that keeps its peers and the upgrade headers.
struct EchoServer
{
    EchoServer() : server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            QWebSocket *peer = server.nextPendingConnection();
            upgrades.append(peer->request());
            peers.append(peer);
            opened.restart();
        });
    }
    QString url(const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/link").arg(scheme).arg(server.serverPort());
    }
    QWebSocketServer server;
    QList<QNetworkRequest> upgrades;
    QList<QWebSocket *> peers;
    QElapsedTimer opened;
};

} // namespace

class tst_KorvoSocketRequestContext : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        KorvoSocketHostQueries::setInstalled(nullptr);
        KorvoStartValues::setClientType(KorvoStartValues::Standard);
    }

    void urlIsMappedToTheSocketScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https in capitals") << "HTTPS://Link.Example.test/Dev?Id=A" << "wss://Link.Example.test/Dev?Id=A";
        QTest::newRow("http") << "http://127.0.0.1:8080/ws" << "ws://127.0.0.1:8080/ws";
        QTest::newRow("ws kept") << "ws://host/a" << "ws://host/a";
        QTest::newRow("wss kept, any case") << "WSS://host/a" << "WSS://host/a";
        QTest::newRow("no scheme") << "host.example.test/link" << "wss://host.example.test/link";
        QTest::newRow("scheme-like word") << "httpsd.example/x" << "wss://httpsd.example/x";
    }
    void urlIsMappedToTheSocketScheme()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        TestSocketContext context(url, 62, 7, QStringLiteral("4.2.1"));
        QCOMPARE(context.socketUrl, expected);
        QCOMPARE(context.upgradeRequest.url(), QUrl(expected));
        QCOMPARE(context.upgradeRequest.rawHeader("korvo-platform-version"), QByteArray("Win"));
        QCOMPARE(context.upgradeRequest.rawHeader("korvo-client-version"), QByteArray("4.2.1"));
        QVERIFY(context.isSocket);
        QCOMPARE(context.sessionState, int(KorvoSocketRequestContext::New));
    }

    void systemCertificatesAreTrustedOutsideTheEnterpriseClient()
    {
        KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
        QVERIFY(!TestSocketContext(QStringLiteral("h"), 62, 1, QString()).useSystemCaCertificates);
        KorvoStartValues::setClientType(KorvoStartValues::Standard);
        QVERIFY(TestSocketContext(QStringLiteral("h"), 62, 1, QString()).useSystemCaCertificates);
    }

    void sessionOpensWithTheSubclassHeaders()
    {
        EchoServer server;
        TestSocketContext context(server.url(), 62, 1, QStringLiteral("4.2.1"));
        context.slotOpenSession();
        QCOMPARE(context.sessionState, int(KorvoSocketRequestContext::Connecting));
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Connected));
        QCOMPARE(context.sessionRequests, 1);
        QCOMPARE(server.upgrades.size(), 1);
        const QNetworkRequest &upgrade = server.upgrades.first();
        QCOMPARE(upgrade.rawHeader("korvo-platform-version"), QByteArray("Win"));
        QCOMPARE(upgrade.rawHeader("korvo-client-version"), QByteArray("4.2.1"));
        QCOMPARE(upgrade.rawHeader("x-session"), QByteArray("s1"));
        server.peers.first()->sendBinaryMessage("open");
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionOpened));
        // Opening an open session again changes nothing.
        context.slotOpenSession();
        QTest::qWait(50);
        QCOMPARE(server.upgrades.size(), 1);
        QCOMPARE(context.sessionRequests, 1);
    }

    void answeredPingsKeepTheSessionOpen()
    {
        EchoServer server;
        TestSocketContext context(server.url(), 62, 1, QString());
        context.inactivityIntervalMs = 40;
        context.slotOpenSession();
        QTRY_COMPARE(server.peers.size(), 1);
        server.peers.first()->sendBinaryMessage("open");
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionOpened));
        QTest::qWait(400);
        QCOMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionOpened));
        QCOMPARE(context.ends, 0);
    }

    void unansweredPingClosesAtTheThirdCheck()
    {
        SilentPeer peer;
        TestSocketContext context(peer.url(), 62, 1, QString());
        context.inactivityIntervalMs = 80;
        QSignalSpy ended(&context, &TestSocketContext::signalRequestCompleted);
        context.slotOpenSession();
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Connected));
        peer.sendBinary("open");
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionOpened));
        QElapsedTimer opened;
        opened.start();
        // The message counts as traffic for the first check, the second sends
        // a ping and the third, finding it unanswered, closes.
        QTRY_COMPARE(peer.closeCode, 1000);
        QVERIFY2(opened.elapsed() >= 2 * 80 - 10, qPrintable(QString::number(opened.elapsed())));
        QCOMPARE(peer.pings, 1);
        QCOMPARE(peer.closeReason, QByteArray("Inactivity Timeout"));
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(context.result, -1);
        QCOMPARE(context.errorText, QStringLiteral("Inactivity Timeout"));
        QCOMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionClosed));
    }

    void checksPauseWhileTheHostSleeps()
    {
        SleepyHost host;
        host.suspended = true;
        KorvoSocketHostQueries::setInstalled(&host);
        SilentPeer peer;
        TestSocketContext context(peer.url(), 62, 1, QString());
        context.inactivityIntervalMs = 30;
        context.slotOpenSession();
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Connected));
        context.sessionState = KorvoSocketRequestContext::SessionOpened;
        QTest::qWait(250);
        QCOMPARE(peer.pings, 0);
        QCOMPARE(peer.closeCode, -1);
        host.suspended = false;
        QTRY_COMPARE(peer.closeCode, 1000);
        QCOMPARE(peer.pings, 1);
    }

    void lostConnectionReconnectsOnceAfterTheDelay_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("reason given") << "Going away now" << "Going away now";
        QTest::newRow("no reason") << "" << "Network error, session disconnected from server.";
    }
    void lostConnectionReconnectsOnceAfterTheDelay()
    {
        QFETCH(QString, reason);
        QFETCH(QString, errorText);
        EchoServer server;
        TestSocketContext context(server.url(), 62, 1, QString());
        // Every opening uses up one: two allow the first one and one more.
        context.reconnectsLeft = 2;
        context.reconnectDelayMs = 300;
        QSignalSpy ended(&context, &TestSocketContext::signalRequestCompleted);
        context.slotOpenSession();
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Connected));
        QCOMPARE(context.reconnectsLeft, 1);

        QElapsedTimer lost;
        server.peers.at(0)->close(QWebSocketProtocol::CloseCodeGoingAway, reason);
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Disconnected));
        lost.start();
        QTRY_COMPARE(server.peers.size(), 2);
        QVERIFY2(lost.elapsed() >= 250, qPrintable(QString::number(lost.elapsed())));
        QTRY_COMPARE(context.sessionState, int(KorvoSocketRequestContext::Connected));
        QCOMPARE(context.sessionRequests, 2);
        QCOMPARE(ended.count(), 0);

        server.peers.at(1)->close(QWebSocketProtocol::CloseCodeGoingAway, reason);
        QTRY_COMPARE(ended.count(), 1);
        QTest::qWait(500);
        QCOMPARE(server.peers.size(), 2);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(context.result, -1);
        QCOMPARE(context.errorText, errorText);
        QCOMPARE(context.sessionState, int(KorvoSocketRequestContext::SessionClosed));
    }

    void refusedConnectionEndsTheRequestOnce()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        TestSocketContext context(QStringLiteral("http://127.0.0.1:%1/link").arg(port), 62, 1, QString());
        QSignalSpy ended(&context, &TestSocketContext::signalRequestCompleted);
        context.slotOpenSession();
        QTRY_COMPARE(ended.count(), 1);
        QTest::qWait(100);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(context.result, -1);
        QVERIFY(!context.errorText.isEmpty());
    }

    void abortClosesAndDeletesTheContext_data()
    {
        QTest::addColumn<bool>("isCleanup");
        QTest::newRow("abort") << false;
        QTest::newRow("clean-up") << true;
    }
    void abortClosesAndDeletesTheContext()
    {
        QFETCH(bool, isCleanup);
        EchoServer server;
        QPointer<TestSocketContext> context = new TestSocketContext(server.url(), 62, 1, QString());
        QSignalSpy acknowledged(context.data(), &KorvoSocketRequestContext::signalAbortAcknowledged);
        QSignalSpy ended(context.data(), &TestSocketContext::signalRequestCompleted);
        context->reconnectsLeft = 3;
        context->slotOpenSession();
        QTRY_COMPARE(server.peers.size(), 1);
        QTRY_COMPARE(context->sessionState, int(KorvoSocketRequestContext::Connected));
        QSignalSpy peerClosed(server.peers.first(), &QWebSocket::disconnected);
        context->slotAbortSession(isCleanup);
        QCOMPARE(acknowledged.count(), isCleanup ? 0 : 1);
        QTRY_VERIFY(context.isNull());
        QTRY_COMPARE(peerClosed.count(), 1);
        QCOMPARE(server.peers.first()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QTest::qWait(100);
        QCOMPARE(server.peers.size(), 1);
        QCOMPARE(ended.count(), 0);
    }

    void abortWhileDisconnectedDoesNothing()
    {
        EchoServer server;
        QPointer<TestSocketContext> context = new TestSocketContext(server.url(), 62, 1, QString());
        QSignalSpy acknowledged(context.data(), &KorvoSocketRequestContext::signalAbortAcknowledged);
        context->reconnectsLeft = 2;
        context->reconnectDelayMs = 200;
        context->slotOpenSession();
        QTRY_COMPARE(server.peers.size(), 1);
        QTRY_COMPARE(context->sessionState, int(KorvoSocketRequestContext::Connected));
        server.peers.first()->close();
        QTRY_COMPARE(context->sessionState, int(KorvoSocketRequestContext::Disconnected));
        context->slotAbortSession(false);
        QTest::qWait(20);
        QVERIFY(!context.isNull());
        QCOMPARE(acknowledged.count(), 0);
        // The reconnection it was waiting for still happens.
        QTRY_COMPARE(server.peers.size(), 2);
        delete context.data();
    }
};

QTEST_MAIN(tst_KorvoSocketRequestContext)
#include "tst_KorvoSocketRequestContext.moc"
