// Message upload over a loopback link: the send_message frame, client MSNs,
// confirmations applied to the send context or the stored outbox record,
// the error-code table and the gaps in the confirmed client MSNs.
#include "ConvoTestSupport.h"
#include "FakeComposeEnvironment.h"
#include "FakeSendEnvironment.h"
#include "SealedSwitchboardServer.h"
#include "SwitchboardTestKit.h"

#include "MessageBody.pb.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;
using Confirmation = SwitchboardMessage::SendMessageConfirmation;

class tst_KorvoSwitchboardUpload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textLeavesWithThePartsFields();
    void withoutTargetsNoPayload();
    void mlsSelfOnlyGroupId_data();
    void mlsSelfOnlyGroupId();
    void errorCodeTable();
    void gapWithPendingSendsFailsThem();
    void gapWithNothingPendingIsOneDatabaseJob();
    void logonGapFailsSendsTheServerNeverGot();
    void outboxRecordTakesAConfirmation();
    void sendWhileLoggedOutFailsUnnumbered();
    void logoutDropsPendingSends();

private:
    void logIn();
    KorvoSendContext *makeText();
    void send(KorvoSendContext *context);
    SwitchboardMessage sentFrame(int index);
    void confirm(quint64 clientMsn, quint64 serverMsn, int errorCode = -1);

    std::unique_ptr<ConvoTestFixture> m_fx;
    FakeComposeEnvironment m_compose;
    FakeSendEnvironment m_env;
    KorvoUser *m_bob = nullptr;
    KorvoConvo *m_convo = nullptr;
    QList<QPointer<KorvoSendContext>> m_made;
    // The outbox records of those sends: the message caches own them in the
    // client, nobody here, so the clean-up frees them.
    QList<QPointer<KorvoOutbox>> m_outboxes;
    quint64 m_serverMsn = 100;

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<SealedSwitchboardServer> m_server;
    std::unique_ptr<KorvoSwitchboardService> m_service;
};

void tst_KorvoSwitchboardUpload::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    KorvoUserValidationBase::setUserSession(m_fx->session.get());
    m_compose = FakeComposeEnvironment();
    m_compose.self = m_fx->self;
    KorvoComposeCtx::setEnvironment(&m_compose);
    m_env = FakeSendEnvironment();
    KorvoSendContext::setEnvironment(&m_env);
    m_bob = m_fx->user(QStringLiteral("bob@example.org"));
    m_convo = new KorvoConvo(m_fx->session.get(), QStringLiteral("d1"), QString(), {m_bob}, 3600, 0, false, false,
                             false);

    m_session = std::make_unique<SwitchboardTestSession>();
    KorvoSession::setCorrelationId(QStringLiteral("55"));
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_server = std::make_unique<SealedSwitchboardServer>(m_session.get());
    m_host->url = m_server->url();
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardUpload::cleanup()
{
    m_service.reset();
    m_server.reset();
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

void tst_KorvoSwitchboardUpload::logIn()
{
    m_service->login(m_session->session.get(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                     QStringLiteral("token"), QStringLiteral("net-1"), false);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
}

// A text whose compose context looks encoded for one recipient device and
// one other device of the user.
KorvoSendContext *tst_KorvoSwitchboardUpload::makeText()
{
    MessageBody body;
    body.mutable_text()->set_text("hello");
    auto *context = new KorvoSendContext(nullptr, 1000, m_convo, body, QString(), nullptr, {}, {}, false);
    m_made.append(context);
    m_outboxes.append(context->composeCtx->outbox);
    context->requestType = KorvoSendContext::messageSendRequestType;
    context->isMessageSend = true;
    context->requestId = 4242;
    KorvoComposeCtx *compose = context->composeCtx.get();
    compose->senderAppId = QStringLiteral("my-app");
    compose->senderUsernameHash = QStringLiteral("my-hash");
    compose->senderDeviceId = QStringLiteral("my-device");
    compose->correlationId = QStringLiteral("corr-1");
    compose->packet = QByteArray("\x00\x01sealed-packet", 15);
    compose->messageHash = QStringLiteral("hash-1");
    compose->recipientTargets = {{QStringLiteral("bob-app"), QStringLiteral("example.org")}};
    compose->outboxTargets = {{QStringLiteral("my-other-app"), QStringLiteral("example.com")}};
    compose->ttl = 3600;
    return context;
}

void tst_KorvoSwitchboardUpload::send(KorvoSendContext *context)
{
    emit m_service->signalMessageSendSwitchboard(m_session->session.get(), context);
}

SwitchboardMessage tst_KorvoSwitchboardUpload::sentFrame(int index)
{
    const auto frames = [&] {
        QList<SwitchboardMessage> out;
        for (const SwitchboardMessage &m : m_server->received)
            if (m.has_send_message())
                out.append(m);
        return out;
    };
    if (!QTest::qWaitFor([&] { return frames().size() > index; }, 3000))
        return {};
    return frames().at(index);
}

void tst_KorvoSwitchboardUpload::confirm(quint64 clientMsn, quint64 serverMsn, int errorCode)
{
    SwitchboardMessage m;
    auto *c = m.mutable_send_confirmation();
    c->set_client_msn(clientMsn);
    c->set_server_msn(serverMsn);
    c->set_message_id("srv-" + std::to_string(clientMsn));
    c->set_timestamp(1700000300000007ull);
    c->set_request_id(4242);
    if (errorCode >= 0) {
        c->set_error_code(Confirmation::ErrorCode(errorCode));
        c->set_error_detail("detail");
    }
    m_server->send(m);
}

void tst_KorvoSwitchboardUpload::textLeavesWithThePartsFields()
{
    m_host->nextClient = 7;
    logIn();
    KorvoSendContext *context = makeText();
    send(context);
    const SwitchboardMessage m = sentFrame(0);
    QVERIFY(m.has_send_message());
    const auto &s = m.send_message();
    QCOMPARE(s.sender().app_id(), std::string("my-app"));
    QCOMPARE(s.sender().username_hash(), std::string("my-hash"));
    QCOMPARE(s.sender().device_id(), std::string("my-device"));
    QCOMPARE(s.sender().correlation_id(), std::string("corr-1"));
    QCOMPARE(s.vgroup_id(), context->composeCtx->vGroupID.toStdString());
    QCOMPARE(s.ttl(), 3600ull);
    QCOMPARE(s.message_type(), 1000u);
    QCOMPARE(s.client_msn(), 7ull);
    QCOMPARE(s.encrypted_message(), std::string("\x00\x01sealed-packet", 15));
    QCOMPARE(s.message_hash(), std::string("hash-1"));
    QCOMPARE(s.recipients_size(), 1);
    QCOMPARE(s.recipients(0).app_id(), std::string("bob-app"));
    QCOMPARE(s.recipients(0).domain(), std::string("example.org"));
    QCOMPARE(s.outbox_size(), 1);
    QCOMPARE(s.outbox(0).app_id(), std::string("my-other-app"));
    QCOMPARE(s.request_id(), 4242ull);
    QCOMPARE(s.mention_list_size(), 0);
    QVERIFY(!s.has_room_state());
    QVERIFY(!s.has_room_version());
    QVERIFY(!s.has_notify_message_type());
    // Numbered and kept for its confirmation.
    QTRY_COMPARE(m_host->nextClient.load(), qint64(8));
    QCOMPARE(context->clientMsn(), 7ull);
    QCOMPARE(m_service->worker()->pendingSendCount(), 1);
}

void tst_KorvoSwitchboardUpload::withoutTargetsNoPayload()
{
    logIn();
    KorvoSendContext *context = makeText();
    context->composeCtx->noNodes = true;
    LogCapture log;
    send(context);
    const SwitchboardMessage frame = sentFrame(0); // the frame outlives the reference below
    const auto &s = frame.send_message();
    QVERIFY(s.has_sender() && s.has_vgroup_id() && s.has_message_type() && s.has_ttl() && s.has_client_msn()
            && s.has_request_id());
    QVERIFY(!s.has_encrypted_message());
    QVERIFY(!s.has_message_hash());
    QCOMPARE(s.recipients_size(), 0);
    QCOMPARE(s.outbox_size(), 0);
    QVERIFY(log.contains(QStringLiteral(
        "SWITCHBOARD THREAD: createSendMessageProtobuf(), excluded payload from protocol buffer, no targets.")));
}

void tst_KorvoSwitchboardUpload::mlsSelfOnlyGroupId_data()
{
    QTest::addColumn<bool>("mls");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sent");
    QTest::newRow("mls 4012 S") << true << 4012 << "Schat" << "chat";
    QTest::newRow("mls 4014 G") << true << 4014 << "Gchat" << "chat";
    QTest::newRow("legacy 4012 S") << false << 4012 << "Schat" << "Schat";
    QTest::newRow("mls text S") << true << 1000 << "Schat" << "Schat";
    QTest::newRow("mls 4012 other letter") << true << 4012 << "Xchat" << "Xchat";
}

void tst_KorvoSwitchboardUpload::mlsSelfOnlyGroupId()
{
    QFETCH(bool, mls);
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(QString, sent);
    KorvoSendContext *context = makeText();
    context->composeCtx->isMls = mls;
    context->composeCtx->msgType = type;
    context->composeCtx->vGroupID = id;
    SwitchboardMessage m;
    QVERIFY(!KorvoSwitchboardThread::createSendMessageProtobuf(m, context, 3).isEmpty());
    QCOMPARE(QString::fromStdString(m.send_message().vgroup_id()), sent);
}

void tst_KorvoSwitchboardUpload::errorCodeTable()
{
    struct Row
    {
        int server; // -1: absent
        int client;
        const char *text;
    };
    const QList<Row> rows = {
        {-1, 0, ""},
        {0, 0, ""},
        {1, 2002, "Message delivery failure, check your network connection."},
        {2, 2003, "Message upload failure, general server processing error."},
        {3, 9, "Validation Error"},
        {4, 17, "AES Decryption Error."},
        {5, 4, "Your app is currently suspended."},
        {6, 3, "Your account has been suspended."},
        {7, 18, "SIEM Rate Limit."},
        {8, 2004, "Message upload failure, rejected by server as possible duplicate."},
        {9, 2005, "Message upload failure, missing compliance information."},
        {10, -2, "Korvo status unknown."},
        {11, 2012, "Room state error, invalid metadata/membership fields."},
        {12, 2013, "Room state error, invalid room generation, does not match server."},
        {13, 2014, "Room state error, sender is not member of room."},
        {14, 2015, "Room state error, sender attempting to execute room state operations, but not moderator."},
        {15, 2016, "Room state error, no moderators left in room, last moderator cannot leave."},
        {16, 2017, "Room state error, room not found."},
    };
    // Every code through one link: each send confirmed with its code.
    m_host->nextClient = 1;
    m_host->nextExpected = 1;
    logIn();
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    QSignalSpy bot(m_service.get(), &KorvoSwitchboardService::signalMessageSendMissingComplianceBot);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        QCOMPARE(KorvoSwitchboardThread::confirmationClientCode(row.server >= 0, row.server), row.client);
        if (row.client != 0)
            QVERIFY2(KorvoAPICodeStrings::messageForCode(row.client).startsWith(QString::fromUtf8(row.text)),
                     qPrintable(KorvoAPICodeStrings::messageForCode(row.client)));
        KorvoSendContext *context = makeText();
        send(context);
        QVERIFY(sentFrame(i).has_send_message());
        const int complianceBefore = bot.count();
        confirm(quint64(i + 1), ++m_serverMsn, row.server);
        QTRY_COMPARE(commit.count(), i + 1);
        QCOMPARE(commit.at(i).at(1).value<KorvoSendContext *>(), context);
        QCOMPARE(context->confirmErrorCode, row.client);
        QCOMPARE(context->serverMessageId, QStringLiteral("srv-%1").arg(i + 1));
        // Both compliance codes tell the user interface.
        QCOMPARE(bot.count() - complianceBefore, (row.server == 3 || row.server == 9) ? 1 : 0);
        QCOMPARE(m_host->nextExpected.load(), qint64(i + 2));
    }
    QCOMPARE(m_service->serverReceivedClientMSN(), qint64(rows.size()));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
}

void tst_KorvoSwitchboardUpload::gapWithPendingSendsFailsThem()
{
    m_host->nextClient = 5;
    m_host->nextExpected = 5;
    logIn();
    QList<KorvoSendContext *> contexts;
    for (int i = 0; i < 4; ++i) {
        contexts.append(makeText());
        send(contexts.last());
    }
    QVERIFY(sentFrame(3).has_send_message());
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    LogCapture log;
    confirm(5, ++m_serverMsn);
    QTRY_COMPARE(commit.count(), 1);
    confirm(8, ++m_serverMsn); // 6 and 7 never confirmed
    QTRY_COMPARE(commit.count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(commit.at(i).at(1).value<KorvoSendContext *>(), contexts.at(i));
    QCOMPARE(contexts.at(0)->confirmErrorCode, 0);
    QCOMPARE(contexts.at(1)->confirmErrorCode, 2002);
    QCOMPARE(contexts.at(2)->confirmErrorCode, 2002);
    QCOMPARE(contexts.at(3)->confirmErrorCode, 0);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail for "
                                        "cached requests., beginGapMSN = 6")));
    QVERIFY(log.contains(QStringLiteral("Forced failure from gap detection, confirmation not received for "
                                        "clientMSN = 6")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail for "
                                        "cached requests., endGapMSN = 7")));
    QCOMPARE(m_host->nextExpected.load(), qint64(9));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
}

void tst_KorvoSwitchboardUpload::gapWithNothingPendingIsOneDatabaseJob()
{
    m_host->nextExpected = 3;
    logIn();
    QSignalSpy job(m_service.get(), &KorvoSwitchboardService::signalSendGapFailJob);
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    LogCapture log;
    confirm(6, ++m_serverMsn);
    QTRY_COMPARE(job.count(), 1);
    QCOMPARE(job.at(0), (QVariantList{qint64(3), qint64(5)}));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): scheduled gap fail job "
                                        "for outboxes., beginGapMSN = 3, endGapMSN = 5, nextExpectedClientMSN = 3")));
    QTRY_VERIFY(log.contains(QStringLiteral(
        "SWITCHBOARD SEND CONFIRMATION (no outbox): Error, could not find outbox for clientMSN = 6")));
    QCOMPARE(commit.count(), 0);
    QCOMPARE(m_host->nextExpected.load(), qint64(7));

    // A confirmation below the expected number is logged and still applied.
    confirm(4, ++m_serverMsn);
    QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD MESSAGE UPLOAD SYNC: MSN received for send confirm = 4, "
                                            "less than Next Expected MSN for send confirm = 7")));
    QCOMPARE(job.count(), 1);
}

void tst_KorvoSwitchboardUpload::logonGapFailsSendsTheServerNeverGot()
{
    m_host->nextClient = 10;
    m_host->nextExpected = 10;
    logIn();
    KorvoSendContext *ten = makeText();
    KorvoSendContext *eleven = makeText();
    send(ten);
    send(eleven);
    QVERIFY(sentFrame(1).has_send_message());
    QTRY_COMPARE(m_host->nextClient.load(), qint64(12));
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    SwitchboardMessage logon = logonFrame();
    logon.mutable_logon()->set_last_received_client_msn(9);
    logon.mutable_logon()->mutable_feature_flags()->set_message_upload(true);
    m_server->send(logon);
    QTRY_COMPARE(commit.count(), 2);
    QCOMPARE(commit.at(0).at(1).value<KorvoSendContext *>(), ten);
    QCOMPARE(commit.at(1).at(1).value<KorvoSendContext *>(), eleven);
    QCOMPARE(ten->confirmErrorCode, 2002);
    QCOMPARE(eleven->confirmErrorCode, 2002);

    // Without the upload feature there is no check.
    KorvoSendContext *twelve = makeText();
    send(twelve);
    QVERIFY(sentFrame(2).has_send_message());
    logon.mutable_logon()->mutable_feature_flags()->set_message_upload(false);
    m_server->send(logon);
    QTest::qWait(50);
    QCOMPARE(commit.count(), 2);
}

void tst_KorvoSwitchboardUpload::outboxRecordTakesAConfirmation()
{
    KorvoSendContext *owner = makeText();
    KorvoOutbox *record = owner->outbox();
    QVERIFY(record);
    m_host->outboxes.insert(21, record);
    m_host->nextExpected = 21;
    logIn();
    QSignalSpy commit(m_service.get(), &KorvoSwitchboardService::signalSendConfirmCommit);
    LogCapture log;
    confirm(21, 555, Confirmation::RATE_LIMITED);
    QTRY_COMPARE(commit.count(), 1);
    QCOMPARE(commit.at(0).at(1).value<KorvoSendContext *>(), nullptr);
    QCOMPARE(commit.at(0).at(2).value<KorvoOutbox *>(), record);
    QCOMPARE(record->msgID, QStringLiteral("srv-21"));
    QCOMPARE(record->timestamp, 1700000300);
    QCOMPARE(record->usec, 7);
    QCOMPARE(record->serverMSN, qint64(555));
    QCOMPARE(record->sendErrorCode, 18);
    QCOMPARE(record->sendErrorText, QStringLiteral("detail"));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SEND CONFIRMATION (outbox lookup): Found outbox send request for "
                                        "clientMSN = 21, MsgType_SendConfirmation (")));
    QVERIFY(log.contains(QStringLiteral(", server error = SIEM Rate Limit.")));
    QCOMPARE(m_host->nextExpected.load(), qint64(22));
}

void tst_KorvoSwitchboardUpload::sendWhileLoggedOutFailsUnnumbered()
{
    m_host->nextClient = 4;
    KorvoSendContext *context = makeText();
    QSignalSpy done(context, &KorvoSendContext::signalRequestCompleted);
    send(context);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(context->confirmErrorCode, 2002);
    QCOMPARE(context->apiStatus, 2002);
    QCOMPARE(context->outbox()->clientMSN, qint64(0));
    QCOMPARE(m_host->nextClient.load(), qint64(4));
    QCOMPARE(m_service->worker()->pendingSendCount(), 0);
}

void tst_KorvoSwitchboardUpload::logoutDropsPendingSends()
{
    logIn();
    QPointer<KorvoSendContext> context = makeText();
    send(context);
    QVERIFY(sentFrame(0).has_send_message());
    QTRY_COMPARE(m_service->worker()->pendingSendCount(), 1);
    m_service->logout(SBLogoffSilent);
    QTRY_COMPARE(m_service->worker()->pendingSendCount(), 0);
    QTRY_VERIFY(context.isNull());
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardUpload)
#include "tst_KorvoSwitchboardUpload.moc"
