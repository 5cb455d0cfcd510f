// The lines each send operation writes: without a sink, when its record
// cannot be built, once queued, and while reporting is off. They name the
// operation and the event id, never a field value.
#include <QtTest>

#include "keystorage/KeyStorageEventReport.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "telemetry/BackupMetricsReport.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/MessageMetricsReport.h"
#include "telemetry/RecordingMetricsSink.h"

#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace {

using Operation = std::function<int(KorvoClientMetricsMgr &)>;

MessageMetricsReport textMessage()
{
    MessageMetricsReport m;
    m.messageId = "id-1";
    m.messageType = 1000;
    m.succeeded = true;
    return m;
}

BackupMetricsReport backupWithResult(int result)
{
    BackupMetricsReport r;
    r.result = result;
    r.contactCount = 3;
    return r;
}

// The operations by name, each called with inputs that make a valid record
// unless the name says otherwise.
const QMap<QString, Operation> &operations()
{
    static const QMap<QString, Operation> table = {
        {"http error", [](KorvoClientMetricsMgr &m) { return m.sendHttpErrorEvent(404, "/v2/x", {}, {}, {}); }},
        {"http status 399", [](KorvoClientMetricsMgr &m) { return m.sendHttpErrorEvent(399, "/v2/x", {}, {}, {}); }},
        {"http status 600", [](KorvoClientMetricsMgr &m) { return m.sendHttpErrorEvent(600, "/v2/x", {}, {}, {}); }},
        {"key storage", [](KorvoClientMetricsMgr &m) { return m.sendKeyStorageEvent(KeyStorageEventReport()); }},
        {"device health", [](KorvoClientMetricsMgr &m) { return m.sendKeyStorageDeviceHealthEvent(2, 2, 14, false); }},
        {"local storage", [](KorvoClientMetricsMgr &m) { return m.sendLocalStorageEvent(1000, 2000, {}); }},
        {"read sync", [](KorvoClientMetricsMgr &m) { return m.sendReadSyncEvent(10, 2, 1, 5); }},
        {"region", [](KorvoClientMetricsMgr &m) { return m.sendRegionSelectionEvent(true); }},
        {"login ok", [](KorvoClientMetricsMgr &m) { return m.sendLoginEvent(0, {}, 250); }},
        {"login failed", [](KorvoClientMetricsMgr &m) { return m.sendLoginEvent(17, "server said no", 1200); }},
        {"convo backup", [](KorvoClientMetricsMgr &m) { return m.sendConvoBackupEvent(backupWithResult(1)); }},
        {"convo backup result 4", [](KorvoClientMetricsMgr &m) { return m.sendConvoBackupEvent(backupWithResult(4)); }},
        {"contact backup", [](KorvoClientMetricsMgr &m) { return m.sendBackupEvent(backupWithResult(1)); }},
        {"contact backup result 0", [](KorvoClientMetricsMgr &m) { return m.sendBackupEvent(backupWithResult(0)); }},
        {"message send", [](KorvoClientMetricsMgr &m) { return m.sendMessageSendEvent(textMessage(), 0); }},
        {"message completed", [](KorvoClientMetricsMgr &m) { return m.sendMessageSendEvent(textMessage(), 1); }},
        {"expired message", [](KorvoClientMetricsMgr &m) { return m.sendExpiredMessageEvent(textMessage(), 1); }},
        {"decryption failure", [](KorvoClientMetricsMgr &m) { return m.sendDecryptionEvent(1000, 2, -1, "bad tag", false); }},
        {"decryption success", [](KorvoClientMetricsMgr &m) { return m.sendDecryptionEvent(1000, 2, 0, {}, false); }},
    };
    return table;
}

} // namespace

class tst_MetricsLogLines : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void withoutSink_data();
    void withoutSink();
    void notBuilt_data();
    void notBuilt();
    void queued_data();
    void queued();
    void decryptionWhileReportingOff();

private:
    int run(const QString &name, bool withSink, LogCapture &log);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<RecordingMetricsSink> m_sink;
};

void tst_MetricsLogLines::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<QSettings>(m_dir->filePath("settings"), QSettings::IniFormat);
    KorvoSettings::setMetricsEnabled(m_store.get(), true);
    m_sink = std::make_unique<RecordingMetricsSink>(m_store.get());
}

int tst_MetricsLogLines::run(const QString &name, bool withSink, LogCapture &log)
{
    KorvoClientMetricsMgr mgr(m_store.get(), {}, withSink ? m_sink.get() : nullptr);
    log.clear();
    return operations().value(name)(mgr);
}

void tst_MetricsLogLines::withoutSink_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("line");
    QTest::newRow("key storage") << "key storage" << "CLIENT METRICS: Unable to send a key storage metric at this time";
    QTest::newRow("device health") << "device health"
                                   << "CLIENT METRICS: Unable to send a key storage device health metric at this time";
    QTest::newRow("local storage") << "local storage"
                                   << "CLIENT METRICS: Unable to send a local storage metric at this time";
    QTest::newRow("read sync") << "read sync" << "CLIENT METRICS: Unable to send a read sync metric at this time";
    QTest::newRow("convo backup") << "convo backup" << "CLIENT METRICS: Unable to send a backup metric at this time";
    QTest::newRow("contact backup") << "contact backup" << "CLIENT METRICS: Unable to send a backup metric at this time";
    QTest::newRow("http error") << "http error"
                                << "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    QTest::newRow("message send") << "message send"
                                  << "CLIENT METRICS: Unable to send a MessageSendEvent metric at this time";
    QTest::newRow("message completed")
        << "message completed" << "CLIENT METRICS: Unable to send a MessageSendCompletedEvent metric at this time";
    QTest::newRow("expired message")
        << "expired message" << "CLIENT METRICS: Unable to send a MessageSendCompletedEvent metric at this time";
    QTest::newRow("decryption failure")
        << "decryption failure" << "CLIENT METRICS: Unable to send a DecryptionEvent metric at this time";
    QTest::newRow("decryption success")
        << "decryption success" << "CLIENT METRICS: Unable to send a DecryptionEvent metric at this time";
    QTest::newRow("region (no text of its own)") << "region" << "CLIENT METRICS: no metrics manager to queue the event";
}

void tst_MetricsLogLines::withoutSink()
{
    QFETCH(QString, operation);
    QFETCH(QString, line);
    LogCapture log;
    QCOMPARE(run(operation, false, log), -1);
    QCOMPARE(log.lines(QtWarningMsg), QStringList{line});
}

void tst_MetricsLogLines::notBuilt_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("line");
    QTest::newRow("status 399") << "http status 399"
                                << "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    QTest::newRow("status 600") << "http status 600"
                                << "CLIENT METRICS: Unable to send an HTTP error event metric at this time";
    QTest::newRow("contact backup result 0")
        << "contact backup result 0" << "CLIENT METRICS: Unable to send a backup event metric at this time";
    QTest::newRow("convo backup result 4")
        << "convo backup result 4" << "CLIENT METRICS: Unable to send a backup event metric at this time";
}

void tst_MetricsLogLines::notBuilt()
{
    QFETCH(QString, operation);
    QFETCH(QString, line);
    LogCapture log;
    QCOMPARE(run(operation, true, log), -1);
    QCOMPARE(log.lines(QtWarningMsg), QStringList{line});
    QVERIFY(m_sink->events().isEmpty());
    // A refused record takes no event id.
    QVERIFY(KorvoSettings::eventIds(m_store.get()).isEmpty());
}

void tst_MetricsLogLines::queued_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("line"); // empty: the operation announces nothing
    QTest::newRow("http error")
        << "http error" << "CLIENT METRICS: Queuing a HttpErrorEvent to Ulvaran: eventId=1, statusCode=404, endpoint=/v2/x";
    QTest::newRow("local storage") << "local storage" << "CLIENT METRICS: Queuing a LocalStorageEvent to Ulvaran: eventId=1";
    QTest::newRow("region") << "region" << "CLIENT METRICS: Queuing a Region selection event to Ulvaran: eventId=1";
    QTest::newRow("login ok")
        << "login ok" << "CLIENT METRICS: Queuing a SUCCESSFUL LoginStatusEvent to Ulvaran: eventId=1, elapsedTime=250";
    QTest::newRow("login failed")
        << "login failed" << "CLIENT METRICS: Queuing a FAILED LoginStatusEvent to Ulvaran: eventId=1, elapsedTime=1200";
    QTest::newRow("contact backup") << "contact backup" << "CLIENT METRICS: Queuing a BackupEvent to Ulvaran: eventId=1";
    QTest::newRow("convo backup") << "convo backup" << QString();
    QTest::newRow("key storage") << "key storage" << QString();
    QTest::newRow("read sync") << "read sync" << QString();
}

void tst_MetricsLogLines::queued()
{
    QFETCH(QString, operation);
    QFETCH(QString, line);
    LogCapture log;
    QCOMPARE(run(operation, true, log), 0);
    QCOMPARE(m_sink->events().size(), 1);
    const QStringList debug = log.lines(QtDebugMsg);
    QCOMPARE(debug, line.isEmpty() ? QStringList() : QStringList{line});
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
    // The recording sink's own line follows, with kind and id only.
    QCOMPARE(log.lines(QtInfoMsg).size(), 1);
    QVERIFY(log.lines(QtInfoMsg).first().startsWith("CLIENT METRICS: queued kind "));
    // A field value such as the sign-in error text is never written.
    QVERIFY(!log.contains("server said no"));
}

void tst_MetricsLogLines::decryptionWhileReportingOff()
{
    KorvoSettings::setMetricsEnabled(m_store.get(), false);
    LogCapture log;
    for (const char *name : {"decryption failure", "decryption success"}) {
        QCOMPARE(run(name, true, log), 0);
        QCOMPARE(log.lines(QtDebugMsg),
                 QStringList{"CLIENT METRICS: Metrics disabled, unable to send a Decryption metric at this time"});
    }
    // Other operations stay silent while reporting is off.
    QCOMPARE(run("http error", true, log), 0);
    QVERIFY(log.lines().isEmpty());
    QVERIFY(m_sink->events().isEmpty());
}

QTEST_GUILESS_MAIN(tst_MetricsLogLines)
#include "tst_MetricsLogLines.moc"
