// The runtime's message service: the environment manager learns that the
// service exists and its network reset, MLS switches and data-retention
// updates reach the service.

#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "runtime/KorvoRuntimeMessageService.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoRuntimeMessageService : public QObject
{
    Q_OBJECT

private slots:
    void environmentSeamsReachTheService();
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

QTEST_GUILESS_MAIN(tst_KorvoRuntimeMessageService)
#include "tst_KorvoRuntimeMessageService.moc"
