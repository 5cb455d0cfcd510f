// The independent check of the envelope bytes: a manager with fixed session
// state sends one event of each kind this client makes, the envelope is
// written out, and Python's protobuf (modules generated from the same schema
// files) must read back the values those inputs give.
#include <QtTest>

#include "settings/KorvoSettings.h"
#include "telemetry/BackupMetricsReport.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/MessageMetricsReport.h"
#include "telemetry/MetricsSessionState.h"
#include "telemetry/RecordingMetricsSink.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class FixedSessionState : public MetricsSessionState
{
public:
    bool isLoggedIn() const override { return true; }
    int koaVendorNumber() const override { return 1; }
    qint64 currentMSecsSinceEpoch() const override
    {
        return QDateTime(QDate(2026, 12, 17), QTime(12, 34, 56, 789), Qt::UTC).toMSecsSinceEpoch();
    }
};

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class tst_MetricsEnvelopeCheck : public QObject
{
    Q_OBJECT

private slots:
    void pythonReadsTheEnvelopes();

private:
    void sendOneOfEach(KorvoClientMetricsMgr &mgr);
};

void tst_MetricsEnvelopeCheck::sendOneOfEach(KorvoClientMetricsMgr &mgr)
{
    QCOMPARE(mgr.sendHttpErrorEvent(404, "/v2/x", {}, {}, {}), 0);
    QCOMPARE(mgr.sendNamedEvent(QJsonObject{
                 {"key", "ConvoSwitch"},
                 {"attributes", QJsonObject{{"isConvoCached", true}, {"isFirstConvoLoad", false}}},
                 {"metrics", QJsonObject{{"switchTime", 250}, {"numMessagesRendered", 30}}}}),
             0);
    QCOMPARE(mgr.sendLaunchTtiEvent(1234), 0);
    QCOMPARE(mgr.sendNetworkTelemetryWebSocketEvent(1740000000000, QByteArray("\x12\x29"), 30000), 0);
    QCOMPARE(mgr.sendLoginEvent(401, "Unauthorized", 812), 0);
    QCOMPARE(mgr.sendKeyStorageDeviceHealthEvent(3, 3, 14, false), 0);
    QCOMPARE(mgr.sendNamedEvent(QJsonObject{
                 {"key", "MemoryUsageInformation"},
                 {"attributes", QJsonObject{{"clientType", "QT"}}},
                 {"metrics", QJsonObject{{"elapsedSeconds", 3600}, {"interval", 3600},
                                         {"initial", 3221225472.0}, {"average", 3221225472.0},
                                         {"minimum", 1.5}, {"maximum", 4294967296.0},
                                         {"difference", -1}, {"numSamples", 12}}}}),
             0);
    QCOMPARE(mgr.sendNamedEvent(QJsonObject{
                 {"key", "MuteNotificationsStarted"},
                 {"attributes", QJsonObject{{"muteDuration", "8 hours"}, {"allowSelfMentions", false},
                                            {"allowAllMentions", false}, {"syncDevices", false},
                                            {"convoType", 1}, {"eventUiLocation", "convo-list"}}}}),
             0);
    BackupMetricsReport backup;
    backup.result = BackupMetricsReport::UploadFailed;
    backup.hasErrorCode = true;
    backup.errorCode = 500;
    backup.protoSizeBytes = 4096;
    backup.conversationCount = 5;
    backup.totalMemberCount = 47;
    backup.roomSizes = {40, 2, 5};
    QCOMPARE(mgr.sendConvoBackupEvent(backup), 0);
    QCOMPARE(mgr.sendCallAttemptEvent(true, false, false, false, true, false, false), 0);
    MessageMetricsReport message;
    message.messageId = "m-1";
    message.messageType = 1000;
    message.succeeded = true;
    message.originalTimestampUs = 1000000;
    message.currentTimestampUs = 1002999;
    QCOMPARE(mgr.sendMessageSendEvent(message, 1), 0);
    QCOMPARE(mgr.sendDecryptionEvent(1000, 2, -1, "bad header", false), 0);
}

void tst_MetricsEnvelopeCheck::pythonReadsTheEnvelopes()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath("settings"), QSettings::IniFormat);
    KorvoSettings::setMetricsEnabled(&store, true);
    KorvoSettings::setForceKOA(&store, true);
    KorvoSettings::setForceTcpCalling(&store, true);
    // KOA forced and its tunnel up: the application proxy points at it.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 1080));
    FixedSessionState state;
    RecordingMetricsSink sink(&store);
    KorvoClientMetricsMgr mgr(&store, {40512307, "Korvo Enterprise"}, &sink, &state);
    QLoggingCategory::setFilterRules("*.info=false\n*.debug=false");
    sendOneOfEach(mgr);
    QLoggingCategory::setFilterRules({});
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(sink.events().size(), 12);

    const QString out = QStringLiteral(KORVO_ENVELOPE_OUT);
    QVERIFY(QDir().mkpath(out));
    write(out + "/full.bin", mgr.buildEnvelope(sink.events()));
    write(out + "/empty.bin", mgr.buildEnvelope({}));

    QProcess python;
    python.start("/usr/bin/python3", {KORVO_ENVELOPE_CHECK, KORVO_ENVELOPE_RECORDS, out + "/full.bin",
                                      out + "/empty.bin"});
    QVERIFY(python.waitForFinished(30000));
    const QByteArray output = python.readAllStandardOutput();
    qInfo().noquote() << output;
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QVERIFY(output.endsWith("OK\n"));
}

QTEST_GUILESS_MAIN(tst_MetricsEnvelopeCheck)
#include "tst_MetricsEnvelopeCheck.moc"
