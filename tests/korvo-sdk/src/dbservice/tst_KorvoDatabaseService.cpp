#include "DbServiceTestKit.h"

#include "support/LogCapture.h"

#include "session/KorvoSession.h"

#include "MessageBody.pb.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSqlError>
#include <QtTest>

using KorvoCore::KorvoDatabaseService;

// The service and its worker thread: the login states, requests refused
// while logged out, corruption reports and the attachment sweep.
class tst_KorvoDatabaseService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginAndLogoutFollowTheStateTable();
    void requestsRunOnTheDatabaseThread();
    void requestsWhileLoggedOut_data();
    void requestsWhileLoggedOut();
    void requestQueuedBeforeLogoutCompletes();
    void markReadIsRefusedWhileLoggedOut();
    void corruptionBurstGivesOneCheck_data();
    void corruptionBurstGivesOneCheck();
    void attachmentSweep_data();
    void attachmentSweep();
    void attachmentSweepRunsEveryTenMinutes_data();
    void attachmentSweepRunsEveryTenMinutes();

private:
    bool loginAndWait(KorvoDatabaseService &service);
    TempDatabase m_db;
};

namespace {

const QString kLoggedOut = QStringLiteral("Request could not be completed, database service is logged out.");

QByteArray fileBody(const char *guid)
{
    MessageBody body;
    body.mutable_file()->mutable_filemetadata()->set_guid(guid);
    std::string bytes;
    body.SerializeToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

bool insertFileMessage(const QSqlDatabase &db, const QByteArray &body)
{
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Korvo_Message (convo, type, bodyData) VALUES (1, '6000', ?)"));
    insert.addBindValue(body);
    return insert.exec();
}

void touch(const QDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

void tst_KorvoDatabaseService::init()
{
    QVERIFY(m_db.open());
}

void tst_KorvoDatabaseService::cleanup()
{
    KorvoDatabaseService::installCorruptionReporter(nullptr);
    m_db.close();
}

bool tst_KorvoDatabaseService::loginAndWait(KorvoDatabaseService &service)
{
    service.login();
    // The worker logs in first, then the service follows.
    return QTest::qWaitFor([&] { return service.workerState() == 1 && service.state() == 2; }, 5000);
}

void tst_KorvoDatabaseService::loginAndLogoutFollowTheStateTable()
{
    // Rows the logout clean-ups remove: an invalid type and an undownloaded stub.
    QVERIFY(m_db.exec(QStringLiteral("INSERT INTO Korvo_Message (_id, msgID, type, state) VALUES "
                                     "(10, 'bad', '0', 1), (11, 'stub', '1000', 0), (12, 'ok', '1000', 1)")));
    LogCapture log;
    {
        KorvoDatabaseService service;
        QCOMPARE(service.state(), 1);
        QCOMPARE(service.objectName(), QStringLiteral("KorvoDatabaseService"));

        // A logout before any login runs no clean-up.
        service.logout();
        QVERIFY(drainWorker(service));
        QCOMPARE(m_db.scalar(QStringLiteral("SELECT count(*) FROM Korvo_Message")), QStringLiteral("3"));
        QCOMPARE(service.workerState(), 0);

        // A second login changes nothing.
        QVERIFY(loginAndWait(service));
        QCOMPARE(service.state(), 2);
        QVERIFY(KorvoCore::KorvoSession::dumpServices().contains(QStringLiteral("DatabaseService")));
        service.login();
        QVERIFY(drainWorker(service));
        QCOMPARE(log.count(QStringLiteral("DATABASE THREAD: Logged In.")), 1);

        service.logout();
        QVERIFY(QTest::qWaitFor([&] { return service.workerState() == 2 && service.state() == 4; }, 5000));
        QVERIFY(!KorvoCore::KorvoSession::dumpServices().contains(QStringLiteral("DatabaseService")));
        QCOMPARE(m_db.scalar(QStringLiteral("SELECT group_concat(_id) FROM Korvo_Message")), QStringLiteral("12"));
        QVERIFY(log.contains(QStringLiteral("DATABASE THREAD: deleted 1 invalid message types.")));
        QVERIFY(log.contains(QStringLiteral("DATABASE THREAD: deleted 1 undownloaded messages.")));
        QVERIFY(!log.contains(QStringLiteral("duplicate messages.")));
        QCOMPARE(log.count(QStringLiteral("DATABASE THREAD: Logged Out.")), 1);

        // Logged out again: a second logout does nothing, a login returns.
        service.logout();
        QVERIFY(drainWorker(service));
        QCOMPARE(log.count(QStringLiteral("DATABASE THREAD: Logged Out.")), 1);
        QVERIFY(loginAndWait(service));
    }
    QVERIFY(log.contains(QStringLiteral("DATABASE SERVICE: Shutdown.")));
    QVERIFY(log.contains(QStringLiteral("DATABASE THREAD: Worker Destroyed.")));
}

void tst_KorvoDatabaseService::requestsRunOnTheDatabaseThread()
{
    KorvoDatabaseService service;
    QVERIFY(loginAndWait(service));
    auto *context = new RecordingContext;
    QPointer<RecordingContext> guard(context);
    QSignalSpy done(context, &RecordingContext::signalRequestCompleted);
    QVERIFY(service.makeRequest(context, true));
    QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, 5000);
    QVERIFY(context->ranOn.load() != QThread::currentThread());
    QCOMPARE(context->ranOn.load()->objectName(), QStringLiteral("KorvoDatabaseThread"));
    // deleteWhenDone: the context goes once it has run.
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
}

void tst_KorvoDatabaseService::requestsWhileLoggedOut_data()
{
    QTest::addColumn<bool>("everLoggedIn");
    QTest::addColumn<bool>("deleteWhenDone");
    QTest::newRow("before login, completed") << false << false;
    QTest::newRow("before login, deleted") << false << true;
    QTest::newRow("after logout, completed") << true << false;
    QTest::newRow("after logout, deleted") << true << true;
}

void tst_KorvoDatabaseService::requestsWhileLoggedOut()
{
    QFETCH(bool, everLoggedIn);
    QFETCH(bool, deleteWhenDone);
    KorvoDatabaseService service;
    if (everLoggedIn) {
        QVERIFY(loginAndWait(service));
        service.logout();
        QVERIFY(QTest::qWaitFor([&] { return service.workerState() == 2; }, 5000));
    }
    LogCapture log;
    auto *context = new RecordingContext;
    QPointer<RecordingContext> guard(context);
    QSignalSpy done(context, &RecordingContext::signalRequestCompleted);
    QVERIFY(!service.makeRequest(context, deleteWhenDone));
    if (deleteWhenDone) {
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 5000));
        QCOMPARE(done.count(), 0);
        return;
    }
    QCOMPARE(done.count(), 1);
    QCOMPARE(context->apiStatus, -100);
    QCOMPARE(context->errorText, kLoggedOut);
    QVERIFY(context->ranOn.load() == nullptr);
    QVERIFY(log.contains(QStringLiteral("DATABASE LOAD: ") + kLoggedOut));
    delete context;
}

void tst_KorvoDatabaseService::requestQueuedBeforeLogoutCompletes()
{
    KorvoDatabaseService service;
    QVERIFY(loginAndWait(service));
    // Hold the worker busy; the logout queues behind the blocker, and the
    // late request, still accepted, reaches the worker after the logout.
    auto *blocker = new GateContext;
    QVERIFY(service.makeRequest(blocker, true));
    service.logout();
    auto *late = new RecordingContext;
    QSignalSpy done(late, &RecordingContext::signalRequestCompleted);
    QVERIFY(service.makeRequest(late, false));
    blocker->gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, 5000);
    QCOMPARE(done.count(), 1);
    QCOMPARE(late->apiStatus, -100);
    QCOMPARE(late->errorText, kLoggedOut);
    QVERIFY(late->ranOn.load() == nullptr);
    delete late;
}

void tst_KorvoDatabaseService::markReadIsRefusedWhileLoggedOut()
{
    KorvoDatabaseService service;
    LogCapture log;
    QVERIFY(!service.markReadMsgs(nullptr, true));
    QVERIFY(log.contains(QStringLiteral("DATABASE SERVICE: mark read messages, request could not be completed, "
                                        "database service is logged out.")));
    QVERIFY(loginAndWait(service));
    // A conversation gone before the worker reached it is not touched.
    QVERIFY(service.markReadMsgs(nullptr, true));
    QVERIFY(drainWorker(service));
}

void tst_KorvoDatabaseService::corruptionBurstGivesOneCheck_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("logged in") << true;
    QTest::newRow("never logged in") << false;
}

void tst_KorvoDatabaseService::corruptionBurstGivesOneCheck()
{
    QFETCH(bool, loggedIn);
    // Enough message bodies to fill overflow pages, one of which is scribbled.
    QSqlDatabase db = m_db.db();
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Korvo_Message (convo, type, bodyText) VALUES (1, '1000', ?)"));
    for (int i = 0; i < 200; ++i) {
        insert.addBindValue(QString(3000, QChar(u'a' + i % 26)));
        QVERIFY(insert.exec());
    }
    QVERIFY(db.commit());
    QSqlQuery pages(db);
    QVERIFY(pages.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'Korvo_Message' AND "
                                      "pagetype = 'overflow' ORDER BY pageno")));
    QList<int> overflow;
    while (pages.next())
        overflow << pages.value(0).toInt();
    QVERIFY(overflow.size() > 10);
    const int pageSize = m_db.scalar(QStringLiteral("PRAGMA page_size")).toInt();
    QVERIFY(pageSize > 0);
    pages = QSqlQuery();
    insert = QSqlQuery();
    db = QSqlDatabase();
    const QString path = KorvoDBAdapter::dbFilePath();
    KorvoDBAdapter::closeDB();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(qint64(overflow.at(overflow.size() / 2) - 1) * pageSize + 100));
        file.write(QByteArray(64, char(0x42)));
    }
    QVERIFY(m_db.reopen());

    KorvoDatabaseService service;
    KorvoDatabaseService::installCorruptionReporter(&service);
    if (loggedIn)
        QVERIFY(loginAndWait(service));
    QSignalSpy notices(&service, &KorvoDatabaseService::signalDbCorruptionNotify);
    LogCapture log;
    {
        // Ten failing reads in a burst; the worker's check waits for the lock.
        QMutexLocker burst(&KorvoDBAdapter::dbMutex());
        for (int i = 0; i < 10; ++i) {
            const QSqlQuery failed =
                KorvoDBAdapter::execQuery(QStringLiteral("SELECT sum(length(bodyText)) FROM Korvo_Message"));
            QVERIFY2(failed.lastError().isValid(), "the scribbled page was read without error");
        }
        QVERIFY(service.corruptionDetected());
    }
    QTRY_VERIFY_WITH_TIMEOUT(notices.count() >= 1, 5000);
    QTest::qWait(100);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(log.count(QStringLiteral("DATABASE CORRUPTION DETECTED: triggering integrity check.")), 1);
    QCOMPARE(log.count(QStringLiteral("DATABASE INTEGRITY CHECK: performing database integrity check.")), 1);

    // A later report is a new burst: one more check.
    KorvoDBAdapter::execQuery(QStringLiteral("SELECT sum(length(bodyText)) FROM Korvo_Message"));
    QVERIFY(QTest::qWaitFor([&] { return notices.count() == 2; }, 5000));

    // The account reset clears the flag.
    service.prepareAccountReset();
    QVERIFY(!service.corruptionDetected());
}

void tst_KorvoDatabaseService::attachmentSweep_data()
{
    QTest::addColumn<bool>("policyOn");
    QTest::addColumn<QString>("damage"); // "", "query", "body"
    QTest::addColumn<QStringList>("removed");
    const QStringList orphans{QStringLiteral("orphan-1"), QStringLiteral("orphan-2")};
    QTest::newRow("policy off") << false << QString() << QStringList();
    QTest::newRow("policy on") << true << QString() << orphans;
    QTest::newRow("query fails") << true << QStringLiteral("query") << QStringList();
    QTest::newRow("body does not parse") << true << QStringLiteral("body") << QStringList();
}

void tst_KorvoDatabaseService::attachmentSweep()
{
    QFETCH(bool, policyOn);
    QFETCH(QString, damage);
    QFETCH(QStringList, removed);

    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QStringList files{QStringLiteral("orphan-1"), QStringLiteral("orphan-2"), QStringLiteral("kept_tmp"),
                            QStringLiteral("Ref-1"), QStringLiteral("partial_TMP_tmp")};
    for (const QString &name : files)
        touch(dir, name);
    QVERIFY(insertFileMessage(m_db.db(), fileBody("Ref-1")));
    // Names match exactly: a reference in other case keeps nothing.
    QVERIFY(insertFileMessage(m_db.db(), fileBody("ORPHAN-2")));
    if (damage == QStringLiteral("query"))
        QVERIFY(m_db.exec(QStringLiteral("ALTER TABLE Korvo_Message RENAME TO Korvo_Message_gone")));
    if (damage == QStringLiteral("body"))
        QVERIFY(insertFileMessage(m_db.db(), QByteArray("\xff\xff\xff", 3)));

    FakeDbHost host;
    host.clean = policyOn;
    host.directory = folder.path();
    KorvoDatabaseService service(&host);
    FakeClock clock;
    service.connectAppClock(&clock);
    QVERIFY(loginAndWait(service));
    QSignalSpy commands(&service, &KorvoDatabaseService::signalFileTransferCommand);
    LogCapture log;
    emit clock.runConvoCleaner(1'800'000'000);
    QVERIFY(drainWorker(service));

    QStringList gone;
    for (const QString &name : files) {
        if (!dir.exists(name))
            gone << name;
    }
    QCOMPARE(gone, removed);
    QCOMPARE(commands.count(), removed.size());
    for (int i = 0; i < commands.count(); ++i) {
        QCOMPARE(commands.at(i).at(0).toInt(), 4);
        QVERIFY(removed.contains(commands.at(i).at(1).toString()));
    }
    QCOMPARE(log.contains(QStringLiteral("Checking for unused message attachments:")), policyOn);
    if (policyOn)
        QVERIFY(log.contains(QStringLiteral("There are 3 attachment files")));
    QCOMPARE(log.contains(QStringLiteral("Kept every attachment file")), !damage.isEmpty());
    // Names are user data: redacted in the log (production by default).
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("orphan-")), qPrintable(line));
}

void tst_KorvoDatabaseService::attachmentSweepRunsEveryTenMinutes_data()
{
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<int>("checks");
    QTest::newRow("599999 ms") << qint64(599999) << 1;
    QTest::newRow("600000 ms") << qint64(600000) << 2;
}

void tst_KorvoDatabaseService::attachmentSweepRunsEveryTenMinutes()
{
    QFETCH(qint64, gap);
    QFETCH(int, checks);
    QTemporaryDir folder;
    FakeDbHost host;
    host.clean = true;
    host.directory = folder.path();
    KorvoDatabaseService service(&host);
    FakeClock clock;
    service.connectAppClock(&clock);
    QVERIFY(loginAndWait(service));
    LogCapture log;
    emit clock.runConvoCleaner(1);
    QVERIFY(drainWorker(service));
    host.nowMs += gap;
    emit clock.runConvoCleaner(2);
    QVERIFY(drainWorker(service));
    QCOMPARE(log.count(QStringLiteral("Checking for unused message attachments:")), checks);
}

QTEST_GUILESS_MAIN(tst_KorvoDatabaseService)
#include "tst_KorvoDatabaseService.moc"
