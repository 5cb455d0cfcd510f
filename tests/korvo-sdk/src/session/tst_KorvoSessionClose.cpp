#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPairFactory.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionNotifier.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace KorvoCore;
using namespace std::chrono_literals;

namespace {

// The services above the session: counts the close's calls.
class ServiceHooks : public KorvoSessionHooks
{
public:
    int front = 0;
    int back = 0;
    int resets = 0;
    std::function<void()> onFront;
    QPointer<QObject> contactManager;

    std::unique_ptr<QObject> createContactManager(KorvoSession *) override
    {
        auto manager = std::make_unique<QObject>();
        contactManager = manager.get();
        return manager;
    }
    void logoutFrontServices(KorvoSession *) override
    {
        ++front;
        if (onFront)
            onFront();
    }
    void logoutBackServices(KorvoSession *) override { ++back; }
    void resetPolicyAfterClose() override { ++resets; }
};

} // namespace

class tst_KorvoSessionClose : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closeWaitsForLateServices();
    void closeGivesUpOnAServiceThatNeverLeaves();
    void secondCloseIsRefused();
    void closeDuringCloseIsRefused();
    void startWithServerTime();
    void detachKeepsTheSessionObject();
    void workersKeepTheirSnapshotWhileTheSessionCloses();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
    ServiceHooks m_hooks;
    ManualSessionClock m_clock;
    KorvoSession *m_session = nullptr;
};

void tst_KorvoSessionClose::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_fx = std::make_unique<SessionTestFixture>();
    m_hooks = ServiceHooks();
    m_clock = ManualSessionClock();
    KorvoSession::setHooks(&m_hooks);
    KorvoSession::setClock(&m_clock);
    KorvoSession::setCloseWaitLimit(KorvoSession::closeWaitLimit);
    m_session = m_fx->loginCached();
    QCOMPARE(m_session->status(), 1);
    QVERIFY(m_hooks.contactManager);
}

void tst_KorvoSessionClose::cleanup()
{
    m_fx.reset();
    KorvoSession::setCloseWaitLimit(KorvoSession::closeWaitLimit);
}

void tst_KorvoSessionClose::closeWaitsForLateServices()
{
    KorvoSession::serviceLogin(QStringLiteral("SwitchboardService"));
    std::thread worker;
    m_hooks.onFront = [&worker] {
        worker = std::thread([] {
            std::this_thread::sleep_for(200ms);
            KorvoSession::serviceLogout(QStringLiteral("SwitchboardService"));
        });
    };
    m_clock.create(1700000000);
    const QString identifier = m_session->identifier();
    QSignalSpy removed(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionRemoved);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(KorvoSession::closeActiveSession());
    worker.join();
    QVERIFY(timer.elapsed() >= 190);

    QVERIFY(log.contains("SESSION SERVICE: All registered services have logged off or shutdown"));
    QVERIFY(log.contains("SESSION SERVICE: Closed session"));
    QCOMPARE(m_hooks.front, 1);
    QCOMPARE(m_hooks.back, 1);
    QCOMPARE(m_hooks.resets, 1);
    QVERIFY(!m_hooks.contactManager);
    QCOMPARE(m_clock.destroyed, 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), identifier);
    QVERIFY(!KorvoSessionState::isRegistered(identifier));
    QVERIFY(!KorvoSessionState::activeSession());
    QVERIFY(!KorvoSessionState::hasActiveCryptoContext());
    QVERIFY(KorvoSessionState::activeSessionKey().isEmpty());
    QVERIFY(KorvoSessionState::activeRefreshKey().isEmpty());
    QVERIFY(KorvoSessionState::activeUserName().isEmpty());
    QVERIFY(KorvoSessionState::activeUserIdHash().isEmpty());
    QVERIFY(KorvoSessionState::sessionClosed());
    QVERIFY(!KorvoSessionState::sessionClosingInProgress());
    QVERIFY(!KorvoDBAdapter::isConnectionOpen());
}

void tst_KorvoSessionClose::closeGivesUpOnAServiceThatNeverLeaves()
{
    KorvoSession::setCloseWaitLimit(300ms);
    KorvoSession::serviceLogin(QStringLiteral("StuckService"));
    LogCapture log;
    QVERIFY(KorvoSession::closeActiveSession());
    QVERIFY(log.contains("SESSION SERVICE: Gave up waiting for the services still registered: StuckService"));
    QVERIFY(!log.contains("All registered services have logged off"));
    QVERIFY(!KorvoSessionState::activeSession());
    KorvoSession::serviceLogout(QStringLiteral("StuckService"));
}

void tst_KorvoSessionClose::secondCloseIsRefused()
{
    QVERIFY(KorvoSession::closeActiveSession());
    LogCapture log;
    QVERIFY(!KorvoSession::closeActiveSession());
    QVERIFY(log.contains("SESSION SERVICE: Attempting to close session that has been previously closed, ignoring."));
    QVERIFY(KorvoSessionState::sessionClosed());
    QCOMPARE(m_hooks.front, 1);

    // Encoding with the session object kept from before reports the missing key.
    QByteArray out;
    QCOMPARE(activeSessionEncodeDataGCM(reinterpret_cast<KorvoSession *>(this), "x", out, false), 1);
}

void tst_KorvoSessionClose::closeDuringCloseIsRefused()
{
    int inner = -1;
    m_hooks.onFront = [&inner] { inner = KorvoSession::closeActiveSession() ? 1 : 0; };
    LogCapture log;
    QVERIFY(KorvoSession::closeActiveSession());
    QCOMPARE(inner, 0);
    QVERIFY(log.contains("SESSION SERVICE: A close is already in progress, ignoring."));
    QCOMPARE(m_hooks.front, 1);
}

void tst_KorvoSessionClose::startWithServerTime()
{
    KorvoSession::startWithServerTime(m_session, 1700000000);
    QVERIFY(m_clock.exists());
    QCOMPARE(m_clock.currentTime(), 1700000000);
    QCOMPARE(m_clock.starts, 1);
    KorvoKeyPairFactory *factory = KorvoKeyPairFactory::instance();
    QVERIFY(factory);
    QVERIFY(KorvoSession::dumpServices().contains("KeyPairFactoryService"));

    KorvoSession::startWithServerTime(m_session, 1700000500);
    QCOMPARE(m_clock.currentTime(), 1700000500);
    QCOMPARE(m_clock.starts, 2);
    QCOMPARE(KorvoKeyPairFactory::instance(), factory);

    LogCapture log;
    QVERIFY(KorvoSession::closeActiveSession());
    QVERIFY(!KorvoKeyPairFactory::instance());
    QVERIFY(log.contains("KEYPAIR FACTORY THREAD: Shutdown Thread"));
    QVERIFY(log.contains("SESSION SERVICE LOGOUT: KeyPairFactoryService"));
    QVERIFY(!m_clock.exists());
}

void tst_KorvoSessionClose::detachKeepsTheSessionObject()
{
    KorvoSession::detachActiveSession();
    QCOMPARE(KorvoSessionState::activeSession(), m_session);
    QVERIFY(!KorvoSessionState::isRegistered(m_session->identifier()));
    QVERIFY(!KorvoSessionState::hasActiveCryptoContext());
    QVERIFY(KorvoSessionState::activeSessionKey().isEmpty());
    QVERIFY(KorvoSessionState::activeAppId().isEmpty());
    // A new login may now take the place.
    KorvoSession *next = m_fx->loginCached();
    QCOMPARE(next->status(), 1);
    QCOMPARE(KorvoSessionState::activeSession(), next);
    delete m_session;
}

void tst_KorvoSessionClose::workersKeepTheirSnapshotWhileTheSessionCloses()
{
    std::atomic<bool> stop{false};
    std::atomic<int> sealed{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&, i] {
            const KorvoSession *session = m_session;
            while (!stop.load()) {
                QByteArray out;
                const int code = activeSessionEncodeDataGCM(session, "payload", out, false);
                if (code != 0 && code != 1)
                    ++wrong;
                const auto context = KorvoSessionState::activeCryptoContext();
                if (context) {
                    const QByteArray local = ctxEncryptLocalData(context.get(), "row");
                    if (ctxDecryptLocalData(local, context.get()) != "row")
                        ++wrong;
                    else
                        ++sealed;
                }
                if (i == 0)
                    (void)KorvoSessionState::activeUserIdHash();
            }
        });
    }
    QTRY_VERIFY(sealed.load() > 20);
    KorvoSession::detachActiveSession();
    KorvoSession *again = m_fx->loginCached();
    QCOMPARE(again->status(), 1);
    QTRY_VERIFY(sealed.load() > 40);
    KorvoSession::closeActiveSession();
    delete m_session;
    std::this_thread::sleep_for(50ms);
    stop = true;
    for (auto &worker : workers)
        worker.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoSessionClose)
#include "tst_KorvoSessionClose.moc"
