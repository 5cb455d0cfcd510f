// Jobs handed to the runtime reach the task service's job path; before the
// runtime has one the job stays the caller's, untouched.
#include "process/KorvoStartValues.h"
#include "runtime/KorvoRuntime.h"
#include "transport/KorvoJobContext.h"
#include "transport/KorvoTaskService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

class tst_KorvoRuntimeJobSubmission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutTaskServiceJobStaysUntouched();
    void loggedOutTaskServiceFailsOrLetsGo();
    void loggedInTaskServiceQueuesTheJob();
    void cleanupTestCase();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntimeJobSubmission::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("JobSubmissionTest"));
}

void tst_KorvoRuntimeJobSubmission::withoutTaskServiceJobStaysUntouched()
{
    QVERIFY(!KorvoRuntime::taskService());
    KorvoJobContext job(KorvoJobContext::ProfileDownload, 1, 1);
    QVERIFY(!KorvoRuntime::submitJob(&job, false, 250));
    QVERIFY(!KorvoRuntime::submitJob(nullptr, true, 0));
    QVERIFY(!job.failed);
    QVERIFY(job.errorText.isEmpty());
    QCOMPARE(job.delayMs, 0);
}

void tst_KorvoRuntimeJobSubmission::loggedOutTaskServiceFailsOrLetsGo()
{
    KorvoStartValues::setEnvironment(0);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    QVERIFY(KorvoRuntime::taskService());
    QVERIFY(!KorvoRuntime::taskServiceIsLoggedIn());

    KorvoJobContext kept(KorvoJobContext::ProfileDownload, 2, 1);
    QVERIFY(!KorvoRuntime::submitJob(&kept, false, 0));
    QVERIFY(kept.failed);
    QCOMPARE(kept.errorText, KorvoJobContext::loggedOutText());

    QPointer<KorvoJobContext> letGo = new KorvoJobContext(KorvoJobContext::ProfileDownload, 3, 1);
    QVERIFY(!KorvoRuntime::submitJob(letGo, true, 0));
    QTRY_VERIFY(!letGo);
}

void tst_KorvoRuntimeJobSubmission::loggedInTaskServiceQueuesTheJob()
{
    KorvoTaskService *tasks = KorvoRuntime::taskService();
    QVERIFY(tasks);
    QVERIFY(KorvoRuntime::taskServiceLogin());
    QTRY_VERIFY(KorvoRuntime::taskServiceIsLoggedIn());
    // Only the hand-over is under test: the task thread must not run the job.
    QObject::disconnect(tasks, &KorvoTaskService::signalMakeJob, nullptr, nullptr);
    QSignalSpy made(tasks, &KorvoTaskService::signalMakeJob);
    KorvoJobContext job(KorvoJobContext::ProfileDownload, 4, 1);
    QVERIFY(KorvoRuntime::submitJob(&job, true, 1500));
    QCOMPARE(made.count(), 1);
    QCOMPARE(made.first().first().value<KorvoJobContext *>(), &job);
    QVERIFY(job.autoDelete);
    QCOMPARE(job.delayMs, 1500);
    QVERIFY(!job.failed);
}

void tst_KorvoRuntimeJobSubmission::cleanupTestCase()
{
    KorvoRuntime::shutdownInstance();
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeJobSubmission)
#include "tst_KorvoRuntimeJobSubmission.moc"
