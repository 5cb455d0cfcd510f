// The runtime's message service: the environment manager learns that the
// service exists and its network reset, MLS switches and data-retention
// updates reach the service; an applied batch of other devices' read
// positions becomes one read-sync metrics event.

#include "KorvoClientMetricsEvents.pb.h"
#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeMessageService.h"
#include "settings/KorvoSettings.h"
#include "telemetry/KorvoClientMetricsMgr.h"
#include "telemetry/RecordingMetricsSink.h"

#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"

#include <QSettings>
#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoRuntimeMessageService : public QObject
{
    Q_OBJECT

private slots:
    void environmentSeamsReachTheService();
    void appliedReadSyncQueuesOneMetric();
    void runningClientsMetricsManagerIsTheRuntimes();
};

void tst_KorvoRuntimeMessageService::environmentSeamsReachTheService()
{
    EnvironmentMgr environment;
    {
        KorvoRuntimeMessageService runtimeService(&environment, nullptr);
        KorvoMessageService *service = runtimeService.service();
        QCOMPARE(runtimeService.mlsServiceSetting(), 1);

        QSignalSpy resets(service, &KorvoMessageService::signalResetNetwork);
        QSignalSpy retention(service, &KorvoMessageService::signalDataRetentionUpdate);
        QSignalSpy logins(service, &KorvoMessageService::signalLogin);
        emit environment.signalMessageNetworkResetRequested();
        QCOMPARE(resets.count(), 1);
        emit environment.signalDataRetentionForwarded(true);
        QCOMPARE(retention.count(), 1);
        QCOMPARE(retention.first().first().toBool(), true);

        // No MLS handler: the switches are logged and nothing logs in.
        LogCapture log;
        emit environment.signalMlsServiceEnableRequested();
        emit environment.signalMlsServiceDisableRequested(1);
        const QString text = log.lines().join('\n');
        QVERIFY(text.contains(QStringLiteral("MLS service enabled.")));
        QVERIFY(text.contains(QStringLiteral("MLS service disabled.")));
        QCOMPARE(logins.count(), 0);
    }
}

// One event of kind 120 per applied batch: success, the message size as
// given, both counts in the logarithmic encoding (10 -> 61, 2 -> 28) and the
// elapsed milliseconds. Without a metrics manager nothing is queued.
void tst_KorvoRuntimeMessageService::appliedReadSyncQueuesOneMetric()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("settings")), QSettings::IniFormat);
    KorvoSettings::setMetricsEnabled(&store, true);
    RecordingMetricsSink sink(&store);
    KorvoClientMetricsMgr metrics(&store, KorvoClientMetricsMgr::Identity{}, &sink);
    KorvoRuntimeMessageService runtimeService(nullptr, nullptr);
    KorvoMessageServiceHost &host = runtimeService;

    host.readSyncApplied(321, 10, 2, 45);
    QVERIFY(sink.kinds().isEmpty());

    KorvoRuntime::setClientMetricsMgr(&metrics);
    host.readSyncApplied(321, 10, 2, 45);
    KorvoRuntime::setClientMetricsMgr(nullptr);
    QCOMPARE(sink.kinds(), QList<int>{120});
    proto::KorvoClientMetricsEvents_MetricsEvent event;
    const QByteArray bytes = sink.events().first();
    QVERIFY(event.ParseFromArray(bytes.constData(), int(bytes.size())));
    QVERIFY(event.has_readsync());
    QCOMPARE(int(event.readsync().eventtype()), 1);
    QCOMPARE(quint64(event.readsync().metrics().protosizebytes()), quint64(321));
    QCOMPARE(event.readsync().metrics().encodedconversationcount(), 61u);
    QCOMPARE(event.readsync().metrics().encodedstaleconversationcount(), 28u);
    QCOMPARE(event.readsync().metrics().processingduration(), 45u);
}

// The metrics manager the private part's key-storage wiring makes is the one
// the runtime hands out, for as long as the wiring lives.
void tst_KorvoRuntimeMessageService::runningClientsMetricsManagerIsTheRuntimes()
{
    SettingsTestEnv env;
    QVERIFY(createSettingsStore());
    {
        KorvoKeyStorageWiring wiring;
        QVERIFY(wiring.metricsMgr());
        QCOMPARE(KorvoRuntime::clientMetricsMgr(), wiring.metricsMgr());
    }
    QVERIFY(!KorvoRuntime::clientMetricsMgr());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeMessageService)
#include "tst_KorvoRuntimeMessageService.moc"
