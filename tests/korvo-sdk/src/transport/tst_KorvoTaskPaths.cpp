// The task thread's roads by request type: the conversation and contact
// backups with their holds and the conversation backup's user validation,
// and the login request's kinds. Against an in-process loopback server.
#include "FakeRequestContext.h"
#include "LocalHttpServer.h"
#include "TransportTestSession.h"

#include "crypto/CryptoInterface.h"
#include "support/LogCapture.h"
#include "transport/KorvoBackupQueries.h"
#include "transport/KorvoLoginFlow.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTaskThread.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

namespace {

// Backups on or off as a test says; the conversation backup's validation is
// a plain request to a path of the test's choosing, or none.
struct FakeBackupQueries : KorvoBackupQueries
{
    bool convoOn = true;
    bool contactOn = true;
    QString validationUrl; // empty: the backup names no users
    KorvoSession *session = nullptr;
    bool limitedValidation = false;
    QPointer<FakeRequestContext> validation;
    int made = 0;

    bool convoBackupEnabled() const override { return convoOn; }
    bool contactBackupEnabled() const override { return contactOn; }
    KorvoRequestContext *makeConvoBackupValidation(KorvoRequestContext *) override
    {
        if (validationUrl.isEmpty())
            return nullptr;
        ++made;
        auto *context = new FakeRequestContext(6, session);
        context->url = QUrl(validationUrl);
        context->countsAgainstLimit = limitedValidation;
        validation = context;
        return context;
    }
};

// A login request whose kind and preparation answer are given.
struct FakeLoginContext : FakeRequestContext, KorvoLoginFlow
{
    FakeLoginContext(KorvoSession *session, int kind, int preparation)
        : FakeRequestContext(4, session), kind(kind), preparation(preparation)
    {
    }
    int kind;
    int preparation;
    int prepared = 0;
    int registrations = 0;

    int loginKind() const override { return kind; }
    int prepareLogin() override
    {
        ++prepared;
        return preparation;
    }
    void startChangePasswordRegistration() override { ++registrations; }
};

} // namespace

class tst_KorvoTaskPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupNotSent_data();
    void backupNotSent();
    void backupsSentWhenOnAndReleased_data();
    void backupsSentWhenOnAndReleased();
    void loginHoldsConvoBackupsAgain();
    void convoBackupValidation_data();
    void convoBackupValidation();
    void backupLetGoDuringValidation();
    void validationQueuedAtLogoutEndsBackup();
    void loginKinds_data();
    void loginKinds();

private:
    std::unique_ptr<FakeRequestContext> makeContext(int type, const QString &path);
    void logIn();
    QByteArray sealed(const QByteArray &json) const { return cipherKeyEncrypt(json, m_session->sessionKey); }

    std::unique_ptr<TransportTestSession> m_session;
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<KorvoTaskService> m_service;
    FakeBackupQueries m_queries;
};

void tst_KorvoTaskPaths::init()
{
    m_session = std::make_unique<TransportTestSession>();
    m_server = std::make_unique<LocalHttpServer>();
    m_server->setAnswer("/backup", {200, sealed("{\"ok\":1}")});
    m_server->setAnswer("/validate", {200, sealed("{\"users\":[]}")});
    m_server->setAnswer("/rejected", {200, sealed("\"no\"")});
    m_server->setAnswer("/login", {200, sealed("{\"time\":1}")});
    m_server->setAnswer("/hang", {200, {}, 0, true});
    m_queries = FakeBackupQueries();
    m_queries.session = m_session->session.get();
    KorvoBackupQueries::setInstalled(&m_queries);
    m_service = std::make_unique<KorvoTaskService>(3);
}

void tst_KorvoTaskPaths::cleanup()
{
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoBackupQueries::setInstalled(nullptr);
    m_server.reset();
    m_session.reset();
}

std::unique_ptr<FakeRequestContext> tst_KorvoTaskPaths::makeContext(int type, const QString &path)
{
    auto context = std::make_unique<FakeRequestContext>(type, m_session->session.get());
    context->url = QUrl(m_server->url(path));
    return context;
}

void tst_KorvoTaskPaths::logIn()
{
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
}

void tst_KorvoTaskPaths::backupNotSent_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("off");
    QTest::addColumn<bool>("autoDelete");
    for (int type : {10, 12}) {
        const QByteArray name = type == 10 ? "conversation" : "contact";
        QTest::newRow(name + ", off") << type << true << false;
        QTest::newRow(name + ", held") << type << false << false;
        QTest::newRow(name + ", off, auto-delete") << type << true << true;
        QTest::newRow(name + ", held, auto-delete") << type << false << true;
    }
}

void tst_KorvoTaskPaths::backupNotSent()
{
    QFETCH(int, type);
    QFETCH(bool, off);
    QFETCH(bool, autoDelete);
    m_queries.convoOn = m_queries.contactOn = !off;
    m_queries.validationUrl = m_server->url("/validate");
    logIn();
    m_service->setConvoBackupHeld(!off);
    m_service->setContactBackupHeld(!off);

    auto owned = makeContext(type, "/backup");
    QPointer<FakeRequestContext> backup(autoDelete ? owned.release() : owned.get());
    QSignalSpy completed(backup.data(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(backup, autoDelete, 0));
    if (autoDelete) {
        QTRY_VERIFY(!backup);
        QCOMPARE(completed.count(), 0);
    } else {
        QTRY_COMPARE(completed.count(), 1);
        // Never status 0: its creator would take it for a stored backup.
        QCOMPARE(backup->apiStatus, -100);
        QCOMPARE(backup->errorText, off ? KorvoTaskThread::backupsOffText(type)
                                        : KorvoTaskThread::backupHeldText(type));
    }
    QTest::qWait(50);
    QCOMPARE(completed.count(), autoDelete ? 0 : 1);
    QCOMPARE(m_server->requests, 0);
    QCOMPARE(m_queries.made, 0);
}

void tst_KorvoTaskPaths::backupsSentWhenOnAndReleased_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("otherHeld");
    // Each hold guards its own kind only.
    QTest::newRow("conversation, contacts held") << 10 << true;
    QTest::newRow("contact, conversations held") << 12 << true;
    QTest::newRow("conversation, nothing held") << 10 << false;
    QTest::newRow("contact, nothing held") << 12 << false;
}

void tst_KorvoTaskPaths::backupsSentWhenOnAndReleased()
{
    QFETCH(int, type);
    QFETCH(bool, otherHeld);
    logIn();
    m_service->setConvoBackupHeld(type == 10 ? false : otherHeld);
    m_service->setContactBackupHeld(type == 12 ? false : otherHeld);
    auto backup = makeContext(type, "/backup");
    QSignalSpy completed(backup.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(backup.get(), false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(backup->apiStatus, 0);
    QCOMPARE(backup->objectCalls, 1);
    QCOMPARE(m_server->hits.value("/backup"), 1);
    QVERIFY(backup->elapsedTimer.isValid());
}

void tst_KorvoTaskPaths::loginHoldsConvoBackupsAgain()
{
    KorvoTaskThread *thread = m_service->taskThread();
    QVERIFY(!thread->convoBackupHeld());
    logIn();
    QVERIFY(thread->convoBackupHeld());
    QVERIFY(!thread->contactBackupHeld());
    m_service->setConvoBackupHeld(false);
    // A login while logged in changes nothing else but holds them again.
    emit m_service->signalLogin();
    QTRY_VERIFY(thread->convoBackupHeld());
    auto backup = makeContext(10, "/backup");
    QSignalSpy completed(backup.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(backup.get(), false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(backup->errorText, KorvoTaskThread::backupHeldText(10));
    QCOMPARE(m_server->requests, 0);
}

void tst_KorvoTaskPaths::convoBackupValidation_data()
{
    QTest::addColumn<QString>("validationPath"); // "": no users to validate
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("backupsSent");
    QTest::newRow("names no users: sent at once") << "" << 0 << "" << 1;
    QTest::newRow("users valid: sent after the validation") << "/validate" << 0 << "" << 1;
    QTest::newRow("validation rejected: ends with its error") << "/rejected" << 9 << "Validation Error" << 0;
}

void tst_KorvoTaskPaths::convoBackupValidation()
{
    QFETCH(QString, validationPath);
    QFETCH(int, apiStatus);
    QFETCH(QString, errorText);
    QFETCH(int, backupsSent);
    if (!validationPath.isEmpty())
        m_queries.validationUrl = m_server->url(validationPath);
    logIn();
    m_service->setConvoBackupHeld(false);

    LogCapture log;
    auto backup = makeContext(10, "/backup");
    QSignalSpy completed(backup.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(backup.get(), false, 0));
    QTRY_COMPARE(completed.count(), 1);
    QTest::qWait(50);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(backup->apiStatus, apiStatus);
    if (!errorText.isEmpty())
        QCOMPARE(backup->errorText, errorText);
    QCOMPARE(m_server->hits.value("/backup"), backupsSent);
    QCOMPARE(m_server->hits.value(validationPath), validationPath.isEmpty() ? 0 : 1);
    QCOMPARE(backup->objectCalls, backupsSent);
    // The validation is the thread's to let go, whatever its outcome.
    QTRY_VERIFY(!m_queries.validation);
    QCOMPARE(log.contains(QStringLiteral("TASK THREAD: convoBackupValidation error:")), apiStatus != 0);
}

void tst_KorvoTaskPaths::backupLetGoDuringValidation()
{
    m_server->setAnswer("/validate", {200, sealed("{\"users\":[]}"), 300});
    m_queries.validationUrl = m_server->url("/validate");
    logIn();
    m_service->setConvoBackupHeld(false);
    auto backup = makeContext(10, "/backup");
    QVERIFY(m_service->makeRequest(backup.get(), false, 0));
    QTRY_COMPARE(m_server->requests, 1);
    QVERIFY(m_queries.validation);
    backup.reset(); // its creator lets it go while the users are validated

    LogCapture log;
    QTRY_VERIFY(!m_queries.validation);
    QTest::qWait(50);
    QCOMPARE(m_server->hits.value("/backup"), 0);
    QVERIFY(log.contains(QStringLiteral("convoBackupValidation: backup was destroyed.")));
}

void tst_KorvoTaskPaths::validationQueuedAtLogoutEndsBackup()
{
    // The request manager is full, so the validation waits in its queue and
    // is failed at logout; the backup ends with that failure, once.
    m_queries.validationUrl = m_server->url("/validate");
    m_queries.limitedValidation = true;
    logIn();
    m_service->setConvoBackupHeld(false);
    std::vector<std::unique_ptr<FakeRequestContext>> blockers;
    for (int i = 0; i < 18; ++i) {
        blockers.push_back(makeContext(9, "/hang"));
        blockers.back()->countsAgainstLimit = true;
        QVERIFY(m_service->makeRequest(blockers.back().get(), false, 0));
    }
    QTRY_COMPARE(m_server->requests, 18);
    auto backup = makeContext(10, "/backup");
    QSignalSpy completed(backup.get(), &FakeRequestContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(backup.get(), false, 0));
    QTRY_VERIFY(m_queries.validation);
    QTest::qWait(50);
    QCOMPARE(m_server->requests, 18);

    emit m_service->signalLogout();
    QTRY_COMPARE(completed.count(), 1);
    QTest::qWait(50);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(backup->apiStatus, -100);
    QCOMPARE(backup->errorText, QStringLiteral("Request aborted due to network reset/shutdown."));
    QCOMPARE(m_server->hits.value("/backup"), 0);
    QTRY_VERIFY(!m_queries.validation);
}

void tst_KorvoTaskPaths::loginKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("preparation");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<int>("registrations");
    QTest::addColumn<int>("completions");

    QTest::newRow("init, prepared to post") << 1 << 4 << "USER LOGIN (INIT): Posting login request." << true << 0 << 1;
    QTest::newRow("init, prepared to register")
        << 1 << 2 << "USER LOGIN (INIT): Entering change password registration." << false << 1 << 0;
    QTest::newRow("init, preparation failed") << 1 << 7 << "USER LOGIN (INIT): Entering error return." << false << 0 << 1;
    QTest::newRow("change-password register")
        << 2 << 0 << "USER LOGIN (CHANGE PASSWORD REGISTER): Entering change password registration." << false << 1
        << 0;
    QTest::newRow("change-password login")
        << 3 << 0 << "USER LOGIN (CHANGE PASSWORD LOGIN): Posting login request." << true << 0 << 1;
    QTest::newRow("login") << 4 << 0 << "USER LOGIN (LOGIN): Posting login request." << true << 0 << 1;
    // Nobody would ever complete it otherwise.
    QTest::newRow("unknown kind") << 9 << 0 << "" << false << 0 << 1;
}

void tst_KorvoTaskPaths::loginKinds()
{
    QFETCH(int, kind);
    QFETCH(int, preparation);
    QFETCH(QString, logLine);
    QFETCH(bool, posted);
    QFETCH(int, registrations);
    QFETCH(int, completions);

    LogCapture log;
    FakeLoginContext login(m_session->session.get(), kind, preparation);
    login.url = QUrl(m_server->url("/login"));
    QSignalSpy completed(&login, &FakeRequestContext::signalRequestCompleted);
    // Submitted while logged out: a login logs the service in first.
    QVERIFY(!m_service->isLoggedIn());
    QVERIFY(m_service->makeRequest(&login, false, 0));
    QTRY_VERIFY(m_service->isLoggedIn());
    QTRY_COMPARE(completed.count(), completions);
    QTRY_COMPARE(login.registrations, registrations);
    QTest::qWait(100);
    QCOMPARE(completed.count(), completions);
    QCOMPARE(login.registrations, registrations);
    QCOMPARE(login.prepared, kind == 1 ? 1 : 0);
    QCOMPARE(m_server->hits.value("/login"), posted ? 1 : 0);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(logLine));
    if (posted) {
        QCOMPARE(login.apiStatus, 0);
        QCOMPARE(login.lastObject.value("time").toInt(), 1);
    } else if (kind == 9) {
        QCOMPARE(login.apiStatus, -100);
        QCOMPARE(login.errorText, QStringLiteral("Request could not be sent."));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoTaskPaths)
#include "tst_KorvoTaskPaths.moc"
