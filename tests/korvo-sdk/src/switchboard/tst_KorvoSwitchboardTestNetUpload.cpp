// Message upload against the local test network: confirmations lost or held
// by the server open gaps in the confirmed client MSNs, and every failure code
// the server can give reaches the send context as the client's code.
#include "../transport/TestNetServer.h"
#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SwitchboardTestKit.h"

#include "MessageBody.pb.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoSwitchboardTestNetUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void droppedConfirmationsFailThePendingSends();
    void gapAfterALogOutIsOneDatabaseJob();
    void everyServerFailureCode();
    void sendDuringSyncWaitFailsUnnumbered();

private:
    QJsonObject control(QJsonObject request);
    QJsonObject addDevice();
    void startLink();
    void logIn();
    KorvoSendContext *makeText();
    void send(KorvoSendContext *context);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_compose;
    FakeSendEnvironment m_env;
    KorvoConvo *m_convo = nullptr;
    QList<QPointer<KorvoSendContext>> m_made;
    // The outbox records of those sends: the message caches own them in the
    // client, nobody here, so the clean-up frees them.
    QList<QPointer<KorvoOutbox>> m_outboxes;

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<FakeSenderDirectory> m_directory;
    std::unique_ptr<KorvoSwitchboardService> m_service;
    QString m_uname;
    QString m_appid;
    QString m_token;
    QString m_peerAppid;
};

void tst_KorvoSwitchboardTestNetUpload::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY(m_net->start());
}

QJsonObject tst_KorvoSwitchboardTestNetUpload::control(QJsonObject request)
{
    if (!request.contains("device") && request.value("action") != "add_device")
        request.insert("device", m_appid);
    return m_net->control(request);
}

QJsonObject tst_KorvoSwitchboardTestNetUpload::addDevice()
{
    return control({{"action", "add_device"},
                    {"uname", QStringLiteral("up-user-%1").arg(QRandomGenerator::global()->generate())}});
}

void tst_KorvoSwitchboardTestNetUpload::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    KorvoUserValidationBase::setUserSession(m_fx->session.get());
    m_compose = FakeComposeEnvironment();
    m_compose.self = m_fx->self;
    KorvoComposeCtx::setEnvironment(&m_compose);
    m_env = FakeSendEnvironment();
    KorvoSendContext::setEnvironment(&m_env);
    KorvoUser *bob = m_fx->user(QStringLiteral("bob@example.org"));
    m_convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {bob}, 3600, 0, false, false,
                             false);

    const QJsonObject peer = addDevice();
    QVERIFY(peer.value("ok").toBool());
    m_peerAppid = peer.value("appid").toString();
    const QJsonObject device = addDevice();
    QVERIFY(device.value("ok").toBool());
    m_uname = device.value("uname").toString();
    m_appid = device.value("appid").toString();
    m_token = device.value("switchboard_token").toString();
    m_session = std::make_unique<SwitchboardTestSession>();
    m_session->useKey(QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));
    KorvoSession::setCorrelationId(QStringLiteral("77"));
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_host->url = m_net->origin() + QStringLiteral("/switchboard");
    m_directory = std::make_unique<FakeSenderDirectory>();
}

void tst_KorvoSwitchboardTestNetUpload::cleanup()
{
    m_service.reset();
    m_directory.reset();
    m_host.reset();
    m_session.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<KorvoSendContext> &context : std::as_const(m_made))
        delete context.data();
    m_made.clear();
    for (const QPointer<KorvoOutbox> &outbox : std::as_const(m_outboxes))
        delete outbox.data();
    m_outboxes.clear();
    KorvoSendContext::setEnvironment(nullptr);
    KorvoComposeCtx::setEnvironment(nullptr);
    KorvoUserValidationBase::setUserSession(nullptr);
    m_fx.reset();
}

void tst_KorvoSwitchboardTestNetUpload::startLink()
{
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.senderDirectory = m_directory.get();
    options.connectTimeoutMs = 1000;
    options.logonTimeoutMs = 2000;
    options.probeMs = 50;
    options.backoffUnitMs = 20;
    options.resumeDelayMs = 20;
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardTestNetUpload::logIn()
{
    m_service->login(m_session->session.get(), m_uname, m_appid, m_token, QStringLiteral("testnet"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

// A text for the peer device, looking encoded already.
KorvoSendContext *tst_KorvoSwitchboardTestNetUpload::makeText()
{
    MessageBody body;
    body.mutable_text()->set_text("hello");
    auto *context = new KorvoSendContext(nullptr, 1000, m_convo, body, QString(), nullptr, {}, {}, false);
    m_made.append(context);
    m_outboxes.append(context->composeCtx->outbox);
    context->requestType = KorvoSendContext::messageSendRequestType;
    context->isMessageSend = true;
    context->requestId = 99;
    KorvoComposeCtx *compose = context->composeCtx.get();
    compose->senderAppId = m_appid;
    compose->senderUsernameHash = m_uname;
    compose->senderDeviceId = QStringLiteral("device");
    compose->correlationId = QStringLiteral("77");
    compose->packet = QByteArray("sealed-packet");
    compose->messageHash = QStringLiteral("hash");
    compose->recipientTargets = {{m_peerAppid, QStringLiteral("testnet")}};
    compose->ttl = 3600;
    return context;
}

void tst_KorvoSwitchboardTestNetUpload::send(KorvoSendContext *context)
{
    const qint64 before = m_host->nextClient;
    emit m_service->signalMessageSendSwitchboard(m_session->session.get(), context);
    // Numbered on the link's thread before the next one is made.
    QTRY_COMPARE(m_host->nextClient.load(), before + 1);
}

void tst_KorvoSwitchboardTestNetUpload::droppedConfirmationsFailThePendingSends()
{
    m_host->nextClient = 5;
    m_host->nextExpected = 5;
    startLink();
    logIn();
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    QSignalSpy job(m_service.get(), &KorvoSwitchboardService::signalSendGapFailJob);
    QList<KorvoSendContext *> contexts;
    contexts.append(makeText());
    send(contexts.last());
    QTRY_COMPARE(commit.count(), 1);
    QVERIFY(control({{"action", "drop_confirmations"}, {"count", 2}}).value("ok").toBool());
    for (int i = 0; i < 3; ++i) {
        contexts.append(makeText());
        send(contexts.last());
    }
    // 6 and 7 were delivered but never confirmed: confirmation 8 arrives over
    // the gap and fails them first, then applies.
    QTRY_COMPARE(commit.count(), 4);
    const QList<int> codes = {0, 2002, 2002, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(commit.at(i).at(1).value<KorvoSendContext *>(), contexts.at(i));
        QCOMPARE(contexts.at(i)->confirmErrorCode, codes.at(i));
        QCOMPARE(contexts.at(i)->clientMsn(), quint64(5 + i));
    }
    QVERIFY(!contexts.at(0)->serverMessageId.isEmpty());
    QVERIFY(contexts.at(1)->serverMessageId.isEmpty());
    QVERIFY(!contexts.at(3)->serverMessageId.isEmpty());
    QCOMPARE(job.count(), 0);
    QCOMPARE(m_host->nextExpected.load(), qint64(9));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
}

void tst_KorvoSwitchboardTestNetUpload::gapAfterALogOutIsOneDatabaseJob()
{
    m_host->nextClient = 6;
    m_host->nextExpected = 6;
    startLink();
    logIn();
    // 6 and 7 are never confirmed, 8's confirmation waits at the server.
    QVERIFY(control({{"action", "drop_confirmations"}, {"count", 2}}).value("ok").toBool());
    QVERIFY(control({{"action", "hold_confirmations"}, {"count", 1}}).value("ok").toBool());
    for (int i = 0; i < 3; ++i) {
        KorvoSendContext *context = makeText();
        context->composeCtx->messageHash = QStringLiteral("hash-%1").arg(6 + i);
        send(context);
    }
    const auto lastHash = [&] {
        return control({{"action", "last_send"}}).value("send").toObject().value("message_hash").toString();
    };
    QTRY_COMPARE(lastHash(), QStringLiteral("hash-8"));
    // A log-out ends the session and its pending sends; the server got all
    // three, so the next log-on finds no gap.
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    QSignalSpy job(m_service.get(), &KorvoSwitchboardService::signalSendGapFailJob);
    LogCapture log;
    m_service->logout(SBLogoffNoFlush);
    QTRY_COMPARE(m_service->linkState(), int(SBDisconnected));
    logIn();
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
    QCOMPARE(job.count(), 0);
    QCOMPARE(control({{"action", "release_confirmations"}}).value("released").toInt(), 1);
    // Nothing is pending for 6 and 7: one job fails their stored outbox
    // messages.
    QTRY_COMPARE(job.count(), 1);
    QCOMPARE(job.at(0), (QVariantList{qint64(6), qint64(7)}));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): scheduled gap fail job "
                                        "for outboxes., beginGapMSN = 6, endGapMSN = 7, nextExpectedClientMSN = 6")));
    QCOMPARE(commit.count(), 0); // 8's context went with the old session, and no record is stored
    QTRY_COMPARE(m_host->nextExpected.load(), qint64(9));
}

void tst_KorvoSwitchboardTestNetUpload::everyServerFailureCode()
{
    // The server's code (-1: none, success) to the client's code.
    const QList<QPair<int, int>> rows = {{-1, 0},    {1, 2002},  {2, 2003},  {3, 9},     {4, 17},   {5, 4},
                                         {6, 3},     {7, 18},    {8, 2004},  {9, 2005},  {10, -2},  {11, 2012},
                                         {12, 2013}, {13, 2014}, {14, 2015}, {15, 2016}, {16, 2017}};
    startLink();
    logIn();
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    QSignalSpy bot(m_service.get(), &KorvoSwitchboardService::signalMessageSendMissingComplianceBot);
    for (int i = 0; i < rows.size(); ++i) {
        const auto [server, client] = rows.at(i);
        if (server >= 0)
            QVERIFY(control({{"action", "fail_confirmation"}, {"error_code", server}, {"error_detail", "why"}})
                        .value("ok")
                        .toBool());
        KorvoSendContext *context = makeText();
        const int complianceBefore = bot.count();
        send(context);
        QTRY_COMPARE(commit.count(), i + 1);
        QCOMPARE(commit.at(i).at(1).value<KorvoSendContext *>(), context);
        QVERIFY2(context->confirmErrorCode == client,
                 qPrintable(QStringLiteral("server %1: client %2").arg(server).arg(context->confirmErrorCode)));
        if (client != 0)
            QVERIFY(!KorvoAPICodeStrings::messageForCode(client).isEmpty());
        // Validation and compliance failures both ask for the compliance set-up.
        QCOMPARE(bot.count() - complianceBefore, (server == 3 || server == 9) ? 1 : 0);
    }
    QCOMPARE(m_host->nextExpected.load(), qint64(rows.size() + 1));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
}

void tst_KorvoSwitchboardTestNetUpload::sendDuringSyncWaitFailsUnnumbered()
{
    // A backlog over the download limit holds the link in Sync Wait.
    QString error;
    const QByteArray sent = m_net->runHelper(QStringLiteral(SB_SENDER_SCRIPT), {m_net->baseUrl(), m_appid, "3"}, &error);
    QVERIFY2(sent.trimmed() == "3", qPrintable(error));
    m_host->nextClient = 4;
    startLink();
    emit m_service->signalSyncDownloadLimit(1);
    m_service->login(m_session->session.get(), m_uname, m_appid, m_token, QStringLiteral("testnet"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBSyncWait));

    KorvoSendContext *context = makeText();
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    emit m_service->signalMessageSendSwitchboard(m_session->session.get(), context);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(context->confirmErrorCode, 2002);
    QCOMPARE(context->clientMsn(), 0ull);
    QCOMPARE(m_host->nextClient.load(), qint64(4));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
    QVERIFY(control({{"action", "last_send"}}).value("send").isNull());
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardTestNetUpload)
#include "tst_KorvoSwitchboardTestNetUpload.moc"
