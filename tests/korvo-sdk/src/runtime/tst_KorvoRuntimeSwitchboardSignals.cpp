#include "../dbservice/DbServiceTestKit.h"
#include "support/LogCapture.h"

#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeDatabaseService.h"
#include "runtime/KorvoRuntimeSwitchboardSignals.h"
#include "switchboard/KorvoSwitchboardOptions.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using KorvoCore::KorvoDatabaseService;
using KorvoCore::KorvoRuntime;
using KorvoCore::KorvoSwitchboardOptions;
using KorvoCore::KorvoSwitchboardService;

// The switchboard's commands that the runtime routes outside the message
// service: a confirmation gap with nothing pending becomes the database
// service's gap job, and a call for compliance information asks the
// environment manager for a new network configuration.
class tst_KorvoRuntimeSwitchboardSignals : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gapReachesTheDatabaseJob();
    void gapWithoutAWorkingDatabaseServiceIsReported_data();
    void gapWithoutAWorkingDatabaseServiceIsReported();
    void complianceCallRefreshesTheNetworkConfiguration();

private:
    TempDatabase m_db;
};

namespace {

const QString kStarted = QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail job "
                                        "for outbox messages., beginGapMSN = ");
const QString kCompleted = QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail job "
                                          "for outbox requests., endGapMSN = ");

// The switchboard raises its commands on its worker thread.
void emitFromAnotherThread(const std::function<void()> &emitter)
{
    std::unique_ptr<QThread> thread(QThread::create(emitter));
    thread->start();
    thread->wait();
}

} // namespace

void tst_KorvoRuntimeSwitchboardSignals::init()
{
    QVERIFY(m_db.open());
}

void tst_KorvoRuntimeSwitchboardSignals::cleanup()
{
    m_db.close();
}

void tst_KorvoRuntimeSwitchboardSignals::gapReachesTheDatabaseJob()
{
    KorvoSwitchboardService switchboard{KorvoSwitchboardOptions()};
    KorvoRuntimeSwitchboardSignals::wire(&switchboard, nullptr);
    KorvoRuntimeDatabaseService runtime{std::weak_ptr<EnvironmentMgr>()};
    KorvoDatabaseService *service = runtime.service();
    service->login();
    QVERIFY(QTest::qWaitFor([&] { return service->workerState() == 1; }, 5000));

    LogCapture log;
    emitFromAnotherThread([&] {
        emit switchboard.signalSendGapFailJob(6, 7);
        emit switchboard.signalSendGapFailJob(12, 12);
    });
    // Both jobs run, in order, on the database thread with their own ranges.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(kCompleted + QStringLiteral("12")), 5000);
    const QStringList lines = log.lines(QtCriticalMsg);
    const auto at = [&](const QString &text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).endsWith(text))
                return i;
        }
        return -1;
    };
    QVERIFY(at(kStarted + QStringLiteral("6")) >= 0);
    QVERIFY(at(kStarted + QStringLiteral("6")) < at(kCompleted + QStringLiteral("7")));
    QVERIFY(at(kCompleted + QStringLiteral("7")) < at(kStarted + QStringLiteral("12")));
    QCOMPARE(log.count(kStarted), 2);
    service->logout();
    QVERIFY(QTest::qWaitFor([&] { return service->workerState() == 2; }, 5000));
}

void tst_KorvoRuntimeSwitchboardSignals::gapWithoutAWorkingDatabaseServiceIsReported_data()
{
    QTest::addColumn<bool>("serviceExists");
    QTest::addColumn<QString>("report");
    QTest::newRow("service logged out")
        << true
        << QStringLiteral("DATABASE SWITCHBOARD GAP FAIL: Request could not be completed, database service is "
                          "logged out.");
    QTest::newRow("no service")
        << false
        << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED: no database service, gap fail job dropped, "
                          "beginGapMSN = 3, endGapMSN = 4");
}

void tst_KorvoRuntimeSwitchboardSignals::gapWithoutAWorkingDatabaseServiceIsReported()
{
    QFETCH(bool, serviceExists);
    QFETCH(QString, report);
    KorvoSwitchboardService switchboard{KorvoSwitchboardOptions()};
    KorvoRuntimeSwitchboardSignals::wire(&switchboard, nullptr);
    std::unique_ptr<KorvoRuntimeDatabaseService> runtime;
    if (serviceExists)
        runtime = std::make_unique<KorvoRuntimeDatabaseService>(std::weak_ptr<EnvironmentMgr>());

    LogCapture log;
    emitFromAnotherThread([&] { emit switchboard.signalSendGapFailJob(3, 4); });
    // The refused context completes and goes away (a leak shows under the
    // address sanitizer); nothing of the job runs.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(report), 5000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!log.contains(kStarted));
}

void tst_KorvoRuntimeSwitchboardSignals::complianceCallRefreshesTheNetworkConfiguration()
{
    auto environment = std::make_unique<EnvironmentMgr>();
    auto switchboard = std::make_unique<KorvoSwitchboardService>(KorvoSwitchboardOptions());
    KorvoRuntimeSwitchboardSignals::wire(switchboard.get(), environment.get());
    QSignalSpy refresh(environment.get(), &EnvironmentMgr::signalRefreshNetworkConfig);
    emitFromAnotherThread([&] {
        emit switchboard->signalMessageSendMissingComplianceBot();
        emit switchboard->signalMessageSendMissingComplianceBot();
    });
    QTRY_COMPARE_WITH_TIMEOUT(refresh.count(), 2, 5000);

    // The gap receiver alone: no environment, nothing refreshed.
    auto alone = std::make_unique<KorvoSwitchboardService>(KorvoSwitchboardOptions());
    KorvoRuntimeSwitchboardSignals::wire(alone.get(), nullptr);
    emit alone->signalMessageSendMissingComplianceBot();
    QCoreApplication::processEvents();
    QCOMPARE(refresh.count(), 2);

    // Ends with either object.
    environment.reset();
    emitFromAnotherThread([&] { emit switchboard->signalMessageSendMissingComplianceBot(); });
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeSwitchboardSignals)
#include "tst_KorvoRuntimeSwitchboardSignals.moc"
