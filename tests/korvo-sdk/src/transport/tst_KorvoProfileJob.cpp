#include "support/LogCapture.h"
#include "transport/KorvoJobSubmitter.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoProfileJobDispatcher.h"
#include "transport/KorvoProfileSubject.h"
#include "transport/KorvoTaskExecutor.h"
#include "transport/KorvoTaskService.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <deque>

using namespace KorvoCore;

namespace {

struct FakeUser : KorvoProfileSubject
{
    QString id;
    bool deleted = false;
    bool active = true;
    bool blocked = false;
    bool signingKey = true;
    explicit FakeUser(QString id = QStringLiteral("user")) : id(std::move(id)) {}
    QString userId() const override { return id; }
    bool isMarkedDeleted() const override { return deleted; }
    bool isActive() const override { return active; }
    bool isBlocked() const override { return blocked; }
    bool hasSigningKey() const override { return signingKey; }
};

// Stands in for the task service between batches: it records the delay
// each re-submission asks for and lets the test run the next batch when it
// likes, instead of waiting a real second.
struct SteppedSubmitter : KorvoJobSubmitter
{
    QList<int> delays;
    QList<KorvoJobContext *> queued;
    bool submitJob(KorvoJobContext *job, bool, int delayMs) override
    {
        delays.append(delayMs);
        queued.append(job);
        return true;
    }
};

} // namespace

class tst_KorvoProfileJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batchesOfOneHundred();
    void filtering_data();
    void filtering();
    void emptyUserIdStillCompletes();
    void keepAliveArgument();
    void loggedOutSubmission_data();
    void loggedOutSubmission();
    void workerWithoutManagers();
    void throughTheTaskService();

private:
    QList<KorvoProfileSubject *> usersOf(std::deque<FakeUser> &users)
    {
        QList<KorvoProfileSubject *> list;
        for (FakeUser &user : users)
            list.append(&user);
        return list;
    }

    SteppedSubmitter m_submitter;
};

void tst_KorvoProfileJob::init()
{
    m_submitter = SteppedSubmitter();
    KorvoJobSubmitter::setInstalled(&m_submitter);
}

void tst_KorvoProfileJob::cleanup()
{
    KorvoJobSubmitter::setInstalled(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_KorvoProfileJob::batchesOfOneHundred()
{
    std::deque<FakeUser> users;
    for (int i = 0; i < 250; ++i)
        users.emplace_back(QStringLiteral("u%1").arg(i));
    auto *job = new KorvoProfileJobContext(usersOf(users), true);
    job->autoDelete = true;
    QPointer<KorvoProfileJobContext> guard(job);
    QSignalSpy completed(job, &KorvoProfileJobContext::signalJobCompleted);
    QString progressAtEnd;
    connect(job, &KorvoProfileJobContext::signalJobCompleted, this,
            [&progressAtEnd](KorvoProfileJobContext *j) { progressAtEnd = j->progressText(); });
    QCOMPARE(job->totalRequests, 250);
    QCOMPARE(job->batchSize, 100);

    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 2);
    executor.slotLogin();
    LogCapture log;
    QList<int> completedAfterBatch;
    KorvoProfileJobDispatcher::runBatch(job, &executor);
    completedAfterBatch << job->completed;
    while (!m_submitter.queued.isEmpty()) {
        auto *next = static_cast<KorvoProfileJobContext *>(m_submitter.queued.takeFirst());
        KorvoProfileJobDispatcher::runBatch(next, &executor);
        if (guard)
            completedAfterBatch << guard->completed;
    }
    QCOMPARE(completedAfterBatch, (QList<int>{100, 200, 250}));
    QCOMPARE(m_submitter.delays, (QList<int>{1000, 1000}));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(progressAtEnd, QStringLiteral("(250 of 250, errors = 0)"));
    QVERIFY(log.contains("USER PROFILE JOB: 100/250 batch requests dispatched"));
    QVERIFY(log.contains("USER PROFILE JOB: 50/250 batch requests dispatched"));
    QVERIFY(log.contains("USER PROFILE JOB: Completed get user profile batch, (250 of 250, errors = 0), Elapsed = "));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard); // auto-delete, no keep-alive argument
}

void tst_KorvoProfileJob::filtering_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("inactive") << "inactive";
    QTest::newRow("blocked") << "blocked";
    QTest::newRow("no signing key") << "nokey";
}

void tst_KorvoProfileJob::filtering()
{
    QFETCH(QString, why);
    std::deque<FakeUser> users(3);
    for (FakeUser &user : users) {
        user.deleted = why == "deleted";
        user.active = why != "inactive";
        user.blocked = why == "blocked";
        user.signingKey = why != "nokey";
    }
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();

    LogCapture log;
    QList<KorvoProfileSubject *> list = usersOf(users);
    list.append(nullptr);
    KorvoProfileJobContext listJob(list, false);
    QCOMPARE(log.count("USER PROFILE JOB: Filtered from job on criteria, user = "), 4);
    QCOMPARE(listJob.totalRequests, 0);
    QSignalSpy listDone(&listJob, &KorvoProfileJobContext::signalJobCompleted);
    KorvoProfileJobDispatcher::runBatch(&listJob, &executor);
    QCOMPARE(listDone.count(), 1);
    QVERIFY(listJob.failed);
    QCOMPARE(listJob.errorText, QStringLiteral("No qualifying users to refresh."));

    KorvoProfileJobContext oneJob(&users.front(), false);
    QCOMPARE(oneJob.totalRequests, 1); // stays 1 although the user was dropped
    QSignalSpy oneDone(&oneJob, &KorvoProfileJobContext::signalJobCompleted);
    KorvoProfileJobDispatcher::runBatch(&oneJob, &executor);
    QCOMPARE(oneDone.count(), 1);
    QCOMPARE(oneJob.errorText, QStringLiteral("No qualifying users to refresh."));
}

void tst_KorvoProfileJob::emptyUserIdStillCompletes()
{
    std::deque<FakeUser> users{FakeUser("a"), FakeUser(""), FakeUser("c")};
    KorvoProfileJobContext job(usersOf(users), false);
    QSignalSpy done(&job, &KorvoProfileJobContext::signalJobCompleted);
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    KorvoProfileJobDispatcher::runBatch(&job, &executor);
    QCOMPARE(done.count(), 1);
    QCOMPARE(job.progressText(), QStringLiteral("(3 of 3, errors = 1)"));
    QVERIFY(!job.failed);
}

void tst_KorvoProfileJob::keepAliveArgument()
{
    std::deque<FakeUser> users(1);
    auto *job = new KorvoProfileJobContext(usersOf(users), false);
    job->autoDelete = true;
    QPointer<KorvoProfileJobContext> guard(job);
    LogCapture log;
    QVERIFY(job->argument(KorvoProfileJobContext::keepAliveArgument).isNull());
    QVERIFY(log.contains("ERROR: Argument does not exist ( id = 41 )."));
    job->setArgument(KorvoProfileJobContext::keepAliveArgument, true);
    QCOMPARE(job->argument(41), QVariant(true));
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    KorvoProfileJobDispatcher::runBatch(job, &executor);
    QCOMPARE(job->completed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard); // its creator handles the completion and deletes it
    delete job;
}

void tst_KorvoProfileJob::loggedOutSubmission_data()
{
    QTest::addColumn<bool>("autoDelete");
    QTest::newRow("creator keeps it") << false;
    QTest::newRow("auto-delete") << true;
}

void tst_KorvoProfileJob::loggedOutSubmission()
{
    QFETCH(bool, autoDelete);
    std::deque<FakeUser> users(2);
    auto *job = new KorvoProfileJobContext(usersOf(users), false);
    QPointer<KorvoProfileJobContext> guard(job);
    QSignalSpy done(job, &KorvoProfileJobContext::signalJobCompleted);
    KorvoTaskService service(1);
    QVERIFY(!service.makeJob(job, autoDelete, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (autoDelete) {
        QVERIFY(!guard);
        QCOMPARE(done.count(), 0);
        return;
    }
    QCOMPARE(done.count(), 1);
    QVERIFY(job->failed);
    QCOMPARE(job->errorText, QStringLiteral("Job could not be completed, task service is logged out."));
    delete job;
}

void tst_KorvoProfileJob::workerWithoutManagers()
{
    std::deque<FakeUser> users(2);
    KorvoProfileJobContext job(usersOf(users), false);
    QSignalSpy done(&job, &KorvoProfileJobContext::signalJobCompleted);
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1); // never logged in
    KorvoProfileJobDispatcher::runBatch(&job, &executor);
    QCOMPARE(done.count(), 1);
    QCOMPARE(job.errorText, QStringLiteral("Task thread logged out."));
    QCOMPARE(job.completed, 0);
}

void tst_KorvoProfileJob::throughTheTaskService()
{
    KorvoJobSubmitter::setInstalled(nullptr);
    std::deque<FakeUser> users;
    for (int i = 0; i < 3; ++i)
        users.emplace_back(QStringLiteral("u%1").arg(i));
    KorvoProfileJobContext job(usersOf(users), false);
    QSignalSpy done(&job, &KorvoProfileJobContext::signalJobCompleted);
    KorvoTaskService service(1);
    emit service.signalLogin();
    QTRY_VERIFY(service.isLoggedIn());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(service.makeJob(&job, false, 300));
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(job.progressText(), QStringLiteral("(3 of 3, errors = 0)"));
}

QTEST_GUILESS_MAIN(tst_KorvoProfileJob)
#include "tst_KorvoProfileJob.moc"
