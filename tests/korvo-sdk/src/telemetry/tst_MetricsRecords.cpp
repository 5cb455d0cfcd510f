// Value encodings and record builders against the known answers of the
// metrics records.
#include <QtTest>

#include "KorvoClientMetricsEvents.pb.h"
#include "keystorage/KeyStorageEventReport.h"
#include "telemetry/MetricsEncoding.h"
#include "telemetry/MetricsRecords.h"

using Event = proto::KorvoClientMetricsEvents_MetricsEvent;

namespace {
QByteArray hexOf(const google::protobuf::MessageLite &m)
{
    return QByteArray::fromStdString(m.SerializeAsString()).toHex(' ');
}
} // namespace

class tst_MetricsRecords : public QObject
{
    Q_OBJECT

private slots:
    void logCount_data();
    void logCount();
    void latencyByte_data();
    void latencyByte();
    void roomSizes();
    void errorBuckets_data();
    void errorBuckets();
    void storeErrors_data();
    void storeErrors();
    void minuteFloor();
    void versionText();
    void builderBytes();
    void keyStorageReadFromKeychain();
    void httpStatusRange_data();
    void httpStatusRange();
    void oidcPoisonedKeepsOnlyUuidForm_data();
    void oidcPoisonedKeepsOnlyUuidForm();
    void localStorageIgnoresUnknownNames();
};

void tst_MetricsRecords::logCount_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<quint32>("code");
    const qint64 ns[] = {0, 1, 2, 5, 10, 100, 1000};
    const quint32 codes[] = {0, 18, 28, 46, 61, 118, 176};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("E(%lld)", ns[i]) << ns[i] << codes[i];
}

void tst_MetricsRecords::logCount()
{
    QFETCH(qint64, n);
    QFETCH(quint32, code);
    QCOMPARE(MetricsEncoding::encodeLogCount(n), code);
}

void tst_MetricsRecords::latencyByte_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("code");
    const qint64 ms[] = {0, 25, 100, 500, 1000, 540636, 562263, 10000000};
    const int codes[] = {0, 18, 41, 78, 95, 255, 255, 255};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("%lld ms", ms[i]) << ms[i] << codes[i];
}

void tst_MetricsRecords::latencyByte()
{
    QFETCH(qint64, ms);
    QFETCH(int, code);
    QCOMPARE(int(MetricsEncoding::latencyByte(ms)), code);
}

void tst_MetricsRecords::roomSizes()
{
    proto::BackupEvent_RoomSizeDistribution d;
    QVERIFY(MetricsEncoding::fillRoomSizes({40, 2, 5}, &d));
    QCOMPARE(QList<quint32>({d.p50(), d.p75(), d.p90(), d.p99(), d.max()}), QList<quint32>({5, 23, 33, 39, 40}));
    QVERIFY(MetricsEncoding::fillRoomSizes({2, 3, 5, 8, 50}, &d));
    QCOMPARE(QList<quint32>({d.p50(), d.p75(), d.p90(), d.p99(), d.max()}), QList<quint32>({5, 8, 33, 48, 50}));
    proto::BackupEvent_RoomSizeDistribution none;
    QVERIFY(!MetricsEncoding::fillRoomSizes({}, &none));
    QVERIFY(!none.has_p50());
}

void tst_MetricsRecords::errorBuckets_data()
{
    QTest::addColumn<int>("sum");
    QTest::addColumn<int>("bucket");
    QTest::newRow("0 zero") << 0 << 1;
    QTest::newRow("2 low") << 2 << 2;
    QTest::newRow("3 medium") << 3 << 3;
    QTest::newRow("9 medium") << 9 << 3;
    QTest::newRow("10 high") << 10 << 4;
}

void tst_MetricsRecords::errorBuckets()
{
    QFETCH(int, sum);
    QFETCH(int, bucket);
    QCOMPARE(MetricsEncoding::errorCountBucket(sum), bucket);
}

void tst_MetricsRecords::storeErrors_data()
{
    QTest::addColumn<int>("storeError");
    QTest::addColumn<int>("code");
    QTest::newRow("0 none") << 0 << 6;
    QTest::newRow("1 not found") << 1 << 1;
    QTest::newRow("4 no backend") << 4 << 4;
    QTest::newRow("9 other") << 9 << 5;
}

void tst_MetricsRecords::storeErrors()
{
    QFETCH(int, storeError);
    QFETCH(int, code);
    QCOMPARE(MetricsEncoding::keyStorageErrorCode(storeError), code);
}

void tst_MetricsRecords::minuteFloor()
{
    const QDateTime at(QDate(2025, 3, 1), QTime(12, 34, 56, 789), Qt::UTC);
    const QDateTime floor(QDate(2025, 3, 1), QTime(12, 34), Qt::UTC);
    QCOMPARE(MetricsEncoding::minuteFloor(at.toMSecsSinceEpoch()), quint64(floor.toMSecsSinceEpoch()));
}

void tst_MetricsRecords::versionText()
{
    QCOMPARE(MetricsEncoding::versionText(40512307), QStringLiteral("4.51.23-7"));
    QCOMPARE(MetricsEncoding::versionText(10000000), QStringLiteral("1.0.0-0"));
}

void tst_MetricsRecords::builderBytes()
{
    Event e;
    MetricsRecords::convoSwitch(&e, true, false, 250, 30);
    QCOMPARE(hexOf(e.convoswitch()), QByteArray("08 01 12 04 08 01 10 00 1a 05 08 fa 01 10 1e"));
    QVERIFY(MetricsRecords::httpError(&e, 404, "/v2/x", {}, {}, {}));
    QCOMPARE(hexOf(e.httperror()), QByteArray("08 01 12 0a 08 94 03 12 05 2f 76 32 2f 78 1a 02 08 01"));
    QCOMPARE(int(e.event_case()), 124);
    MetricsRecords::launchTti(&e, 1234);
    QCOMPARE(hexOf(e.launchtti()), QByteArray("08 01 12 02 20 01 1a 03 08 d2 09"));
    MetricsRecords::localStorage(&e, 1000, 0, {});
    QCOMPARE(hexOf(e.localstorage()), QByteArray("08 01 12 05 08 e8 07 10 00"));
    QByteArray latencies;
    latencies.append(char(MetricsEncoding::latencyByte(25))).append(char(MetricsEncoding::latencyByte(100)));
    MetricsRecords::networkTelemetry(&e, 1740000000000, latencies, 30000);
    QCOMPARE(hexOf(e.networktelemetrywebsocket().metrics()), QByteArray("0a 02 12 29 10 b0 ea 01"));
    MetricsRecords::waitingForNetworkBanner(&e, 5000, 35000, 7);
    QCOMPARE(hexOf(e.waitingfornetworkbanner().attributes()), QByteArray("08 00"));
    MetricsRecords::oidcRedirect(&e, true, "whatever");
    QCOMPARE(hexOf(e.oidcredirect()), QByteArray("08 01 12 00 1a 02 08 01"));
    MetricsRecords::koaStartTunnel(&e, false, 9000, 0);
    QCOMPARE(hexOf(e.koastarttunnel()), QByteArray("08 02 12 03 08 a8 46 1a 02 08 00"));
}

void tst_MetricsRecords::keyStorageReadFromKeychain()
{
    KeyStorageEventReport r;
    r.operation = KeyStorageEventReport::Read;
    r.storageKey = "k";
    r.keychain = {true, true, 0, {}};
    r.servedFrom = KeyStorageEventReport::ServedFromKeychain;
    Event e;
    MetricsRecords::keyStorage(&e, r);
    const auto &m = e.keystorage().metrics();
    QVERIFY(!m.has_keychainerrorcode() && !m.has_keychainerrorstring() && !m.has_keychaindurationms());
    QVERIFY(m.has_wasselfheal() && m.has_wasdegradation() && m.has_wasrecovery() && m.has_iskeychaindegraded()
            && m.has_islongrunning() && !m.has_ismigration());
    r.keychain = {true, false, 9, "boom"};
    r.keychainDurationMs = 12;
    MetricsRecords::keyStorage(&e, r);
    QCOMPARE(int(e.keystorage().metrics().keychainerrorcode()), 5);
    QCOMPARE(e.keystorage().metrics().keychaindurationms(), 12);
}

void tst_MetricsRecords::httpStatusRange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("type");
    QTest::newRow("399") << 399 << -1;
    QTest::newRow("400") << 400 << 1;
    QTest::newRow("599") << 599 << 2;
    QTest::newRow("600") << 600 << -1;
}

void tst_MetricsRecords::httpStatusRange()
{
    QFETCH(int, status);
    QFETCH(int, type);
    Event e;
    QCOMPARE(MetricsRecords::httpError(&e, status, "/", {}, {}, {}), type > 0);
    QCOMPARE(e.has_httperror(), type > 0);
    if (type > 0)
        QCOMPARE(int(e.httperror().eventtype()), type);
}

void tst_MetricsRecords::oidcPoisonedKeepsOnlyUuidForm_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("written");
    QTest::newRow("uuid") << "123e4567-e89b-12d3-a456-426614174000" << true;
    QTest::newRow("braced uuid") << "{123e4567-e89b-12d3-a456-426614174000}" << false;
    QTest::newRow("36 odd characters") << QString(36, QLatin1Char('x')) << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_MetricsRecords::oidcPoisonedKeepsOnlyUuidForm()
{
    QFETCH(QString, received);
    QFETCH(bool, written);
    Event e;
    MetricsRecords::oidcRedirect(&e, false, received);
    QCOMPARE(int(e.oidcredirect().eventtype()), 2);
    QCOMPARE(e.oidcredirect().attributes().has_attackerredirectuuid(), written);
}

void tst_MetricsRecords::localStorageIgnoresUnknownNames()
{
    Event e;
    MetricsRecords::localStorage(&e, 1, 2, {{"logsSizeBytes", 7}, {"webEngineStorageSizeBytes", 9}, {"databaseSizeBytes", 5}});
    const auto &m = e.localstorage().metrics();
    QCOMPARE(m.logssizebytes(), 7u);
    QVERIFY(!m.has_webenginestoragesizebytes());
    QCOMPARE(m.databasesizebytes(), 1u);
}

QTEST_GUILESS_MAIN(tst_MetricsRecords)
#include "tst_MetricsRecords.moc"
