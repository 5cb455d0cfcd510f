#include "DbServiceTestKit.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeDatabaseService.h"

#include <QSqlError>
#include <QtTest>

using KorvoCore::KorvoDatabaseService;
using KorvoCore::KorvoRuntime;

// The runtime's database service: its forwarding operations and the damage
// reports of the database layer, while it lives and after it is gone.
class tst_KorvoRuntimeDatabaseService : public QObject
{
    Q_OBJECT

private slots:
    void forwardingFollowsTheServiceLifetime();
};

void tst_KorvoRuntimeDatabaseService::forwardingFollowsTheServiceLifetime()
{
    const QSqlError malformed(QString(), QStringLiteral("database disk image is malformed"),
                              QSqlError::StatementError, QStringLiteral("11"));
    RecordingContext before;
    QVERIFY(!KorvoRuntime::databaseRequest(&before, false));
    QCOMPARE(before.apiStatus, 0); // no service: untouched
    QVERIFY(!KorvoRuntime::databaseServiceLogin());

    {
        KorvoRuntimeDatabaseService runtime{std::weak_ptr<EnvironmentMgr>()};
        KorvoDatabaseService *service = KorvoRuntime::databaseService();
        QVERIFY(service);
        QCOMPARE(service, runtime.service());

        RecordingContext refused;
        QVERIFY(!KorvoRuntime::databaseRequest(&refused, false));
        QCOMPARE(refused.apiStatus, -100);

        QVERIFY(KorvoRuntime::databaseServiceLogin());
        QVERIFY(QTest::qWaitFor([&] { return service->workerState() == 1; }, 5000));
        RecordingContext accepted;
        QSignalSpy done(&accepted, &RecordingContext::signalRequestCompleted);
        QVERIFY(KorvoRuntime::databaseRequest(&accepted, false));
        QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, 5000);
        QVERIFY(accepted.ranOn.load() == service->workerThread());

        QSignalSpy notices(service, &KorvoDatabaseService::signalDbCorruptionNotify);
        KorvoDBAdapter::checkSqlError(malformed);
        QVERIFY(service->corruptionDetected());
        QVERIFY(notices.count() == 1 || notices.wait(5000));

        QVERIFY(KorvoRuntime::databaseServiceLogout());
        QVERIFY(QTest::qWaitFor([&] { return service->workerState() == 2; }, 5000));
    }
    QVERIFY(!KorvoRuntime::databaseService());
    QVERIFY(!KorvoRuntime::markMessagesRead(nullptr, true));
    KorvoDBAdapter::checkSqlError(malformed); // reaches nobody
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeDatabaseService)
#include "tst_KorvoRuntimeDatabaseService.moc"
