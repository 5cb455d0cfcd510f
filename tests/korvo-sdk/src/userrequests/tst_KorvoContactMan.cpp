// The contact manager: its thread and service registration, the backup
// flags, which ticks start a backup, which versions start a restore, the
// switchboard's push, the cache preload and what a restore asks for.

#include "ConvoTestSupport.h"
#include "ContactTestSupport.h"

#include "ContactBackup.pb.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "session/KorvoSession.h"
#include "support/LogCapture.h"
#include "userrequests/KorvoContactBackup.h"
#include "userrequests/KorvoContactRestoreContext.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace KorvoCore;

class tst_KorvoContactMan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void threadAndService();
    void slotsRunOnTheManagersThread();
    void preloadsTheUserCache();
    void flags();
    void modeTwoKeepsFlagsClear();
    void currentVersionWithBackupDueSchedulesBackup();
    void noBackupAfterSuccess();
    void pushRestores();
    void restoreAsksForProfilesAndStatuses_data();
    void restoreAsksForProfilesAndStatuses();

private:
    std::unique_ptr<ConvoTestFixture> fx;
    std::unique_ptr<KorvoAccount> account;
    std::unique_ptr<TestContactHost> host;
    std::unique_ptr<KorvoContactMan> manager;
};

void tst_KorvoContactMan::init()
{
    fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(fx->isReady());
    KorvoUserValidationBase::setUserSession(fx->session.get());
    account = std::make_unique<KorvoAccount>(1, nullptr);
    host = std::make_unique<TestContactHost>();
    host->accountRecord = account.get();
    manager = std::make_unique<KorvoContactMan>(nullptr);
    host->manager = manager.get();
}

void tst_KorvoContactMan::cleanup()
{
    KorvoStartValues::setRuntimeMode(1);
    KorvoStartValues::setClientType(0);
    manager.reset();
    host.reset();
    account.reset();
    KorvoUserValidationBase::setUserSession(nullptr);
    fx.reset();
}

void tst_KorvoContactMan::threadAndService()
{
    QCOMPARE(manager->thread()->objectName(), QStringLiteral("KorvoContactMan"));
    QVERIFY(manager->thread()->isRunning());
    QCOMPARE(manager->QObject::thread(), manager->thread());
    QVERIFY(KorvoSession::dumpServices().contains(QStringLiteral("ContactManagerService")));
    const int services = KorvoSession::loggedInServiceCount();

    LogCapture log;
    QThread *thread = manager->thread();
    host->manager = nullptr;
    manager.reset();
    QCOMPARE(KorvoSession::loggedInServiceCount(), services - 1);
    QVERIFY(!KorvoSession::dumpServices().contains(QStringLiteral("ContactManagerService")));
    const QString expected = QStringLiteral("CONTACT MANAGER THREAD: Shutdown Thread (%1)").arg(quintptr(thread), 0, 16);
    QVERIFY2(log.lines().join('\n').contains(expected), qPrintable(log.lines().join('\n')));
}

// A request that completes on another thread reaches the manager's slot on
// the manager's own thread; the slot announces the end and lets the context go.
void tst_KorvoContactMan::slotsRunOnTheManagersThread()
{
    QPointer<KorvoContactRestoreContext> restore = new KorvoContactRestoreContext(nullptr);
    connect(restore.data(), &KorvoContactRestoreContext::signalRequestCompleted, manager.get(),
            &KorvoContactMan::slotContactRestoreComplete);
    QThread *seenOn = nullptr;
    connect(manager.get(), &KorvoContactMan::signalContactRestoreComplete, manager.get(),
            [&seenOn] { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy done(manager.get(), &KorvoContactMan::signalContactRestoreComplete);
    emit restore->signalRequestCompleted(restore.data());
    QVERIFY(done.wait(5000));
    QCOMPARE(seenOn, manager->thread());
    QVERIFY(QTest::qWaitFor([&restore] { return restore.isNull(); }, 5000));
}

// Stored users that are not in the cache are in it once a manager exists.
void tst_KorvoContactMan::preloadsTheUserCache()
{
    KorvoUser *user = fx->user(QStringLiteral("stored@example.com"));
    user->save();
    const QString hash = user->userIDHash;
    host->manager = nullptr;
    manager.reset();
    KorvoUser::clearCache();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!KorvoUser::cachedUser(hash));
    manager = std::make_unique<KorvoContactMan>(nullptr);
    host->manager = manager.get();
    QVERIFY(KorvoUser::cachedUser(hash));
}

void tst_KorvoContactMan::flags()
{
    QVERIFY(!manager->backupPending());
    manager->markBackupNeeded();
    QVERIFY(manager->backupPending());
    QVERIFY(account->needsBackup());
    QVERIFY(KorvoAccount(1, nullptr).needsBackup());
    manager->clearBackupNeeded();
    QVERIFY(!manager->backupPending());
    QVERIFY(!KorvoAccount(1, nullptr).needsBackup());
}

void tst_KorvoContactMan::modeTwoKeepsFlagsClear()
{
    KorvoStartValues::setRuntimeMode(2);
    RecordingSubmitter submitter;
    manager->markBackupNeeded();
    QVERIFY(!manager->backupPending());
    QVERIFY(!account->needsBackup());
    manager->housekeeping();
    QVERIFY(submitter.held.isEmpty());
}

// At sign-in a current version restores nothing, but a backup still due
// from before the restart goes out on the next tick, and on every tick
// until one succeeds.
void tst_KorvoContactMan::currentVersionWithBackupDueSchedulesBackup()
{
    RecordingSubmitter submitter;
    account->bVersion = 5;
    account->setNeedsBackup(true);
    manager->housekeeping();
    QVERIFY(submitter.held.isEmpty());
    QVERIFY(!manager->restoreContacts(5));
    QVERIFY(manager->backupPending());
    manager->housekeeping();
    manager->housekeeping();
    QCOMPARE(submitter.types(), (QList<int>{12, 12}));
}

void tst_KorvoContactMan::noBackupAfterSuccess()
{
    RecordingSubmitter submitter;
    manager->markBackupNeeded();
    manager->clearBackupNeeded();
    manager->housekeeping();
    QVERIFY(submitter.held.isEmpty());
}

// A push without data asks the server whatever the versions; a push with
// data is applied at once.
void tst_KorvoContactMan::pushRestores()
{
    RecordingSubmitter submitter;
    account->bVersion = 99;
    KorvoRuntimeContacts::contactRestoreRequested(QByteArray());
    QCOMPARE(submitter.types(), (QList<int>{13}));

    KorvoUser *pushed = fx->user(QStringLiteral("pushed@example.com"));
    pushed->setStarred(true);
    const QByteArray blob = KorvoContactBackup(fx->session.get(), {pushed}, 120).serialize(QString());
    pushed->setStarred(false);
    KorvoRuntimeContacts::contactRestoreRequested(blob);
    QVERIFY(pushed->isStarred);
    QCOMPARE(account->bVersion, 120);
    QCOMPARE(submitter.held.size(), 1);
}

void tst_KorvoContactMan::restoreAsksForProfilesAndStatuses_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<int>("profiles");
    QTest::addColumn<int>("statuses");
    QTest::newRow("client type 0") << 0 << 1 << 2 << 0;
    QTest::newRow("client type 1") << 1 << 1 << 1 << 1;
    QTest::newRow("runtime mode 2") << 0 << 2 << 0 << 0;
}

// Client type 0: users without a profile. Otherwise: network users without
// a profile or a name, and users without a network for their status.
void tst_KorvoContactMan::restoreAsksForProfilesAndStatuses()
{
    QFETCH(int, clientType);
    QFETCH(int, runtimeMode);
    KorvoStartValues::setClientType(clientType);
    KorvoStartValues::setRuntimeMode(runtimeMode);
    KorvoUser *fresh = fx->user(QStringLiteral("fresh@example.com"));
    fresh->setNetworkFlag(1, true);
    fresh->setNetworkId(QStringLiteral("net-1"), true);
    KorvoUser *nameless = fx->user(QStringLiteral("nameless@example.com"));
    nameless->profileTimeStamp = 0;
    KorvoUser *known = fx->user(QStringLiteral("known@example.com"));
    known->profileTimeStamp = 7;
    known->setFirstName(QStringLiteral("Known"));
    known->setNetworkId(QStringLiteral("net-1"), true);
    nameless->networkFlag = 0;

    QSignalSpy profileSpy(manager.get(), &KorvoContactMan::signalGetProfile);
    QSignalSpy statusSpy(manager.get(), &KorvoContactMan::signalGetUserStatus);
    DecodedContactBackup decoded;
    decoded.users = {fresh, nameless, known};
    decoded.version = 3;
    applyRestoredUsers(fx->session.get(), decoded);
    QFETCH(int, profiles);
    QFETCH(int, statuses);
    const auto listed = [](const QSignalSpy &spy) {
        return spy.isEmpty() ? 0 : int(spy.first().first().value<QList<KorvoUser *>>().size());
    };
    QCOMPARE(listed(profileSpy), profiles);
    QCOMPARE(listed(statusSpy), statuses);
    if (!profileSpy.isEmpty())
        QCOMPARE(profileSpy.first().at(1).toBool(), false);
}

QTEST_GUILESS_MAIN(tst_KorvoContactMan)
#include "tst_KorvoContactMan.moc"
