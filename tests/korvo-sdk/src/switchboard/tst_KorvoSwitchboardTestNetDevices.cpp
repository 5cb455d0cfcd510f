// Two devices of one user on the local test network, each with its own link:
// what one device sends reaches the other as a stored message of its own
// user, and read positions follow the user from device to device, live while
// both are on line and in the log-on download of a device that was away.
#include "../transport/TestNetServer.h"
#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SwitchboardTestKit.h"

#include "MessageBody.pb.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

// One signed-in device with its own link and its own view of the
// conversations' read positions.
struct Device
{
    QString appid;
    QString token;
    FakeSwitchboardHost host;
    FakeSenderDirectory directory;
    FakeReadPositions positions;
    std::unique_ptr<KorvoSwitchboardService> link;
};

} // namespace

class tst_KorvoSwitchboardTestNetDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ownSendReachesTheOtherDevice();
    void readPositionsFollowTheUser();

private:
    QJsonObject addDevice(const QString &uname, const QString &sessionKey = QString());
    void startLink(Device &device);
    void logIn(Device &device);
    QJsonArray keptPositions();

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<SwitchboardTestSession> m_session;
    QString m_uname;
    QString m_peerAppid;
    std::unique_ptr<Device> m_a;
    std::unique_ptr<Device> m_b;
};

void tst_KorvoSwitchboardTestNetDevices::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY(m_net->start());
}

QJsonObject tst_KorvoSwitchboardTestNetDevices::addDevice(const QString &uname, const QString &sessionKey)
{
    QJsonObject request{{"action", "add_device"}, {"uname", uname}};
    if (!sessionKey.isEmpty())
        request.insert("session_key", sessionKey);
    return m_net->control(request);
}

void tst_KorvoSwitchboardTestNetDevices::init()
{
    const quint32 tag = QRandomGenerator::global()->generate();
    const QJsonObject peer = addDevice(QStringLiteral("dev-peer-%1").arg(tag));
    QVERIFY(peer.value("ok").toBool());
    m_peerAppid = peer.value("appid").toString();
    m_uname = QStringLiteral("dev-user-%1").arg(tag);
    const QJsonObject first = addDevice(m_uname);
    QVERIFY(first.value("ok").toBool());
    // The session key is process-wide: both devices of this process share it.
    const QString key = first.value("session_key").toString();
    const QJsonObject second = addDevice(m_uname, key);
    QVERIFY(second.value("ok").toBool());
    QCOMPARE(second.value("uname").toString(), m_uname);
    m_session = std::make_unique<SwitchboardTestSession>();
    m_session->useKey(QByteArray::fromBase64(key.toLatin1()));
    KorvoSession::setCorrelationId(QStringLiteral("31"));
    m_a = std::make_unique<Device>();
    m_a->appid = first.value("appid").toString();
    m_a->token = first.value("switchboard_token").toString();
    m_b = std::make_unique<Device>();
    m_b->appid = second.value("appid").toString();
    m_b->token = second.value("switchboard_token").toString();
    startLink(*m_a);
    startLink(*m_b);
}

void tst_KorvoSwitchboardTestNetDevices::cleanup()
{
    m_a.reset();
    m_b.reset();
    m_session.reset();
}

void tst_KorvoSwitchboardTestNetDevices::startLink(Device &device)
{
    device.host.url = m_net->origin() + QStringLiteral("/switchboard");
    KorvoSwitchboardOptions options;
    options.host = &device.host;
    options.senderDirectory = &device.directory;
    options.readPositions = &device.positions;
    options.connectTimeoutMs = 1000;
    options.logonTimeoutMs = 2000;
    options.backoffUnitMs = 20;
    device.link = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardTestNetDevices::logIn(Device &device)
{
    device.link->login(m_session->session.get(), m_uname, device.appid, device.token, QStringLiteral("testnet"),
                       true);
    QTRY_COMPARE(device.link->linkState(), int(SBLoggedIn));
}

QJsonArray tst_KorvoSwitchboardTestNetDevices::keptPositions()
{
    return m_net->control({{"action", "read_positions"}, {"user", m_uname}}).value("positions").toArray();
}

void tst_KorvoSwitchboardTestNetDevices::ownSendReachesTheOtherDevice()
{
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    FakeComposeEnvironment compose;
    compose.self = fx.self;
    KorvoComposeCtx::setEnvironment(&compose);
    FakeSendEnvironment environment;
    KorvoSendContext::setEnvironment(&environment);
    auto *convo = new KorvoConvo(fx.session.get(), QStringLiteral("d1"), QString(),
                                 {fx.user(QStringLiteral("bob@example.org"))}, 3600, 0, false, false, false);
    MessageBody body;
    body.mutable_text()->set_text("from the first device");
    QPointer<KorvoSendContext> context =
            new KorvoSendContext(nullptr, 1000, convo, body, QString(), nullptr, {}, {}, false);
    context->requestType = KorvoSendContext::messageSendRequestType;
    context->isMessageSend = true;
    context->requestId = 5;
    KorvoComposeCtx *ctx = context->composeCtx.get();
    // The message caches own the outbox record in the client; here nobody.
    const QPointer<KorvoOutbox> outbox = ctx->outbox;
    ctx->senderAppId = m_a->appid;
    ctx->senderUsernameHash = m_uname;
    ctx->packet = QByteArray("sealed for three devices");
    ctx->messageHash = QStringLiteral("hash");
    ctx->recipientTargets = {{m_peerAppid, QStringLiteral("testnet")}};
    ctx->outboxTargets = {{m_b->appid, QStringLiteral("testnet")}};

    logIn(*m_a);
    logIn(*m_b);
    QSignalSpy confirmed(m_a->link.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    QSignalSpy received(m_b->link.get(), &KorvoSwitchboardService::signalInboxReceived);
    emit m_a->link->signalMessageSendSwitchboard(m_session->session.get(), context.data());
    QTRY_COMPARE(confirmed.count(), 1);
    QCOMPARE(context->confirmErrorCode, 0);
    QTRY_COMPARE(received.count(), 1);
    const auto arrival = received.at(0).at(2).value<KorvoInboxArrivalPtr>();
    QVERIFY(arrival && arrival->record);
    // The other device sees its own user as the sender, from the first device.
    QCOMPARE(arrival->record->msgID, context->serverMessageId);
    QCOMPARE(arrival->record->senderUserID, QStringLiteral("alias:") + m_uname);
    QCOMPARE(arrival->record->senderAppID, QStringLiteral("alias:") + m_a->appid);
    QCOMPARE(arrival->record->vGroupID, QStringLiteral("d1"));
    QCOMPARE(arrival->encryptedBody, QByteArray("sealed for three devices"));
    QVERIFY(arrival->newlyReceived);
    // The sender's device gets no copy of its own message.
    QCOMPARE(m_a->link->sessionItemCount(), 1); // the confirmation alone

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete context.data();
    delete outbox.data();
    KorvoSendContext::setEnvironment(nullptr);
    KorvoComposeCtx::setEnvironment(nullptr);
}

void tst_KorvoSwitchboardTestNetDevices::readPositionsFollowTheUser()
{
    const QString dm = QStringLiteral("dm-with-bob");
    const QString other = QStringLiteral("dm-with-carol");
    for (Device *device : {m_a.get(), m_b.get()}) {
        device->positions.convos.insert(dm, {0, 0, 0});
        device->positions.convos.insert(other, {0, 0, 0});
    }
    m_a->positions.unread = 2;
    LogCapture log;
    logIn(*m_a);
    logIn(*m_b);
    // Each log-on download ends with the user's (still empty) state sync,
    // which takes the first device sync's deferral.
    const QString empty = QStringLiteral("SWITCHBOARD THREAD: User Device Sync is empty (probably initial Login state sync)");
    QTRY_COMPARE(log.count(empty), 2);

    // Live: a read on the first device moves the second one at once.
    QSignalSpy deferredOnB(m_b->link.get(), &KorvoSwitchboardService::signalDeviceSyncCommit);
    emit m_a->link->signalReportDeviceSync(m_session->session.get(), dm, 50, 1700000040123456ull, 2, QString(), -1,
                                           QStringLiteral("Read Sync"));
    QTRY_COMPARE(m_b->positions.convos.value(dm).read, 1700000040123456ull);
    QCOMPARE(m_b->positions.convos.value(dm).view, 50ull);
    QCOMPARE(deferredOnB.count(), 0);

    // Away: the second device learns what it missed from its next log-on
    // download, handed to the message service rather than applied.
    QVERIFY(m_b->link->logout(SBLogoffNoFlush));
    QTRY_COMPARE(m_b->link->linkState(), int(SBDisconnected));
    emit m_a->link->signalReportDeviceSync(m_session->session.get(), dm, 60, 1700000060000001ull, 1, QString(), -1,
                                           QStringLiteral("Read Sync"));
    emit m_a->link->signalReportDeviceSync(m_session->session.get(), other, 70, 1700000070000000ull, 0, QString(),
                                           -1, QStringLiteral("Read Sync"));
    QTRY_COMPARE(keptPositions().size(), 2);
    QTRY_COMPARE(keptPositions().at(0).toObject().value("read_time").toInt(), 60);
    logIn(*m_b);
    QTRY_COMPARE(deferredOnB.count(), 1);
    const auto missed = deferredOnB.at(0).at(2).value<KorvoDeviceSyncList>();
    QCOMPARE(missed.reports, (QList<KorvoDeviceSyncReport>{{dm, 60, 1700000060, 1}, {other, 70, 1700000070, 0}}));
    QCOMPARE(m_b->positions.convos.value(dm).view, 50ull);

    // The second device has read further meanwhile: an older position from
    // the first is refused there and corrected back to the first device.
    m_b->positions.convos[other] = {0, 90, 1700000090000000ull};
    m_b->positions.unread = 3;
    emit m_a->link->signalReportDeviceSync(m_session->session.get(), other, 75, 1700000075000000ull, 0, QString(),
                                           -1, QStringLiteral("Read Sync"));
    QTRY_COMPARE(m_a->positions.convos.value(other).read, 1700000090000000ull);
    QCOMPARE(m_a->positions.convos.value(other).view, 90ull);
    QCOMPARE(m_b->positions.convos.value(other).read, 1700000090000000ull);
    QCOMPARE(deferredOnB.count(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardTestNetDevices)
#include "tst_KorvoSwitchboardTestNetDevices.moc"
