#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "crypto/SecretBytes.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoSessionNotifier.h"
#include "session/KorvoSessionState.h"

#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoSession;
using KorvoCore::KorvoSessionNotifier;
using KorvoCore::KorvoSessionState;

class tst_KorvoSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void passwordLoginPublishesTheKeys();
    void failedLogins_data();
    void failedLogins();
    void secondLoginBesideAnActiveOneIsRefused();
    void keysHandedOutOwnTheirBytes();
    void lastKeyPairIdOnlyGrows();
    void unlockWithPassword();
    void networkIdPrefersTheAccount();
    void sessionTimeoutIsSealedInTheAccount();
    void leavingCachedKeysDropsTheLegacyPasswordFiles();
    void sessionTimeoutWithoutCryptoContextFails();
    void serviceRegistry();
    void correlationId();
    void mockSessionHasNoKeys();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
};

void tst_KorvoSession::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_fx = std::make_unique<SessionTestFixture>();
}

void tst_KorvoSession::cleanup()
{
    m_fx.reset();
}

void tst_KorvoSession::passwordLoginPublishesTheKeys()
{
    QSignalSpy added(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionAdded);
    KorvoSession *session = m_fx->login(m_fx->password);
    QCOMPARE(session->status(), 1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(KorvoSessionState::activeSession(), session);
    QVERIFY(!KorvoSessionState::sessionClosed());
    QVERIFY(KorvoSessionState::hasActiveCryptoContext());

    const QByteArray key = KorvoSessionState::activeSessionKey();
    QCOMPARE(key.size(), 33);
    QCOMPARE(key.at(0), '\0');
    QCOMPARE(KorvoSessionState::activeRefreshKey(), QByteArray("refresh-key-bytes"));
    // A non-ASCII name survives the login intact, and its hash matches.
    QCOMPARE(KorvoSessionState::activeUserName(), m_fx->userName);
    QCOMPARE(KorvoSessionState::activeUserIdHash(), computeIdHash(m_fx->userName));
    QCOMPARE(KorvoSessionState::activeAppId(), m_fx->appId);
    QVERIFY(KorvoSessionState::isRegistered(session->identifier()));
    QCOMPARE(session->identifier().size(), 36);

    // The context opens what the registration sealed.
    const auto context = KorvoSessionState::activeCryptoContext();
    QCOMPARE(context->identityChain->nodeKeyPair->publicKey, m_fx->nodePublicKey);

    const QByteArray probe = ctxEncryptLocalData(context.get(), "probe");

    // Again through the cached keys: the same storage keys, a new session key.
    QVERIFY(KorvoSession::closeActiveSession());
    QVERIFY(m_fx->openDatabase());
    KorvoSession *again = m_fx->loginCached();
    QCOMPARE(again->status(), 1);
    QVERIFY(KorvoSessionState::activeSessionKey() != key);
    QCOMPARE(ctxDecryptLocalData(probe, KorvoSessionState::activeCryptoContext().get()),
             QByteArray("probe"));
}

void tst_KorvoSession::failedLogins_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("removeSalt");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("wrong password tries the older form once")
        << QStringLiteral("wrong") << false << -7
        << QStringList{"imported with the supplied password", "imported with the supplied password",
                       "login failed with status -7"};
    QTest::newRow("missing salt")
        << QStringLiteral("correct horse") << true << -7
        << QStringList{"session context could not be built, err = -1 (deviceSalt MISSING )"};
    QTest::newRow("no password and nothing cached")
        << QString() << false << -7 << QStringList{"SSO user with missing session cache keys"};
}

void tst_KorvoSession::failedLogins()
{
    QFETCH(QString, password);
    QFETCH(bool, removeSalt);
    QFETCH(int, status);
    QFETCH(QStringList, logged);
    if (removeSalt)
        m_fx->removeFile(QStringLiteral("ds.kor"));

    QSignalSpy added(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionAdded);
    LogCapture log;
    KorvoSession *session = m_fx->login(password);
    QCOMPARE(session->status(), status);
    QCOMPARE(added.count(), 0);
    QVERIFY(!KorvoSessionState::activeSession());
    QVERIFY(!KorvoSessionState::hasActiveCryptoContext());
    QVERIFY(KorvoSessionState::activeSessionKey().isEmpty());
    QVERIFY(!session->account());
    for (const QString &line : logged)
        QVERIFY2(log.count(line) >= logged.count(line), qPrintable(line));
}

void tst_KorvoSession::secondLoginBesideAnActiveOneIsRefused()
{
    KorvoSession *first = m_fx->loginCached();
    QCOMPARE(first->status(), 1);
    const QByteArray key = KorvoSessionState::activeSessionKey();

    QSignalSpy added(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionAdded);
    KorvoSession *second = m_fx->loginCached();
    QCOMPARE(second->status(), -1);
    QCOMPARE(added.count(), 0);
    QCOMPARE(KorvoSessionState::activeSession(), first);
    QCOMPARE(KorvoSessionState::activeSessionKey(), key);
}

// Workers on several threads take and wipe the keys while a close clears
// them: no two holders may share one buffer, or the last to let go frees
// it under another's wipe, and a wipe cleans a duplicate, not the bytes.
void tst_KorvoSession::keysHandedOutOwnTheirBytes()
{
    QCOMPARE(m_fx->loginCached()->status(), 1);
    QByteArray first = KorvoSessionState::activeSessionKey();
    const QByteArray second = KorvoSessionState::activeSessionKey();
    QCOMPARE(first, second);
    QVERIFY(first.constData() != second.constData());
    QVERIFY(KorvoSessionState::activeRefreshKey().constData()
            != KorvoSessionState::activeRefreshKey().constData());
    SecretBytes::wipe(first);
    QCOMPARE(first, QByteArray(second.size(), '\0'));
    QCOMPARE(KorvoSessionState::activeSessionKey(), second);

    // The state keeps bytes of its own, not the setter's buffer.
    const QByteArray given("given-session-key");
    KorvoSessionState::setActiveSessionKey(given);
    QVERIFY(KorvoSessionState::activeSessionKey().constData() != given.constData());

    // What a holder took stays intact when the close wipes the state's keys.
    QVERIFY(KorvoSession::closeActiveSession());
    QVERIFY(KorvoSessionState::activeSessionKey().isEmpty());
    QCOMPARE(second.size(), 33);
    QCOMPARE(given, QByteArray("given-session-key"));
}

void tst_KorvoSession::lastKeyPairIdOnlyGrows()
{
    KorvoCore::KorvoKeyPair high(false, 0, 250, QByteArray("p"), QByteArray("q"), 0);
    QVERIFY(high.save());
    QCOMPARE(m_fx->scalar(QStringLiteral("SELECT lastAPID FROM Korvo_Account")).toInt(), 0);

    KorvoSession *failed = m_fx->login(QStringLiteral("wrong"));
    QCOMPARE(failed->status(), -7);
    QCOMPARE(m_fx->scalar(QStringLiteral("SELECT lastAPID FROM Korvo_Account")).toInt(), 250);

    QVERIFY(m_fx->exec(QStringLiteral("UPDATE Korvo_Account SET lastAPID = 900")));
    QCOMPARE(m_fx->loginCached()->status(), 1);
    QCOMPARE(m_fx->scalar(QStringLiteral("SELECT lastAPID FROM Korvo_Account")).toInt(), 900);
}

void tst_KorvoSession::unlockWithPassword()
{
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(m_fx->password), 1);
    LogCapture log;
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(QStringLiteral("nope")), -7);
    QVERIFY(log.contains("sessionUnlockWithPassword: storage keys could not be imported with the supplied password"));
    QVERIFY(!KorvoSessionState::activeSession());
}

void tst_KorvoSession::networkIdPrefersTheAccount()
{
    KorvoSession *session = m_fx->loginCached();
    session->setLoginNetworkId(QStringLiteral("from-reply"));
    QCOMPARE(session->networkId(), QStringLiteral("from-reply"));
    QVERIFY(m_fx->exec(QStringLiteral("UPDATE Korvo_Account SET networkId = 'stored'")));
    KorvoSession::closeActiveSession();
    QVERIFY(m_fx->openDatabase());
    session = m_fx->loginCached();
    session->setLoginNetworkId(QStringLiteral("from-reply"));
    QCOMPARE(session->networkId(), QStringLiteral("stored"));
}

void tst_KorvoSession::sessionTimeoutIsSealedInTheAccount()
{
    KorvoSession *session = m_fx->loginCached();
    QCOMPARE(session->sessionTimeout(), 3600); // nothing stored yet
    QCOMPARE(session->defaultTtl(), 86400);
    QCOMPARE(session->setSessionTimeout(1234), 1);
    const QByteArray stored = m_fx->scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains("1234"));

    KorvoSession::closeActiveSession();
    QVERIFY(m_fx->openDatabase());
    session = m_fx->loginCached();
    QCOMPARE(session->sessionTimeout(), 1234);
}

void tst_KorvoSession::leavingCachedKeysDropsTheLegacyPasswordFiles()
{
    KorvoSession *session = m_fx->loginCached();
    QCOMPARE(session->setSessionTimeout(KorvoSession::cachedKeysTimeout), 1);
    m_fx->writeFile(QStringLiteral("pcc.kor"), "k");
    m_fx->writeFile(QStringLiteral("pcd.kor"), "d");
    QCOMPARE(session->setSessionTimeout(3600), 1);
    QVERIFY(!QFile::exists(m_fx->path() + "/pcc.kor"));
    QVERIFY(!QFile::exists(m_fx->path() + "/pcd.kor"));
}

void tst_KorvoSession::sessionTimeoutWithoutCryptoContextFails()
{
    KorvoSession *session = m_fx->loginCached();
    QCOMPARE(session->setSessionTimeout(KorvoSession::cachedKeysTimeout), 1);
    const QByteArray sealed = m_fx->scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray();
    m_fx->writeFile(QStringLiteral("pcc.kor"), "k");
    m_fx->writeFile(QStringLiteral("pcd.kor"), "d");

    // The context goes (a close or detach on another thread) while the
    // session still reads success: nothing can be sealed, so nothing changes.
    const auto context = KorvoSessionState::activeCryptoContext();
    KorvoSessionState::setActiveCryptoContext(nullptr);
    QVERIFY(session->setSessionTimeout(3600) != 1);
    KorvoSessionState::setActiveCryptoContext(context);

    QCOMPARE(m_fx->scalar(QStringLiteral("SELECT sessionTimeout FROM Korvo_Account")).toByteArray(), sealed);
    QCOMPARE(session->sessionTimeout(), KorvoSession::cachedKeysTimeout);
    QVERIFY(QFile::exists(m_fx->path() + "/pcc.kor"));
    QVERIFY(QFile::exists(m_fx->path() + "/pcd.kor"));
    QCOMPARE(session->status(), 1);
}

void tst_KorvoSession::serviceRegistry()
{
    LogCapture log;
    KorvoSession::serviceLogin(QStringLiteral("SwitchboardService"));
    KorvoSession::serviceLogin(QStringLiteral("SwitchboardService"));
    KorvoSession::serviceLogin(QStringLiteral("ShredderService"));
    QCOMPARE(KorvoSession::loggedInServiceCount(), 2);
    QCOMPARE(log.count("SESSION SERVICE LOGIN: SwitchboardService"), 1);

    QStringList lines = KorvoSession::dumpServices().split('\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, (QStringList{"ShredderService\t\tACTIVE", "SwitchboardService\t\tACTIVE"}));
    QVERIFY(KorvoSession::dumpServices().endsWith("ACTIVE\n"));

    KorvoSession::serviceLogout(QStringLiteral("NeverLoggedIn"));
    QCOMPARE(KorvoSession::loggedInServiceCount(), 2);
    KorvoSession::serviceLogout(QStringLiteral("SwitchboardService"));
    KorvoSession::serviceLogout(QStringLiteral("ShredderService"));
    QCOMPARE(KorvoSession::loggedInServiceCount(), 0);
    QCOMPARE(KorvoSession::dumpServices(), QString());
    QCOMPARE(log.count("SESSION SERVICE LOGOUT:"), 2);
}

void tst_KorvoSession::correlationId()
{
    for (int i = 0; i < 200; ++i) {
        const QString id = KorvoSession::newCorrelationId();
        bool ok = false;
        id.toUInt(&ok);
        QVERIFY(ok);
        QVERIFY(id.size() >= 1 && id.size() <= 10);
    }
    KorvoSession::setCorrelationId(QStringLiteral("4294967295"));
    m_fx->loginCached();
    KorvoSession::closeActiveSession();
    QCOMPARE(KorvoSession::correlationId(), QStringLiteral("4294967295"));
}

void tst_KorvoSession::mockSessionHasNoKeys()
{
    QSignalSpy added(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionAdded);
    auto *session = new KorvoSession(SessionTestFixture::clientVersion);
    QVERIFY(session->isOffline());
    QCOMPARE(added.count(), 1);
    QCOMPARE(KorvoSessionState::activeSession(), session);
    QVERIFY(!KorvoSessionState::hasActiveCryptoContext());
    const QString identifier = session->identifier();
    QSignalSpy removed(KorvoSessionNotifier::instance(), &KorvoSessionNotifier::sessionRemoved);
    QVERIFY(KorvoSession::closeActiveSession());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), identifier);
    QVERIFY(!KorvoSessionState::activeSession());
}

QTEST_GUILESS_MAIN(tst_KorvoSession)
#include "tst_KorvoSession.moc"
