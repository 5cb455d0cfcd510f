#include "CallnetServer.h"
#include "RVX.h"
#include "RvxTestInit.h"
#include "RVXStandIn.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstring>

namespace {

struct Session
{
    RVXPort port = nullptr;
    RVXNetQueue queue = nullptr;
    RVXConnection connection = nullptr;
};

RVXNetEvent *nextEvent(RVXNetQueue queue, uint32_t timeoutMs = 3000)
{
    return RVXNetQueueGetEvent(queue, timeoutMs);
}

void setIntProperty(RVXPort port, const char *name, int32_t value)
{
    RVXPortSetProperty(port, name, &value, sizeof value);
}

} // namespace

class tst_RvxPort : public QObject
{
    Q_OBJECT

private:
    CallnetServer m_server;
    int m_context = 0;

    // Connects a new port to the server's plain address and takes the
    // connected event, so the connection is ready for packets.
    Session open()
    {
        Session s;
        s.port = RVXPortCreate(0);
        s.queue = RVXNetQueueCreate();
        RVXPortSetQueue(s.port, s.queue, 0);
        const QByteArray plain = m_server.address("plain");
        if (RVXPortConnectDual(s.port, plain, plain, &s.connection, 5000) != RVXConnectPrimary)
            return s;
        RVXConnectionSetQueue(s.connection, s.queue, &m_context);
        RVXConnectionSetUserData(s.connection, 0, &m_context);
        if (RVXNetEvent *event = nextEvent(s.queue)) {
            RVXNetQueueReleaseEvent(event);
        }
        RVXConnectionSetChannelQueue(s.connection, 0, s.queue, &m_context);
        return s;
    }

    void close(Session &s)
    {
        if (s.connection)
            RVXConnectionRelease(s.connection);
        RVXNetQueueClose(s.queue);
        RVXPortClose(s.port);
    }

private slots:
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        QCOMPARE(rvxtest::initialize("u"), 0);
        m_server.request("refuse", {{"count", 0}});
    }
    void cleanup() { RVXShutdown(); }

    void connectDual_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("fallbackOnly");
        QTest::addColumn<bool>("secondaryTls");
        QTest::addColumn<int>("expected");
        QTest::newRow("primary answers") << 0 << false << false << int(RVXConnectPrimary);
        QTest::newRow("primary refused, plain fallback") << 1 << false << false << int(RVXConnectSecondary);
        QTest::newRow("primary refused, TLS fallback") << 1 << false << true << int(RVXConnectSecondary);
        QTest::newRow("fallback only skips the primary") << 0 << true << true << int(RVXConnectSecondary);
        QTest::newRow("both refused") << 2 << false << true << int(RVXConnectFailed);
    }
    void connectDual()
    {
        QFETCH(int, refused);
        QFETCH(bool, fallbackOnly);
        QFETCH(bool, secondaryTls);
        QFETCH(int, expected);
        const QByteArray pem = m_server.certificate("server");
        const char *pems[] = {pem.constData()};
        QCOMPARE(RVXSetServerCertificates(pems, 1), 0);
        RVXPort port = RVXPortCreate(0);
        if (secondaryTls)
            RVXPortSetProperty(port, "fallbackProtocol", "tls", 3);
        if (fallbackOnly)
            setIntProperty(port, "useFallbackOnly", 1);
        m_server.request("refuse", {{"count", refused}});
        const int before = m_server.newestConnection();

        RVXConnection connection = nullptr;
        QElapsedTimer clock;
        clock.start();
        const int result = RVXPortConnectDual(port, m_server.address("plain"),
                                              m_server.address(secondaryTls ? "tls" : "plain"), &connection, 3000);
        QCOMPARE(result, expected);
        QVERIFY(clock.elapsed() < 3500);
        QCOMPARE(connection != nullptr, expected != RVXConnectFailed);
        if (expected != RVXConnectFailed) {
            const auto list = m_server.request("connections").value("connections").toArray();
            const QJsonObject newest = list.last().toObject();
            QCOMPARE(newest.value("id").toInt(), before + 1);
            QCOMPARE(newest.value("tls").toBool(), expected == RVXConnectSecondary && secondaryTls);
            QCOMPARE(RVXConnectionGetState(connection), 3);
            QCOMPARE(RVXConnectionRelease(connection), 0);
        }
        RVXPortClose(port);
    }

    void fallbackPortReplacesSecondaryPort()
    {
        RVXPort port = RVXPortCreate(0);
        const int32_t fallbackPort = m_server.port("plain");
        setIntProperty(port, "fallbackPort", fallbackPort);
        setIntProperty(port, "useFallbackOnly", 1);
        RVXConnection connection = nullptr;
        QCOMPARE(RVXPortConnectDual(port, "127.0.0.1:1", "127.0.0.1:1", &connection, 3000), int(RVXConnectSecondary));
        int32_t stored = 0;
        uint32_t size = sizeof stored;
        QCOMPARE(RVXStandInGetPortProperty(port, "fallbackPort", &stored, &size), 0);
        QCOMPARE(stored, fallbackPort);
        RVXConnectionRelease(connection);
        RVXPortClose(port);
    }

    void tlsVerifiesTheServer_data()
    {
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<int>("expected");
        QTest::newRow("server's own certificate") << QByteArray("server") << int(RVXConnectSecondary);
        QTest::newRow("another certificate") << QByteArray("other") << int(RVXConnectFailed);
        QTest::newRow("system store only") << QByteArray() << int(RVXConnectFailed);
    }
    void tlsVerifiesTheServer()
    {
        QFETCH(QByteArray, certificate);
        QFETCH(int, expected);
        const QByteArray pem = certificate.isEmpty() ? QByteArray() : m_server.certificate(certificate);
        const char *pems[] = {pem.constData()};
        QCOMPARE(RVXSetServerCertificates(pems, pem.isEmpty() ? 0 : 1), 0);
        RVXPort port = RVXPortCreate(0);
        RVXPortSetProperty(port, "fallbackProtocol", "tls", 3);
        setIntProperty(port, "useFallbackOnly", 1);
        RVXConnection connection = nullptr;
        QCOMPARE(RVXPortConnectDual(port, nullptr, m_server.address("tls"), &connection, 3000), expected);
        if (connection)
            RVXConnectionRelease(connection);
        RVXPortClose(port);
    }

    void connectedOnlyOnceQueueAndUserDataAreSet()
    {
        RVXPort port = RVXPortCreate(0);
        RVXNetQueue queue = RVXNetQueueCreate();
        RVXConnection connection = nullptr;
        QCOMPARE(RVXPortConnectDual(port, m_server.address("plain"), "", &connection, 3000), int(RVXConnectPrimary));
        // The server speaks first; its packet must wait behind "connected".
        m_server.request("send", {{"conn", m_server.newestConnection()}, {"channel", 0}, {"id", 7}, {"payload", "0102"}});
        QCOMPARE(RVXConnectionSetQueue(connection, queue, &m_context), 0);
        QCOMPARE(nextEvent(queue, 150), nullptr);
        QCOMPARE(RVXConnectionSetUserData(connection, 0, &m_context), 0);

        RVXNetEvent *event = nextEvent(queue);
        QVERIFY(event);
        QCOMPARE(event->type, int32_t(RVXNetEventConnected));
        QCOMPARE(event->connection, connection);
        QCOMPARE(event->context, static_cast<void *>(&m_context));
        QCOMPARE(RVXConnectionGetUserData(connection, 0), static_cast<void *>(&m_context));
        RVXNetQueueReleaseEvent(event);
        // The packet waits for its channel's queue.
        QCOMPARE(nextEvent(queue, 150), nullptr);
        QCOMPARE(RVXConnectionSetChannelQueue(connection, 0, queue, &m_context), 0);
        event = nextEvent(queue);
        QVERIFY(event);
        QCOMPARE(event->type, int32_t(RVXNetEventPacket));
        QCOMPARE(RVXPacketGetId(event->packet), 7u);
        RVXNetQueueReleaseEvent(event);
        RVXConnectionRelease(connection);
        RVXNetQueueClose(queue);
        RVXPortClose(port);
    }

    void bridgedPacketKeepsChannelIdAndBytes_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("signalling on channel 0") << 0 << 13 << QByteArray("\x08\x01\x12\x00zz", 6);
        QTest::newRow("empty payload, top id") << 0 << 0xFFFE << QByteArray();
        QTest::newRow("large payload") << 0 << 2 << QByteArray(300000, '\xA5');
    }
    void bridgedPacketKeepsChannelIdAndBytes()
    {
        QFETCH(int, channel);
        QFETCH(int, id);
        QFETCH(QByteArray, payload);
        Session a = open();
        QVERIFY(a.connection);
        const int idA = m_server.newestConnection();
        Session b = open();
        QVERIFY(b.connection);
        const int idB = m_server.newestConnection();
        QVERIFY(m_server.request("bridge", {{"a", idA}, {"b", idB}}).value("error").isUndefined());

        QCOMPARE(RVXConnectionSend(a.connection, uint16_t(channel),
                                   RVXPacketFromData(payload.constData(), uint32_t(payload.size()), uint32_t(id))),
                 0);
        RVXNetEvent *event = nextEvent(b.queue);
        QVERIFY(event);
        QCOMPARE(event->type, int32_t(RVXNetEventPacket));
        QCOMPARE(event->connection, b.connection);
        QCOMPARE(int(event->channel), channel);
        QCOMPARE(int(RVXPacketGetId(event->packet)), id);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(RVXPacketGetBuffer(event->packet)),
                            int(RVXPacketGetSize(event->packet))),
                 payload);
        RVXNetQueueReleaseEvent(event);
        close(a);
        close(b);
    }

    void serverTakesWhatIsSent()
    {
        Session s = open();
        QVERIFY(s.connection);
        const int id = m_server.newestConnection();
        QCOMPARE(RVXConnectionSend(s.connection, 3, RVXPacketFromData("\x00hi", 3, 0x0102)), 0);
        QJsonArray frames;
        for (int i = 0; i < 100 && frames.isEmpty(); ++i) {
            frames = m_server.request("take", {{"conn", id}}).value("frames").toArray();
            if (frames.isEmpty())
                QTest::qWait(20);
        }
        QCOMPARE(frames.size(), 1);
        const QJsonObject frame = frames.at(0).toObject();
        QCOMPARE(frame.value("channel").toInt(), 3);
        QCOMPARE(frame.value("id").toInt(), 0x0102);
        QCOMPARE(frame.value("payload").toString(), QStringLiteral("006869"));
        close(s);
    }

    void serverCloseCarriesItsReason_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("network change") << int(RVXCloseReasonNetworkChange);
        QTest::newRow("other reason") << 7;
    }
    void serverCloseCarriesItsReason()
    {
        QFETCH(int, reason);
        Session s = open();
        QVERIFY(s.connection);
        m_server.request("close", {{"conn", m_server.newestConnection()}, {"reason", reason}});
        RVXNetEvent *event = nextEvent(s.queue);
        QVERIFY(event);
        QCOMPARE(event->type, int32_t(RVXNetEventClosed));
        QCOMPARE(event->reason, reason);
        QCOMPARE(event->connection, s.connection);
        RVXNetQueueReleaseEvent(event);
        QCOMPARE(RVXConnectionGetState(s.connection), 5);
        // A closed connection takes no more packets, and still owns each one.
        QVERIFY(RVXConnectionSend(s.connection, 0, RVXPacketFromData("x", 1, 1)) != 0);
        close(s);
    }

    void disconnectTellsServerAndCaller()
    {
        Session s = open();
        QVERIFY(s.connection);
        const int id = m_server.newestConnection();
        QCOMPARE(RVXConnectionDisconnect(s.connection), 0);
        RVXNetEvent *event = nextEvent(s.queue);
        QVERIFY(event);
        QCOMPARE(event->type, int32_t(RVXNetEventClosed));
        RVXNetQueueReleaseEvent(event);
        QTRY_VERIFY(!m_server.request("connections").value("connections").toArray().at(id - 1)
                         .toObject().value("open").toBool());
        QCOMPARE(m_server.request("connections").value("connections").toArray().at(id - 1)
                     .toObject().value("closeReason").toInt(), 0);
        close(s);
    }

    void releasedHandlesAreRefused()
    {
        Session s = open();
        QVERIFY(s.connection);
        QCOMPARE(RVXConnectionRelease(s.connection), 0);
        QCOMPARE(RVXConnectionRelease(s.connection), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXConnectionGetState(s.connection), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXConnectionGetUserData(s.connection, 0), nullptr);
        RVXPacket packet = RVXPacketFromData("abc", 3, 1);
        QCOMPARE(RVXConnectionSend(s.connection, 0, packet), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXPacketGetBuffer(packet), nullptr);
        QCOMPARE(RVXPortClose(s.port), 0);
        QCOMPARE(RVXPortClose(s.port), int32_t(RVXErrorInvalidHandle));
        QCOMPARE(RVXPortSetProperty(s.port, "fallbackPort", "1234", 4), int32_t(RVXErrorInvalidHandle));
        RVXConnection connection = nullptr;
        QCOMPARE(RVXPortConnectDual(s.port, "127.0.0.1:1", nullptr, &connection, 100), int(RVXConnectFailed));
        RVXNetQueueClose(s.queue);
    }
};

QTEST_GUILESS_MAIN(tst_RvxPort)
#include "tst_RvxPort.moc"
