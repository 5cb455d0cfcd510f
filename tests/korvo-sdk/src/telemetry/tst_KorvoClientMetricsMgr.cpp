// The send operations over a recording sink: refusals, reporting switched
// off, event ids across restarts, the queue bound and the post envelope.
#include <QtTest>

#include "KorvoClientMetricsEvents.pb.h"
#include "keystorage/KeyStorageEventReport.h"
#include "settings/KorvoSettings.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/RecordingMetricsSink.h"

#include <QJsonObject>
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
} // namespace

class tst_KorvoClientMetricsMgr : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void inactiveReportingRecordsNothing();
    void noSinkAnswersMinusOne();
    void eventIdsSurviveRestart();
    void eviction_data();
    void eviction();
    void envelopeHoldsAtMost400();
    void metricsIdsAreMadeOnceAndSaved();
    void keyStorageSeamQueuesKinds123And125();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_store;
};

void tst_KorvoClientMetricsMgr::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<QSettings>(m_dir->filePath("settings"), QSettings::IniFormat);
    KorvoSettings::setMetricsEnabled(m_store.get(), true);
}

// The store first: its destruction writes the file, and a write into a
// removed folder makes the folder again.
void tst_KorvoClientMetricsMgr::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

void tst_KorvoClientMetricsMgr::refusals_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("log");
    QTest::newRow("status 399") << 0 << "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    QTest::newRow("status 600") << 1 << "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    QTest::newRow("negative launch time") << 2 << "CLIENT METRICS: Elapsed time to launch:  -5 ms";
    QTest::newRow("start time too early") << 3 << "CLIENT METRICS: Invalid startTime. Rejecting the Network Telementry event: ";
    QTest::newRow("no latencies") << 4 << "CLIENT METRICS: No roundTripLatencies. Rejecting the Network Telementry event: ";
    QTest::newRow("negative period") << 5 << "CLIENT METRICS: Invalid SamplingPeriod. Rejecting the Network Telementry event: ";
}

void tst_KorvoClientMetricsMgr::refusals()
{
    QFETCH(int, which);
    QFETCH(QString, log);
    RecordingMetricsSink sink(m_store.get());
    KorvoClientMetricsMgr mgr(m_store.get(), {}, &sink);
    QTest::ignoreMessage(which == 2 ? QtInfoMsg : QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(log)));
    int rc = 0;
    switch (which) {
    case 0: rc = mgr.sendHttpErrorEvent(399, "/", {}, {}, {}); break;
    case 1: rc = mgr.sendHttpErrorEvent(600, "/", {}, {}, {}); break;
    case 2: rc = mgr.sendLaunchTtiEvent(-5); break;
    case 3: rc = mgr.sendNetworkTelemetryWebSocketEvent(1739999999999, "\x12", 0); break;
    case 4: rc = mgr.sendNetworkTelemetryWebSocketEvent(1740000000000, {}, 0); break;
    case 5: rc = mgr.sendNetworkTelemetryWebSocketEvent(1740000000000, "\x12", -1); break;
    }
    QCOMPARE(rc, -1);
    QVERIFY(sink.events().isEmpty());
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("queued kind 111, event id 1"));
    QCOMPARE(mgr.sendNetworkTelemetryWebSocketEvent(1740000000000, "\x12", 0), 0);
}

void tst_KorvoClientMetricsMgr::inactiveReportingRecordsNothing()
{
    KorvoSettings::setMetricsEnabled(m_store.get(), false);
    RecordingMetricsSink sink(m_store.get());
    KorvoClientMetricsMgr mgr(m_store.get(), {}, &sink);
    QCOMPARE(mgr.sendRegionSelectionEvent(true), 0);
    QCOMPARE(mgr.sendHttpErrorEvent(404, "/", {}, {}, {}), 0);
    QVERIFY(sink.events().isEmpty());
    QVERIFY(KorvoSettings::eventIds(m_store.get()).isEmpty());
}

void tst_KorvoClientMetricsMgr::noSinkAnswersMinusOne()
{
    KorvoClientMetricsMgr mgr(m_store.get(), {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no metrics manager"));
    QCOMPARE(mgr.sendRegionSelectionEvent(true), -1);
}

void tst_KorvoClientMetricsMgr::eventIdsSurviveRestart()
{
    RecordingMetricsSink sink(m_store.get());
    {
        KorvoClientMetricsMgr mgr(m_store.get(), {}, &sink);
        mgr.sendRegionSelectionEvent(false);
        mgr.sendRegionSelectionEvent(true);
        mgr.sendLaunchTtiEvent(1234);
    }
    m_store->sync();
    QSettings reopened(m_dir->filePath("settings"), QSettings::IniFormat);
    RecordingMetricsSink sink2(&reopened);
    KorvoClientMetricsMgr mgr(&reopened, {}, &sink2);
    mgr.sendRegionSelectionEvent(true);
    mgr.sendLaunchTtiEvent(1);
    QList<quint64> ids;
    for (const QByteArray &bytes : sink.events() + sink2.events())
        ids.append(parsed(bytes).eventid());
    QCOMPARE(ids, QList<quint64>({1, 2, 1, 3, 2}));
    QCOMPARE(KorvoSettings::eventIds(&reopened), QStringLiteral("{\"110\":2,\"118\":3}"));
    const Event first = parsed(sink.events().first());
    QCOMPARE(int(first.event_case()), 118);
    QVERIFY(first.has_priority() && first.has_koa() && first.has_issso() && first.has_isloggedin());
    QCOMPARE(first.eventtimestamp() % 60000, 0u);
}

void tst_KorvoClientMetricsMgr::eviction_data()
{
    QTest::addColumn<int>("queued125");
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("expectedFirst");
    QTest::addColumn<int>("expected125");
    QTest::addColumn<int>("expectedLast");
    // Queue: `queued125` health events first, then other kinds up to 1000.
    QTest::newRow("mixed, incoming 125") << 1 << 125 << 125 << 2 << 125;
    QTest::newRow("mixed, incoming other") << 1 << 124 << 125 << 1 << 124;
    QTest::newRow("all 125, incoming other dropped") << 1000 << 124 << 125 << 1000 << 125;
    QTest::newRow("all 125, incoming 125 replaces oldest") << 1000 << 125 << 125 << 1000 << 125;
}

void tst_KorvoClientMetricsMgr::eviction()
{
    QFETCH(int, queued125);
    QFETCH(int, incoming);
    QFETCH(int, expectedFirst);
    QFETCH(int, expected125);
    QFETCH(int, expectedLast);
    RecordingMetricsSink sink(m_store.get());
    Event health;
    health.mutable_keystoragedevicehealth();
    Event other;
    other.mutable_httperror();
    QLoggingCategory::setFilterRules("*.info=false");
    for (int i = 0; i < 1000; ++i)
        sink.enqueue(i < queued125 ? health : other);
    sink.enqueue(incoming == 125 ? health : other);
    QLoggingCategory::setFilterRules({});
    const QList<int> kinds = sink.kinds();
    QCOMPARE(kinds.size(), 1000);
    QCOMPARE(kinds.first(), expectedFirst);
    QCOMPARE(int(kinds.count(125)), expected125);
    QCOMPARE(kinds.last(), expectedLast);
}

void tst_KorvoClientMetricsMgr::envelopeHoldsAtMost400()
{
    KorvoClientMetricsMgr mgr(m_store.get(), {40512307, "Korvo"});
    Event e;
    e.mutable_appusage()->set_eventtype(proto::AppUsageEvent::APP_USAGE_ACTIVE);
    const QList<QByteArray> queued(450, QByteArray::fromStdString(e.SerializeAsString()));
    proto::KorvoClientMetricsEvents envelope;
    QVERIFY(envelope.ParseFromString(mgr.buildEnvelope(queued).toStdString()));
    QCOMPARE(envelope.events_size(), 400);
    QCOMPARE(int(envelope.schemaversion()), 40);
    QCOMPARE(QByteArray::fromStdString(envelope.metadata().attributes().version()), QByteArray("4.51.23-7"));
    QCOMPARE(QByteArray::fromStdString(envelope.metadata().identifiers().sessionmetricsid()), QByteArray("none"));
    QCOMPARE(QByteArray::fromStdString(envelope.metadata().device().make()), QByteArray("Windows"));
    const QByteArray bytes = mgr.buildEnvelope(queued);
    QVERIFY(bytes.startsWith(QByteArray::fromHex("0828")));
    QCOMPARE(int(bytes.count(QByteArray::fromHex("1a05ba06020801"))), 400);
}

void tst_KorvoClientMetricsMgr::metricsIdsAreMadeOnceAndSaved()
{
    KorvoClientMetricsMgr mgr(m_store.get(), {});
    const QString user = mgr.userMetricsId();
    QCOMPARE(user.size(), 36);
    QCOMPARE(mgr.userMetricsId(), user);
    QCOMPARE(KorvoSettings::userMetricsId(m_store.get()), user);
    KorvoClientMetricsMgr again(m_store.get(), {});
    QCOMPARE(again.userMetricsId(), user);
    KorvoClientMetricsMgr closed(nullptr, {});
    QCOMPARE(closed.deviceMetricsId(), QStringLiteral("deviceMetricsID"));
}

void tst_KorvoClientMetricsMgr::keyStorageSeamQueuesKinds123And125()
{
    RecordingMetricsSink sink(m_store.get());
    KorvoClientMetricsMgr mgr(m_store.get(), {}, &sink);
    KeyStorageMetrics &seam = mgr;
    KeyStorageEventReport report;
    report.storageKey = "session";
    QCOMPARE(seam.sendKeyStorageEvent(report), 0);
    QCOMPARE(seam.sendKeyStorageDeviceHealthEvent(2, 2, 14, false), 0);
    QCOMPARE(sink.kinds(), QList<int>({123, 125}));
    KorvoSettings::setMetricsEnabled(m_store.get(), false);
    QCOMPARE(seam.sendKeyStorageDeviceHealthEvent(2, 2, 14, false), 1);
    QCOMPARE(sink.kinds().size(), 2);
}

QTEST_GUILESS_MAIN(tst_KorvoClientMetricsMgr)
#include "tst_KorvoClientMetricsMgr.moc"
