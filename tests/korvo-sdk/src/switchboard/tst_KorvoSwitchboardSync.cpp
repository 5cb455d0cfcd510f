// Device sync, presence and typing over a loopback link: the frames this
// client builds, and what it does with those it receives.
#include "SealedSwitchboardServer.h"
#include "SwitchboardTestKit.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoReadPositions.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoSwitchboardSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void switchboardGroupId_data();
    void switchboardGroupId();
    void reportForms_data();
    void reportForms();
    void reportsOnlyWhileLoggedIn();
    void clearOfThreeConversations();
    void firstSyncAfterLogonIsDeferred();
    void olderRemotePositionGetsACorrection();
    void firstSyncAfterRecoveryIsDeferredToo();
    void typingOut();
    void typingIn();
    void presenceEntryRefusesWhileLoggedOut();
    void sendFailureNamesTheLoggedOnDevice();

private:
    void logIn();
    QList<SwitchboardMessage> framesOf(SwitchboardMessage::ContentCase kind) const;
    SwitchboardMessage nextFrame(SwitchboardMessage::ContentCase kind, int index = 0);

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<FakeReadPositions> m_positions;
    std::unique_ptr<SealedSwitchboardServer> m_server;
    std::unique_ptr<KorvoSwitchboardService> m_service;
};

void tst_KorvoSwitchboardSync::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_positions = std::make_unique<FakeReadPositions>();
    m_server = std::make_unique<SealedSwitchboardServer>(m_session.get());
    m_host->url = m_server->url();
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.readPositions = m_positions.get();
    options.backoffUnitMs = 10;
    m_service = std::make_unique<KorvoSwitchboardService>(options);
}

void tst_KorvoSwitchboardSync::cleanup()
{
    m_service.reset();
    m_server.reset();
    m_positions.reset();
    m_host.reset();
    m_session.reset();
}

void tst_KorvoSwitchboardSync::logIn()
{
    m_service->login(m_session->session.get(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                     QStringLiteral("token"), QStringLiteral("net-1"), true);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
    QTRY_COMPARE(framesOf(SwitchboardMessage::kPresence).size(), 1);
}

QList<SwitchboardMessage> tst_KorvoSwitchboardSync::framesOf(SwitchboardMessage::ContentCase kind) const
{
    QList<SwitchboardMessage> out;
    for (const SwitchboardMessage &m : m_server->received)
        if (m.content_case() == kind)
            out.append(m);
    return out;
}

SwitchboardMessage tst_KorvoSwitchboardSync::nextFrame(SwitchboardMessage::ContentCase kind, int index)
{
    if (!QTest::qWaitFor([&] { return framesOf(kind).size() > index; }, 3000))
        return {};
    return framesOf(kind).at(index);
}

void tst_KorvoSwitchboardSync::switchboardGroupId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sent");
    QTest::newRow("S with -") << "S1a2b-3c4d" << "1a2b-3c4d";
    QTest::newRow("G with -") << "Gabc-def" << "abc-def";
    QTest::newRow("S without -") << "S1a2b3c4d" << "S1a2b3c4d";
    QTest::newRow("G without -") << "Gabcdef" << "Gabcdef";
    QTest::newRow("other letter with -") << "Xabc-def" << "Xabc-def";
    QTest::newRow("- first") << "-Sabc" << "-Sabc";
    QTest::newRow("empty") << "" << "";
}

void tst_KorvoSwitchboardSync::switchboardGroupId()
{
    QFETCH(QString, id);
    QFETCH(QString, sent);
    QCOMPARE(KorvoSwitchboardThread::switchboardGroupId(id), sent);
}

void tst_KorvoSwitchboardSync::reportForms_data()
{
    QTest::addColumn<int>("convoType"); // -1: unknown conversation
    QTest::addColumn<QString>("sender");
    QTest::addColumn<qint64>("ttl");
    QTest::addColumn<bool>("receipts");
    QTest::addColumn<bool>("bot");
    QTest::addColumn<bool>("readReceipt");
    QTest::newRow("one-to-one with a sender") << 0 << "peer" << qint64(30) << true << false << true;
    QTest::newRow("ttl 0 still a receipt") << 0 << "peer" << qint64(0) << true << false << true;
    QTest::newRow("ttl -1") << 0 << "peer" << qint64(-1) << true << false << false;
    QTest::newRow("receipts off") << 0 << "peer" << qint64(30) << false << false << false;
    QTest::newRow("sender is a bot") << 0 << "peer" << qint64(30) << true << true << false;
    QTest::newRow("no sender") << 0 << "" << qint64(30) << true << false << false;
    QTest::newRow("room") << 1 << "peer" << qint64(30) << true << false << false;
    QTest::newRow("unknown conversation") << -1 << "peer" << qint64(30) << true << false << false;
}

void tst_KorvoSwitchboardSync::reportForms()
{
    QFETCH(int, convoType);
    QFETCH(QString, sender);
    QFETCH(qint64, ttl);
    QFETCH(bool, receipts);
    QFETCH(bool, bot);
    QFETCH(bool, readReceipt);
    const QString id = QStringLiteral("Sabc-def");
    if (convoType >= 0)
        m_positions->convos.insert(id, {convoType, 0, 0});
    m_positions->receipts = receipts;
    if (bot)
        m_positions->bots.insert(sender);
    logIn();
    LogCapture log;
    emit m_service->signalReportDeviceSync(m_session->session.get(), id, 1700000050, 1700000040123456ull, 7, sender,
                                           ttl, QStringLiteral("Read Sync"));
    const SwitchboardMessage m = nextFrame(SwitchboardMessage::kDeviceSync);
    QVERIFY(m.has_device_sync());
    const auto &sync = m.device_sync();
    QCOMPARE(sync.unread_message_count(), 7);
    QCOMPARE(sync.vgroup_size(), 1);
    const auto &group = sync.vgroup(0);
    QCOMPARE(group.vgroup_id(), std::string("abc-def"));
    QCOMPARE(group.read_time(), 1700000050ull);
    QCOMPARE(group.secs(), 1700000040ull);
    QCOMPARE(group.micro_secs(), 123456ull);
    QCOMPARE(group.sender_uname_size(), readReceipt ? 1 : 0);
    QCOMPARE(group.has_message_ttl(), readReceipt);
    if (readReceipt) {
        QCOMPARE(group.sender_uname(0), sender.toStdString());
        QCOMPARE(qint64(group.message_ttl()), ttl);
    }
    QCOMPARE(log.contains(QStringLiteral("Missing / invalid vgroupID detected during User Device Sync")),
             convoType < 0);
}

void tst_KorvoSwitchboardSync::reportsOnlyWhileLoggedIn()
{
    m_positions->convos.insert(QStringLiteral("S1"), {0, 0, 0});
    LogCapture log;
    emit m_service->signalReportDeviceSync(m_session->session.get(), QStringLiteral("S1"), 1, 2, 0, QString(), -1,
                                           QStringLiteral("Read Sync"));
    emit m_service->signalClearDeviceSync(m_session->session.get(), {{{QStringLiteral("S1"), 1, 2, 3}}, 10});
    emit m_service->signalPresenceStatus(m_session->session.get(), SwitchboardMessage::Presence::ACTIVE);
    logIn();
    QTest::qWait(50);
    QCOMPARE(framesOf(SwitchboardMessage::kDeviceSync).size(), 0);
    // Dropped without a word.
    QVERIFY(!log.contains(QStringLiteral("send failure")));
    QVERIFY(!log.contains(QStringLiteral("Report Device Sync")));
}

void tst_KorvoSwitchboardSync::clearOfThreeConversations()
{
    m_positions->unread = 12;
    logIn();
    KorvoDeviceSyncList reports;
    reports.reports = {{QStringLiteral("Sabc-1"), 5, 6, 7}, {QStringLiteral("G2"), 5, 6, 7},
                       {QStringLiteral("Gxyz-3"), 5, 6, 7}};
    emit m_service->signalClearDeviceSync(m_session->session.get(), reports);
    const SwitchboardMessage m = nextFrame(SwitchboardMessage::kDeviceSync);
    const auto &sync = m.device_sync();
    QCOMPARE(sync.unread_message_count(), 12);
    QCOMPARE(sync.vgroup_size(), 3);
    const std::vector<std::string> ids = {"abc-1", "G2", "xyz-3"};
    for (int i = 0; i < 3; ++i) {
        const auto &group = sync.vgroup(i);
        QCOMPARE(group.vgroup_id(), ids.at(size_t(i)));
        // The zeros are written, not left to the defaults.
        QVERIFY(group.has_secs() && group.has_micro_secs() && group.has_read_time());
        QCOMPARE(group.secs() + group.micro_secs() + group.read_time(), 0ull);
    }
}

void tst_KorvoSwitchboardSync::firstSyncAfterLogonIsDeferred()
{
    m_positions->convos.insert(QStringLiteral("S1"), {0, 10, 100});
    m_positions->convos.insert(QStringLiteral("S2"), {0, 10, 100});
    logIn();
    QSignalSpy deferred(m_service.get(), &KorvoSwitchboardService::signalDeviceSyncCommit);
    SwitchboardMessage first;
    auto *g1 = first.mutable_device_sync()->add_vgroup();
    g1->set_vgroup_id("S1");
    g1->set_read_time(20);
    g1->set_secs(1);
    g1->set_micro_secs(5);
    auto *g2 = first.mutable_device_sync()->add_vgroup();
    g2->set_vgroup_id("unknown");
    g2->set_read_time(30);
    m_server->send(first);
    QTRY_COMPARE(deferred.count(), 1);
    const auto list = deferred.at(0).at(2).value<KorvoDeviceSyncList>();
    QCOMPARE(list.reports, (QList<KorvoDeviceSyncReport>{{QStringLiteral("S1"), 20, 1, 5},
                                                        {QStringLiteral("unknown"), 30, 0, 0}}));
    QCOMPARE(list.serializedSize, qint64(first.device_sync().ByteSizeLong()));
    QCOMPARE(m_positions->convos.value(QStringLiteral("S1")).view, 10ull); // not applied here

    // Later ones are applied at once.
    SwitchboardMessage second;
    auto *g = second.mutable_device_sync()->add_vgroup();
    g->set_vgroup_id("S2");
    g->set_read_time(40);
    g->set_secs(2);
    g->set_micro_secs(3);
    m_server->send(second);
    QTRY_COMPARE(m_positions->convos.value(QStringLiteral("S2")).read, 2000003ull);
    QCOMPARE(m_positions->convos.value(QStringLiteral("S2")).view, 40ull);
    QCOMPARE(deferred.count(), 1);
}

void tst_KorvoSwitchboardSync::olderRemotePositionGetsACorrection()
{
    m_positions->convos.insert(QStringLiteral("Sown-1"), {0, 77, 5000000123ull});
    m_positions->unread = 4;
    logIn();
    SwitchboardMessage empty;
    empty.mutable_device_sync();
    LogCapture log;
    m_server->send(empty); // clears the deferral
    QTRY_VERIFY(log.contains(
        QStringLiteral("SWITCHBOARD THREAD: User Device Sync is empty (probably initial Login state sync)")));
    SwitchboardMessage older;
    auto *g = older.mutable_device_sync()->add_vgroup();
    g->set_vgroup_id("Sown-1");
    g->set_read_time(10);
    g->set_secs(4000);
    m_server->send(older);
    const SwitchboardMessage correction = nextFrame(SwitchboardMessage::kDeviceSync);
    QVERIFY(correction.has_device_sync());
    const auto &sync = correction.device_sync();
    QCOMPARE(sync.unread_message_count(), 4);
    QCOMPARE(sync.vgroup(0).vgroup_id(), std::string("own-1"));
    QCOMPARE(sync.vgroup(0).read_time(), 77ull);
    QCOMPARE(sync.vgroup(0).secs(), 5000ull);
    QCOMPARE(sync.vgroup(0).micro_secs(), 123ull);
    QCOMPARE(sync.vgroup(0).sender_uname_size(), 0);
    QCOMPARE(m_positions->convos.value(QStringLiteral("Sown-1")).read, 5000000123ull);
}

void tst_KorvoSwitchboardSync::firstSyncAfterRecoveryIsDeferredToo()
{
    m_positions->convos.insert(QStringLiteral("S1"), {0, 0, 0});
    logIn();
    SwitchboardMessage empty;
    empty.mutable_device_sync();
    m_server->send(empty);
    QSignalSpy deferred(m_service.get(), &KorvoSwitchboardService::signalDeviceSyncCommit);
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    m_server->close(4000, QStringLiteral("going away"));
    QTRY_COMPARE(flush.count(), 1);
    // The commit worker acknowledges the flush: the recovery log-on follows.
    emit m_service->signalDownloadFlushComplete(m_session->session.get());
    QTRY_COMPARE(m_server->upgrades.size(), 2);
    QTRY_COMPARE(m_service->linkState(), int(SBLoggedIn));
    SwitchboardMessage one;
    auto *g = one.mutable_device_sync()->add_vgroup();
    g->set_vgroup_id("S1");
    g->set_read_time(9);
    m_server->send(one);
    QTRY_COMPARE(deferred.count(), 1);
    QCOMPARE(deferred.at(0).at(2).value<KorvoDeviceSyncList>().reports.size(), 1);
    QCOMPARE(m_positions->convos.value(QStringLiteral("S1")).view, 0ull);
}

void tst_KorvoSwitchboardSync::typingOut()
{
    // Typing frames go out in any link state that has a socket.
    logIn();
    emit m_service->signalSubscribeTyping(m_session->session.get(), {QStringLiteral("g1")}, {QStringLiteral("g2")});
    const SwitchboardMessage subscribe = nextFrame(SwitchboardMessage::kTypingIndicatorSubscribe);
    const auto &request = subscribe.typing_indicator_subscribe();
    QCOMPARE(request.subscription_data_size(), 2);
    QCOMPARE(request.subscription_data(0).group_id(), std::string("g1"));
    QVERIFY(request.subscription_data(0).has_action()); // SUBSCRIBE_REQUEST is 0, yet written
    QCOMPARE(request.subscription_data(0).action(), SwitchboardMessage::SubscribeConversation::SUBSCRIBE_REQUEST);
    QCOMPARE(request.subscription_data(1).group_id(), std::string("g2"));
    QCOMPARE(request.subscription_data(1).action(), SwitchboardMessage::SubscribeConversation::UNSUBSCRIBE_REQUEST);
    QVERIFY(!request.has_unsubscribe_all());

    KorvoTypingActivity voice{2, QStringLiteral("Mchat"), QStringLiteral("me"), "data", 99, true};
    KorvoTypingActivity keys{0, QStringLiteral("Sroom-1"), QStringLiteral("me"), {}, 99, false};
    emit m_service->signalSendTypingActivity(m_session->session.get(), voice);
    emit m_service->signalSendTypingActivity(m_session->session.get(), keys);
    const SwitchboardMessage first = nextFrame(SwitchboardMessage::kTypingIndicator, 0);
    const SwitchboardMessage second = nextFrame(SwitchboardMessage::kTypingIndicator, 1);
    QCOMPARE(first.typing_indicator().group_id(), std::string("chat"));
    QCOMPARE(first.typing_indicator().activity(), SwitchboardMessage::TypingIndicatorMessage::VOICE_MEMO);
    QCOMPARE(second.typing_indicator().group_id(), std::string("Sroom-1"));
    QCOMPARE(second.typing_indicator().activity(), SwitchboardMessage::TypingIndicatorMessage::KEYBOARD);
    QVERIFY(!second.typing_indicator().has_uname() && !second.typing_indicator().has_expiration()
            && !second.typing_indicator().has_timestamp());
}

void tst_KorvoSwitchboardSync::typingIn()
{
    logIn();
    QSignalSpy typing(m_service.get(), &KorvoSwitchboardService::signalTypingActivityReceived);
    QSignalSpy responses(m_service.get(), &KorvoSwitchboardService::signalTypingSubscriptionResponses);
    SwitchboardMessage partial;
    partial.mutable_typing_indicator()->set_group_id("g1");
    partial.mutable_typing_indicator()->set_uname("bob");
    partial.mutable_typing_indicator()->set_activity(SwitchboardMessage::TypingIndicatorMessage::KEYBOARD);
    m_server->send(partial); // no expiration: ignored
    SwitchboardMessage full = partial;
    full.mutable_typing_indicator()->set_expiration(1700000123);
    full.mutable_typing_indicator()->set_activity(SwitchboardMessage::TypingIndicatorMessage::VOICE_MEMO);
    m_server->send(full);
    SwitchboardMessage answer;
    auto *a = answer.mutable_subscribe_resp()->add_subscription_data();
    a->set_group_id("g1");
    a->set_code(SwitchboardMessage::SubscribeConversationResp::SUBSCRIBE_SUCCESS);
    auto *b = answer.mutable_subscribe_resp()->add_subscription_data();
    b->set_group_id("g2");
    b->set_code(SwitchboardMessage::SubscribeConversationResp::EXCEEDED_MAX_SUBSCRIPTIONS);
    m_server->send(answer);
    QTRY_COMPARE(responses.count(), 1);
    QCOMPARE(typing.count(), 1);
    const auto activity = typing.at(0).at(0).value<KorvoTypingActivity>();
    QCOMPARE(activity.type, 2);
    QCOMPARE(activity.groupId, QStringLiteral("g1"));
    QCOMPARE(activity.userName, QStringLiteral("bob"));
    QCOMPARE(activity.time, 1700000123ull);
    QVERIFY(activity.data.isEmpty());
    QCOMPARE(responses.at(0).at(0).value<KorvoTypingSubscriptionResponses>(),
             (KorvoTypingSubscriptionResponses{{QStringLiteral("g1"), 1}, {QStringLiteral("g2"), 3}}));
}

void tst_KorvoSwitchboardSync::presenceEntryRefusesWhileLoggedOut()
{
    LogCapture log;
    QSignalSpy presence(m_service.get(), &KorvoSwitchboardService::signalPresenceStatus);
    QVERIFY(!m_service->enablePresence(m_session->session.get(), SwitchboardMessage::Presence::ACTIVE));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD SERVICE: enablePresence failed, not logged in.")));
    QCOMPARE(presence.count(), 0);
    logIn();
    QVERIFY(m_service->enablePresence(m_session->session.get(), SwitchboardMessage::Presence::DISABLED));
    const SwitchboardMessage m = nextFrame(SwitchboardMessage::kPresence, 1);
    QCOMPARE(m.presence().status(), SwitchboardMessage::Presence::DISABLED);
}

void tst_KorvoSwitchboardSync::sendFailureNamesTheLoggedOnDevice()
{
    logIn();
    QVERIFY(m_service->logout(SBLogoffNoFlush));
    QTRY_COMPARE(m_service->linkState(), int(SBDisconnected));
    LogCapture log;
    // Typing goes out in any link state; with the socket gone it fails.
    emit m_service->signalSendTypingActivity(m_session->session.get(),
                                             KorvoTypingActivity{0, QStringLiteral("g1"), QString(), {}, 0, false});
    QTRY_VERIFY(log.contains(QStringLiteral("send failure,  (0 bytes): id = app-hash payload = ")));
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardSync)
#include "tst_KorvoSwitchboardSync.moc"
