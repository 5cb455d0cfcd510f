// The send operations that take reports from the message service, the call
// code, the backup flows and the web message list: what each writes, what it
// refuses, and the KOA state and call transport read from the settings.
#include <QtTest>

#include "KorvoClientMetricsEvents.pb.h"
#include "settings/KorvoSettings.h"
#include "telemetry/BackupMetricsReport.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/MessageMetricsReport.h"
#include "telemetry/MetricsSessionState.h"
#include "telemetry/RecordingMetricsSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>

using Event = proto::KorvoClientMetricsEvents_MetricsEvent;

namespace {

Event parsed(const QByteArray &bytes)
{
    Event e;
    e.ParseFromArray(bytes.constData(), int(bytes.size()));
    return e;
}

QByteArray hexOf(const google::protobuf::MessageLite &m)
{
    return QByteArray::fromStdString(m.SerializeAsString()).toHex(' ');
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

class VendorState : public MetricsSessionState
{
public:
    explicit VendorState(int vendor) : m_vendor(vendor) {}
    bool isLoggedIn() const override { return false; }
    int koaVendorNumber() const override { return m_vendor; }
    qint64 currentMSecsSinceEpoch() const override { return 1797510896789; }

private:
    int m_vendor;
};

MessageMetricsReport textMessage()
{
    MessageMetricsReport m;
    m.messageId = "id-1";
    m.messageType = 1000;
    m.succeeded = true;
    return m;
}

} // namespace

class tst_MetricsSendOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void muteBytes_data();
    void muteBytes();
    void muteRefusals_data();
    void muteRefusals();
    void memoryFiguresAre64Bit();
    void memoryMissingKeyMakesNothing();
    void messageSendCompleted();
    void messageDelay_data();
    void messageDelay();
    void messageSendAttemptAndReachability();
    void messageTypesAndKindsNotReported();
    void expiredMessageCarriesSendStart();
    void backupKinds();
    void backupNoRoomsNoDistribution();
    void callAttemptSuccessfulStart();
    void callJoinProtocol_data();
    void callJoinProtocol();
    void decryptionFailureAndStatistics();
    void appUsage();
    void koaStatus_data();
    void koaStatus();

private:
    QList<Event> events() const;
    Event only() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<RecordingMetricsSink> m_sink;
    std::unique_ptr<KorvoClientMetricsMgr> m_mgr;
};

void tst_MetricsSendOperations::init()
{
    QLoggingCategory::setFilterRules("*.info=false\n*.debug=false");
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<QSettings>(m_dir->filePath("settings"), QSettings::IniFormat);
    KorvoSettings::setMetricsEnabled(m_store.get(), true);
    m_sink = std::make_unique<RecordingMetricsSink>(m_store.get());
    m_mgr = std::make_unique<KorvoClientMetricsMgr>(m_store.get(), KorvoClientMetricsMgr::Identity{}, m_sink.get());
}

void tst_MetricsSendOperations::cleanup()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QLoggingCategory::setFilterRules({});
}

QList<Event> tst_MetricsSendOperations::events() const
{
    QList<Event> list;
    for (const QByteArray &bytes : m_sink->events())
        list.append(parsed(bytes));
    return list;
}

Event tst_MetricsSendOperations::only() const
{
    const QList<Event> list = events();
    return list.size() == 1 ? list.first() : Event();
}

void tst_MetricsSendOperations::muteBytes_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("8 hours from the list of a group")
        << QByteArray(R"({"key":"MuteNotificationsStarted","attributes":{"muteDuration":"8 hours",)"
                      R"("allowSelfMentions":false,"allowAllMentions":false,"syncDevices":false,)"
                      R"("convoType":1,"eventUiLocation":"convo-list"}})")
        << QByteArray("08 01 12 0c 08 02 10 00 18 00 20 00 28 02 30 02");
    QTest::newRow("stopped carries no duration")
        << QByteArray(R"({"key":"MuteNotificationsStopped","attributes":{"syncDevices":true,"convoType":2,)"
                      R"("eventUiLocation":"in-convo"}})")
        << QByteArray("08 02 12 06 20 01 28 03 30 01");
    QTest::newRow("error of a room")
        << QByteArray(R"({"key":"MuteNotificationsError","attributes":{"syncDevices":false,"convoType":0}})")
        << QByteArray("08 04 12 04 20 00 28 01");
}

void tst_MetricsSendOperations::muteBytes()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, hex);
    QCOMPARE(m_mgr->sendNamedEvent(json(report.constData())), 0);
    const Event e = only();
    QCOMPARE(int(e.event_case()), 113);
    QCOMPARE(hexOf(e.mutenotifications()), hex);
}

void tst_MetricsSendOperations::muteRefusals_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::newRow("unknown duration") << QByteArray(R"({"muteDuration":"2 hours","syncDevices":true,"convoType":1})");
    QTest::newRow("convoType 3") << QByteArray(R"({"syncDevices":true,"convoType":3})");
    QTest::newRow("convoType as text") << QByteArray(R"({"syncDevices":true,"convoType":"1"})");
    QTest::newRow("unknown location") << QByteArray(R"({"syncDevices":true,"convoType":1,"eventUiLocation":"menu"})");
    QTest::newRow("no syncDevices") << QByteArray(R"({"convoType":1})");
    QTest::newRow("no convoType") << QByteArray(R"({"syncDevices":true})");
}

void tst_MetricsSendOperations::muteRefusals()
{
    QFETCH(QByteArray, attributes);
    QJsonObject report = json(R"({"key":"MuteNotificationsEdited"})");
    report.insert("attributes", json(attributes.constData()));
    QCOMPARE(m_mgr->sendNamedEvent(report), -1);
    QVERIFY(m_sink->events().isEmpty());
    // Names outside the known set make nothing and are not an error.
    QCOMPARE(m_mgr->sendNamedEvent(json(R"({"key":"MuteNotificationsOther","attributes":{}})")), 0);
    QCOMPARE(m_mgr->sendNamedEvent(json(R"({"attributes":{}})")), -1);
    QVERIFY(m_sink->events().isEmpty());
}

void tst_MetricsSendOperations::memoryFiguresAre64Bit()
{
    QCOMPARE(m_mgr->sendNamedEvent(json(
                 R"({"key":"MemoryUsageInformation","attributes":{"clientType":"QT"},)"
                 R"("metrics":{"elapsedSeconds":7200,"interval":3600,"initial":2147483648,)"
                 R"("average":6442450944,"minimum":1.5,"maximum":4294967296,"difference":-1,"numSamples":12}})")),
             0);
    const Event mEvent = only();
    const auto &m = mEvent.memoryusage().metrics();
    QCOMPARE(m.initial(), quint64(2147483648));
    QCOMPARE(m.average(), quint64(6442450944));
    QCOMPARE(m.maximum(), quint64(4294967296));
    QVERIFY(m.has_minimum());
    QCOMPARE(m.minimum(), quint64(0));
    QCOMPARE(m.difference(), qint64(-1));
    QCOMPARE(m.elapsedseconds(), 7200u);
    QCOMPARE(QByteArray::fromStdString(only().memoryusage().attributes().clienttype()), QByteArray("QT"));
    // A negative difference takes ten bytes after its key.
    QVERIFY(QByteArray::fromStdString(m.SerializeAsString()).contains(QByteArray::fromHex("38ffffffffffffffffff01")));
}

void tst_MetricsSendOperations::memoryMissingKeyMakesNothing()
{
    static const char *const keys[] = {"elapsedSeconds", "interval", "initial", "average",
                                       "minimum", "maximum", "difference", "numSamples"};
    for (const char *missing : keys) {
        QJsonObject metrics;
        for (const char *key : keys)
            if (key != missing)
                metrics.insert(QLatin1String(key), 1);
        QTest::ignoreMessage(QtWarningMsg, "MemoryUsageEvent: Missing required information");
        QCOMPARE(m_mgr->sendNamedEvent(QJsonObject{{"key", "MemoryUsageInformation"},
                                                   {"attributes", QJsonObject{{"clientType", "QT"}}},
                                                   {"metrics", metrics}}),
                 -1);
    }
    QVERIFY(m_sink->events().isEmpty());
    KorvoSettings::setMetricsEnabled(m_store.get(), false);
    QCOMPARE(m_mgr->sendNamedEvent(QJsonObject{{"key", "MemoryUsageInformation"}}), 0);
}

void tst_MetricsSendOperations::messageSendCompleted()
{
    MessageMetricsReport m = textMessage();
    m.resultCode = 0;
    m.isForwarded = true;
    QCOMPARE(m_mgr->sendMessageSendEvent(m, 1), 0);
    const Event e = only();
    QCOMPARE(int(e.event_case()), 105);
    const auto &r = e.messagesendcompleted();
    QCOMPARE(r.eventtype(), proto::MessageSendCompletedEvent::MESSAGE_SEND_COMPLETED_SUCCESS);
    QVERIFY(r.attributes().has_errorcode() && r.attributes().has_messageisexpired());
    QVERIFY(!r.attributes().messageisexpired());
    QCOMPARE(r.attributes().appstate(), proto::MessageSendCompletedEvent::APP_STATE_FOREGROUND);
    QVERIFY(r.attributes().isforwardedmessage() && r.attributes().has_containsreply());
    // "autoMsgResendEnabled" is true when absent.
    QVERIFY(r.attributes().advancedmessagesendenabled());
    QVERIFY(r.metrics().has_delay());
    QCOMPARE(r.metrics().delay(), 0);
}

void tst_MetricsSendOperations::messageDelay_data()
{
    QTest::addColumn<qint64>("originalUs");
    QTest::addColumn<qint64>("currentUs");
    QTest::addColumn<qint64>("delay");
    QTest::newRow("2999 us") << qint64(1000000) << qint64(1002999) << qint64(2);
    QTest::newRow("3000 us") << qint64(1000000) << qint64(1003000) << qint64(3);
    QTest::newRow("no original") << qint64(0) << qint64(1003000) << qint64(0);
}

void tst_MetricsSendOperations::messageDelay()
{
    QFETCH(qint64, originalUs);
    QFETCH(qint64, currentUs);
    QFETCH(qint64, delay);
    MessageMetricsReport m = textMessage();
    m.originalTimestampUs = originalUs;
    m.currentTimestampUs = currentUs;
    m.succeeded = false;
    m.resultCode = 2002;
    KorvoSettings::setAutoMsgResendEnabled(m_store.get(), false);
    QCOMPARE(m_mgr->sendMessageSendEvent(m, 1), 0);
    const Event rEvent = only();
    const auto &r = rEvent.messagesendcompleted();
    QCOMPARE(r.metrics().delay(), delay);
    QCOMPARE(r.eventtype(), proto::MessageSendCompletedEvent::MESSAGE_SEND_COMPLETED_FAIL);
    QCOMPARE(r.attributes().errorcode(), 2002);
    QVERIFY(r.attributes().has_advancedmessagesendenabled() && !r.attributes().advancedmessagesendenabled());
}

void tst_MetricsSendOperations::messageSendAttemptAndReachability()
{
    const int codes[] = {0, 2001, 66, 2002};
    for (int code : codes) {
        MessageMetricsReport m = textMessage();
        m.messageType = 6000;
        m.resultCode = code;
        m.failedSendAttempts = 3;
        m.containsFileComment = true;
        QCOMPARE(m_mgr->sendMessageSendEvent(m, 0), 0);
    }
    QList<quint32> reach;
    for (const Event &e : events()) {
        QCOMPARE(int(e.event_case()), 104);
        QCOMPARE(e.messagesend().metrics().manualretrycount(), 3u);
        QVERIFY(e.messagesend().attributes().containsfilecomment());
        reach.append(e.messagesend().attributes().networkreachabilitystatus());
    }
    QCOMPARE(reach, QList<quint32>({0, 1, 1, 0}));
}

void tst_MetricsSendOperations::messageTypesAndKindsNotReported()
{
    MessageMetricsReport m = textMessage();
    for (int type : {3000, 4001, 0}) {
        m.messageType = type;
        QCOMPARE(m_mgr->sendMessageSendEvent(m, 0), 0);
        QCOMPARE(m_mgr->sendMessageSendEvent(m, 1), 0);
        QCOMPARE(m_mgr->sendExpiredMessageEvent(m, 1), 0);
    }
    m.messageType = 1000;
    QCOMPARE(m_mgr->sendMessageSendEvent(m, 2), 0);
    QCOMPARE(m_mgr->sendExpiredMessageEvent(m, 0), 0);
    QVERIFY(m_sink->events().isEmpty());
}

void tst_MetricsSendOperations::expiredMessageCarriesSendStart()
{
    MessageMetricsReport m = textMessage();
    m.messageType = 9000;
    m.sendStartMs = 1797510896789;
    m.errorTypeSummary = 4;
    m.originalTimestampUs = 1;
    m.currentTimestampUs = 9000000;
    QCOMPARE(m_mgr->sendExpiredMessageEvent(m, 1), 0);
    m.sendStartMs = 0;
    QCOMPARE(m_mgr->sendExpiredMessageEvent(m, 1), 0);
    const QList<Event> list = events();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].eventtimestamp(), quint64(1797510896789));
    QCOMPARE(list[1].eventtimestamp() % 60000, 0u);
    const auto &r = list[0].messagesendcompleted();
    QCOMPARE(r.eventtype(), proto::MessageSendCompletedEvent::MESSAGE_SEND_COMPLETED_FAIL);
    QVERIFY(r.attributes().messageisexpired());
    QCOMPARE(r.attributes().errorcode(), 4);
    QVERIFY(r.metrics().has_delay());
    QCOMPARE(r.metrics().delay(), 0);
    QCOMPARE(list[1].eventid(), 2u);
}

void tst_MetricsSendOperations::backupKinds()
{
    BackupMetricsReport r;
    r.kind = BackupMetricsReport::DeviceSync; // overridden by each operation
    r.result = BackupMetricsReport::CreationFailed;
    r.hasErrorCode = true;
    r.errorCode = 5;
    r.protoSizeBytes = 100;
    r.contactCount = 10;
    r.conversationCount = 100;
    r.totalMemberCount = 1000;
    r.roomSizes = {5, 40, 2};
    r.syncMessagesEnabled = true;
    r.compressedSizeBytes = 60;
    r.messageSizeBytes = 70;
    QCOMPARE(m_mgr->sendBackupEvent(r), 0);
    QCOMPARE(m_mgr->sendConvoBackupEvent(r), 0);
    r.result = BackupMetricsReport::Success;
    QCOMPARE(m_mgr->sendDeviceSyncBackupEvent(r), 0);
    const QList<Event> list = events();
    QCOMPARE(list.size(), 3);

    const auto &contact = list[0].backup();
    QCOMPARE(contact.eventtype(), proto::BackupEvent::BACKUP_CONTACT);
    QCOMPARE(contact.attributes().creationerrorcode(), 5);
    QVERIFY(!contact.attributes().has_uploaderrorcode() && !contact.attributes().has_syncmessagesenabled());
    QCOMPARE(contact.metrics().encodedcontactcount(), 61u);
    QVERIFY(!contact.metrics().has_encodedconversationcount() && !contact.metrics().has_roomsizedistribution());
    QVERIFY(contact.metrics().has_creationdurationms() && contact.metrics().has_uploaddurationms());

    const auto &convo = list[1].backup();
    QCOMPARE(convo.eventtype(), proto::BackupEvent::BACKUP_CONVERSATION);
    QVERIFY(!convo.metrics().has_encodedcontactcount() && !convo.metrics().has_compressedsizebytes());
    QCOMPARE(convo.metrics().encodedconversationcount(), 118u);
    QCOMPARE(convo.metrics().encodedtotalmembercount(), 176u);
    QCOMPARE(hexOf(convo.metrics().roomsizedistribution()), QByteArray("08 05 10 17 18 21 20 27 28 28"));

    const auto &sync = list[2].backup();
    QCOMPARE(sync.eventtype(), proto::BackupEvent::BACKUP_DEVICE_SYNC);
    QVERIFY(!sync.attributes().has_creationerrorcode() && !sync.attributes().has_uploaderrorcode());
    QVERIFY(sync.attributes().syncmessagesenabled());
    QCOMPARE(sync.metrics().compressedsizebytes(), 60u);
    QCOMPARE(sync.metrics().messagesizebytes(), 70u);
    QCOMPARE(sync.metrics().encodedcontactcount(), 61u);
    QVERIFY(sync.metrics().has_roomsizedistribution());
}

void tst_MetricsSendOperations::backupNoRoomsNoDistribution()
{
    BackupMetricsReport r;
    r.result = BackupMetricsReport::UploadFailed;
    QCOMPARE(m_mgr->sendConvoBackupEvent(r), 0);
    const Event bEvent = only();
    const auto &b = bEvent.backup();
    QVERIFY(!b.metrics().has_roomsizedistribution());
    QVERIFY(!b.attributes().has_uploaderrorcode());
    r.result = 4;
    QTest::ignoreMessage(QtWarningMsg, "CLIENT METRICS: Unable to send a backup event metric at this time");
    QCOMPARE(m_mgr->sendConvoBackupEvent(r), -1);
}

void tst_MetricsSendOperations::callAttemptSuccessfulStart()
{
    QCOMPARE(m_mgr->sendCallAttemptEvent(true, true, false, false, true, true, true), 0);
    QCOMPARE(m_mgr->sendCallAttemptEvent(false, false, false, true, false, false, true), 0);
    QCOMPARE(m_mgr->sendCallAttemptEvent(false, false, false, false, false, false, false), 0);
    const QList<Event> list = events();
    // 08 01: success; attributes start, failure 0, join method 0 present, server, dual mode.
    QCOMPARE(hexOf(list[0].callattempt()), QByteArray("08 01 12 0a 08 01 10 00 18 00 20 01 28 01 1a 02 08 01"));
    const auto &join = list[1].callattempt().attributes();
    QCOMPARE(join.failuretype(), proto::CallAttemptEvent::FAILURE_TYPE_SIMULTANEOUS_CALL);
    QCOMPARE(join.joinmethod(), proto::CallAttemptEvent::JOIN_METHOD_ONGOING_CALL);
    QCOMPARE(join.calljoininterface(), proto::CallAttemptEvent::CALL_JOIN_INTERFACE_INGRESS);
    QCOMPARE(list[2].callattempt().attributes().failuretype(), proto::CallAttemptEvent::FAILURE_TYPE_OTHER);
    QCOMPARE(list[2].callattempt().attributes().calljoininterface(),
             proto::CallAttemptEvent::CALL_JOIN_INTERFACE_UNSPECIFIED);
}

void tst_MetricsSendOperations::callJoinProtocol_data()
{
    QTest::addColumn<bool>("forceTcp");
    QTest::addColumn<bool>("forceKoa");
    QTest::addColumn<int>("protocol");
    QTest::newRow("nothing set") << false << false << 1;
    QTest::newRow("forced TCP wins") << true << true << 2;
    QTest::newRow("forced KOA") << false << true << 3;
}

void tst_MetricsSendOperations::callJoinProtocol()
{
    QFETCH(bool, forceTcp);
    QFETCH(bool, forceKoa);
    QFETCH(int, protocol);
    KorvoSettings::setForceTcpCalling(m_store.get(), forceTcp);
    KorvoSettings::setForceKOA(m_store.get(), forceKoa);
    QCOMPARE(m_mgr->callJoinProtocol(), protocol);
    QCOMPARE(m_mgr->sendCallAttemptEvent(true, true, false, false, false, false, false), 0);
    QCOMPARE(int(only().callattempt().attributes().calljoinprotocol()), protocol);
}

void tst_MetricsSendOperations::decryptionFailureAndStatistics()
{
    QCOMPARE(m_mgr->sendDecryptionEvent(1000, 0, -1, "x", false), 0); // not encrypted
    QCOMPARE(m_mgr->sendDecryptionEvent(1000, 1, 0, {}, false), 0);
    QCOMPARE(m_mgr->sendDecryptionEvent(1000, 1, 0, {}, true), 0);
    QCOMPARE(m_mgr->sendDecryptionEvent(1000, 1, 0, {}, false), 0);
    QCOMPARE(m_mgr->sendDecryptionEvent(6000, 7, -1, "bad header", true), 0);
    QCOMPARE(m_sink->events().size(), 1);
    const Event failureEvent = only();
    const auto &failure = failureEvent.decryption();
    QCOMPARE(failure.eventtype(), proto::KorvoClientMetricsEvents_DecryptionEvent::DECRYPTION_FAILURE);
    QCOMPARE(failure.attributes().action(), 11);
    QCOMPARE(failure.metrics().count(), 1u);
    QVERIFY(failure.attributes().has_encryptiontype());
    QCOMPARE(failure.attributes().encryptiontype(), proto::ENCRYPTION_TYPE_NONE);
    // decodeStatus -1 takes ten bytes after its key 20.
    QVERIFY(QByteArray::fromStdString(failure.attributes().SerializeAsString())
                .contains(QByteArray::fromHex("20ffffffffffffffffff01")));

    QCOMPARE(m_mgr->sendDecryptionStatistics(), 0);
    const QList<Event> list = events();
    QCOMPARE(list.size(), 2);
    const auto &stats = list[1].decryption();
    QCOMPARE(stats.eventtype(), proto::KorvoClientMetricsEvents_DecryptionEvent::DECRYPTION_SUCCESS);
    QCOMPARE(stats.metrics().count(), 3u);
    QCOMPARE(stats.attributes().encryptiontype(), proto::ENCRYPTION_TYPE_KORVO);
    QCOMPARE(list[1].eventid(), 2u);
    QCOMPARE(m_mgr->sendDecryptionStatistics(), 0);
    QCOMPARE(m_sink->events().size(), 2);
}

void tst_MetricsSendOperations::appUsage()
{
    QCOMPARE(m_mgr->sendAppUsageEvent(), 0);
    QCOMPARE(hexOf(only().appusage()), QByteArray("08 01"));
    KorvoSettings::setMetricsEnabled(m_store.get(), false);
    QCOMPARE(m_mgr->sendAppUsageEvent(), 0);
    QCOMPARE(m_sink->events().size(), 1);
}

void tst_MetricsSendOperations::koaStatus_data()
{
    QTest::addColumn<bool>("storeOpen");
    QTest::addColumn<bool>("forceKoa");
    QTest::addColumn<int>("proxy");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("koa");
    const int none = QNetworkProxy::NoProxy;
    const int socks = QNetworkProxy::Socks5Proxy;
    QTest::newRow("store not open") << false << true << socks << 1 << 2 << 1;
    QTest::newRow("KOA off") << true << false << socks << 1 << 1 << 0;
    QTest::newRow("KOA on, no proxy") << true << true << none << 1 << 2 << 1;
    QTest::newRow("KOA on, vendor 1") << true << true << socks << 1 << 3 << 2;
    QTest::newRow("KOA on, no vendor object") << true << true << socks << 0 << 3 << 2;
    QTest::newRow("KOA on, vendor 2") << true << true << socks << 2 << 4 << 3;
}

void tst_MetricsSendOperations::koaStatus()
{
    QFETCH(bool, storeOpen);
    QFETCH(bool, forceKoa);
    QFETCH(int, proxy);
    QFETCH(int, vendor);
    QFETCH(int, status);
    QFETCH(int, koa);
    KorvoSettings::setForceKOA(m_store.get(), forceKoa);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::ProxyType(proxy), "127.0.0.1", 1080));
    VendorState state(vendor);
    KorvoClientMetricsMgr mgr(storeOpen ? m_store.get() : nullptr, {}, m_sink.get(), &state);
    QCOMPARE(mgr.koaStatus(), status);
    Event e;
    mgr.metricsEventBase(&e);
    QCOMPARE(int(e.koa()), koa);
}

QTEST_GUILESS_MAIN(tst_MetricsSendOperations)
#include "tst_MetricsSendOperations.moc"
