// Device records: the server device list merge (stored keys kept, own device
// always status 1), the shared cache with one object and one row per hash,
// refused saves for bot and system users, and retirement through the reaper.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBReaper.h"
#include "database/KorvoNotifyList.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

using KorvoCore::KorvoApp;
using KorvoCore::KorvoUser;

class tst_KorvoApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyHashMakesNothing();
    void newAppWithoutSaveIsCachedUnsaved();
    void deviceListKeepsStoredKeys();
    void ownDeviceAlwaysActive_data();
    void ownDeviceAlwaysActive();
    void keysDecryptLazilyAndSurviveReload();
    void botAndSystemUsersAppsAreNeverWritten_data();
    void botAndSystemUsersAppsAreNeverWritten();
    void unchangedStatusLeavesAppClean();
    void mergeTakesOtherKeys_data();
    void mergeTakesOtherKeys();
    void failedInsertGivesBackId();
    void concurrentLookupsShareOneObjectAndRow();
    void clearCacheRetiresInsteadOfDeleting();
    void removedAppIsRetiredAndDeletedLater();

private:
    KorvoUser *storedUser(const QString &userId);
    KorvoApp::DeviceValues device(const QString &appId, const QByteArray &key);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_session;
};

namespace {

int appRows()
{
    return MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_App")).toInt();
}

} // namespace

void tst_KorvoApp::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_session = std::make_unique<FakeUserSession>();
}

void tst_KorvoApp::cleanup()
{
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    m_db.reset();
}

KorvoUser *tst_KorvoApp::storedUser(const QString &userId)
{
    KorvoUser *user = KorvoUser::userForUserId(userId, m_session.get());
    if (user && user->id == -1) {
        user->dirty = true;
        user->save();
    }
    return user;
}

KorvoApp::DeviceValues tst_KorvoApp::device(const QString &appId, const QByteArray &key)
{
    const CryptoInterfaceContext *context = m_session->cryptoContext();
    KorvoApp::DeviceValues values;
    values.appIDSec = ctxEncryptLocalString(context, appId);
    if (!key.isEmpty()) {
        values.pubKey = ctxEncryptLocalData(context, key + "-1");
        values.pubKey2 = ctxEncryptLocalData(context, key + "-2");
        values.ecSigningKeySig = ctxEncryptLocalData(context, key + "-sig");
    }
    values.appId = appId;
    return values;
}

void tst_KorvoApp::emptyHashMakesNothing()
{
    LogCapture log;
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    QCOMPARE(KorvoApp::getAppWithIDHash(m_session.get(), QString(), user, true), nullptr);
    QCOMPARE(KorvoApp::getKorvoApp(m_session.get(), QString(), device(QStringLiteral("d"), "k"), user, true),
             nullptr);
    QVERIFY(log.contains(QStringLiteral("FUNCTION FAILED (getKorvoApp): Invalid appIDSH specified")));
    QCOMPARE(KorvoDBCaches::appList()->count(), 0);
    QCOMPARE(appRows(), 0);
}

void tst_KorvoApp::newAppWithoutSaveIsCachedUnsaved()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = KorvoApp::getAppWithIDHash(m_session.get(), QStringLiteral("hash-1"), user, false);
    QVERIFY(app);
    QCOMPARE(app->id, -1);
    QVERIFY(app->dirty);
    QCOMPARE(KorvoDBCaches::appList()->findItem(QStringLiteral("hash-1")), app);
    QCOMPARE(appRows(), 0);
    // The same hash again is the same object; the first save takes id 1.
    QCOMPARE(KorvoApp::getAppWithIDHash(m_session.get(), QStringLiteral("hash-1"), user, true), app);
    QVERIFY(app->save());
    QCOMPARE(app->id, 1);
    QCOMPARE(KorvoApp::getAppIDWithIDHash(QStringLiteral("hash-1")), 1);
    QCOMPARE(KorvoApp::getAppIDWithIDHash(QStringLiteral("hash-2")), -1);
}

void tst_KorvoApp::deviceListKeepsStoredKeys()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h"),
                                          device(QStringLiteral("bob-phone"), "first"), user, true);
    QVERIFY(app);
    const QByteArray storedKey2 = app->pubKey2;
    const QByteArray storedSig = app->ecSigningKeySig;

    KorvoApp::DeviceValues second = device(QStringLiteral("bob-phone"), "second");
    second.verified = 1;
    second.serverStatus = 2;
    second.devId2 = "dev-2";
    QCOMPARE(KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h"), second, user, true), app);
    QCOMPARE(app->pubKey2, storedKey2);
    QCOMPARE(app->ecSigningKeySig, storedSig);
    QCOMPARE(app->publicKey2(), QByteArray("first-2"));
    QCOMPARE(app->appIDSec, second.appIDSec);
    QCOMPARE(app->verified, 1);
    QCOMPARE(app->serverStatus, 2);
    QCOMPARE(app->devId2, QByteArray("dev-2"));
    QVERIFY(!app->dirty);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT serverStatus FROM Korvo_App")).toInt(), 2);
    QCOMPARE(appRows(), 1);
}

void tst_KorvoApp::ownDeviceAlwaysActive_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("expected");
    QTest::newRow("own device reported gone") << QStringLiteral("own-device-app-id") << 2 << 1;
    QTest::newRow("own device reported new") << QStringLiteral("own-device-app-id") << 0 << 1;
    QTest::newRow("other device follows server") << QStringLiteral("other") << 2 << 2;
}

void tst_KorvoApp::ownDeviceAlwaysActive()
{
    QFETCH(QString, appId);
    QFETCH(int, reported);
    QFETCH(int, expected);
    KorvoUser *user = storedUser(QStringLiteral("alice@example.com"));
    KorvoApp::DeviceValues values = device(appId, "k");
    values.serverStatus = reported;
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h-") + appId, values, user, true);
    QVERIFY(app);
    QCOMPARE(app->serverStatus, expected);
    QVERIFY(user->appsWithStatus(expected).contains(appId));
}

void tst_KorvoApp::keysDecryptLazilyAndSurviveReload()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h"),
                                          device(QStringLiteral("b\u00f6b-laptop"), "key"), user, true);
    QVERIFY(app && app->id > 0);
    QVERIFY(!MessagingTestDatabase::scalar(QStringLiteral("SELECT pubKey2 FROM Korvo_App"))
                 .toByteArray()
                 .contains("key-2"));

    KorvoApp loaded(m_session.get(), app->id, user);
    QCOMPARE(loaded.appId(), QStringLiteral("b\u00f6b-laptop"));
    QCOMPARE(loaded.publicKey2(), QByteArray("key-2"));
    QCOMPARE(loaded.signingKeySig(), QByteArray("key-sig"));
    QVERIFY(loaded.isValid());

    // Without the context the load keeps the id but leaves the clear id
    // empty, and the lazy keys stay empty.
    LogCapture log;
    m_session->close();
    KorvoApp closed(m_session.get(), app->id, user);
    QCOMPARE(closed.id, app->id);
    QVERIFY(closed.appId().isEmpty());
    QVERIFY(closed.publicKey2().isEmpty());
    QVERIFY(log.contains(QStringLiteral("APP LOAD: crypto context torn down (session closing)")));
    QVERIFY(log.contains(QStringLiteral("GET PUBLIC KEY 2: crypto context torn down (session closing).")));

    KorvoApp missing(m_session.get(), 99, user);
    QCOMPARE(missing.id, -1);
}

void tst_KorvoApp::botAndSystemUsersAppsAreNeverWritten_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("system user") << 0;
    QTest::newRow("local bot") << 1;
    QTest::newRow("data-retention bot") << 2;
}

void tst_KorvoApp::botAndSystemUsersAppsAreNeverWritten()
{
    QFETCH(int, kind);
    KorvoUser *user = nullptr;
    if (kind == 0) {
        user = storedUser(QStringLiteral("sys@example.org"));
        user->isSystemUser = true;
    } else if (kind == 1) {
        user = KorvoUser::createBotUser(QStringLiteral("helper"), QStringLiteral("0102"),
                                        computeIdHash(QStringLiteral("helper")), true, m_session.get());
    } else {
        user = KorvoUser::dataRetentionBotUser(QStringLiteral("compliance_x_bot"), QStringLiteral("0a0b"),
                                               computeIdHash(QStringLiteral("compliance_x_bot")),
                                               m_session.get());
    }
    QVERIFY(user);
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("bot-app"),
                                          device(QStringLiteral("bot-device"), "k"), user, true);
    QVERIFY(app);
    QVERIFY(!app->save());
    QCOMPARE(app->id, -1);
    QCOMPARE(appRows(), 0);
    if (kind == 1)
        KorvoDBObject::scheduleReap(user); // a transient bot is its caller's to let go
    if (kind == 2)
        KorvoUser::clearDataRetentionBot();
}

void tst_KorvoApp::unchangedStatusLeavesAppClean()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h"),
                                          device(QStringLiteral("bob-phone"), "k"), user, true);
    QVERIFY(app && !app->dirty);
    QVERIFY(!app->setServerStatus(0));
    QVERIFY(!app->dirty);
    QVERIFY(app->setServerStatus(1));
    QVERIFY(app->dirty);
    QVERIFY(user->appsWithStatus(1).contains(QStringLiteral("bob-phone")));
}

void tst_KorvoApp::mergeTakesOtherKeys_data()
{
    QTest::addColumn<QByteArray>("ownKey");
    QTest::addColumn<int>("ownVerified");
    QTest::addColumn<QByteArray>("otherKey");
    QTest::addColumn<int>("otherVerified");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QByteArray>("resultKey");
    QTest::newRow("same keys, same verified") << QByteArray("k") << 1 << QByteArray("k") << 1 << false
                                              << QByteArray("k");
    QTest::newRow("same keys, own unverified") << QByteArray("k") << 0 << QByteArray("k") << 0 << true
                                               << QByteArray("k");
    QTest::newRow("changed key") << QByteArray("k") << 1 << QByteArray("n") << 1 << true << QByteArray("n");
    QTest::newRow("empty own key") << QByteArray() << 1 << QByteArray("n") << 1 << true << QByteArray("n");
    QTest::newRow("verified differs") << QByteArray("k") << 1 << QByteArray("k") << 2 << true
                                      << QByteArray("k");
}

void tst_KorvoApp::mergeTakesOtherKeys()
{
    QFETCH(QByteArray, ownKey);
    QFETCH(int, ownVerified);
    QFETCH(QByteArray, otherKey);
    QFETCH(int, otherVerified);
    QFETCH(bool, marked);
    QFETCH(QByteArray, resultKey);
    KorvoApp own(m_session.get(), -1, nullptr);
    own.pubKey2 = ownKey;
    own.verified = ownVerified;
    KorvoApp other(m_session.get(), -1, nullptr);
    other.pubKey2 = otherKey;
    other.verified = otherVerified;
    own.mergeFrom(other, false);
    QCOMPARE(own.dirty, marked);
    QCOMPARE(own.pubKey2, resultKey);
    QCOMPARE(own.verified, otherVerified);
}

void tst_KorvoApp::failedInsertGivesBackId()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse_app BEFORE INSERT ON Korvo_App BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    LogCapture log;
    KorvoApp *app = KorvoApp::getAppWithIDHash(m_session.get(), QStringLiteral("h"), user, false);
    app->appIDSec = "x";
    QVERIFY(!app->save());
    QCOMPARE(app->id, -1);
    QVERIFY(app->dirty);
    QVERIFY(log.contains(QStringLiteral("APP SAVE: Failed, NOT inserted id=1, lasterror=")));
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("DROP TRIGGER refuse_app")));
    QVERIFY(app->save());
    QCOMPARE(app->id, 1);
}

void tst_KorvoApp::concurrentLookupsShareOneObjectAndRow()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    for (int round = 0; round < 3; ++round) {
        const QString hash = QStringLiteral("shared-%1").arg(round);
        std::vector<KorvoApp *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                seen[i] = KorvoApp::getAppWithIDHash(m_session.get(), hash, user, true);
                KorvoDBAdapter::closeConnection();
            });
        }
        for (auto &thread : threads)
            thread.join();
        for (KorvoApp *app : seen)
            QCOMPARE(app, seen.front());
        QCOMPARE(MessagingTestDatabase::scalar(
                     QStringLiteral("SELECT COUNT(*) FROM Korvo_App WHERE appIDHash = '%1'").arg(hash))
                     .toInt(),
                 1);
    }
}

void tst_KorvoApp::clearCacheRetiresInsteadOfDeleting()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    QPointer<KorvoApp> app = KorvoApp::getAppWithIDHash(m_session.get(), QStringLiteral("h"), user, true);
    const int pending = KorvoDBReaper::instance().pendingCount();
    KorvoApp::clearCache();
    QCOMPARE(KorvoDBCaches::appList()->count(), 0);
    // Still alive for whoever holds it; deleted by the reaper later.
    QVERIFY(!app.isNull());
    QVERIFY(app->deleted);
    QCOMPARE(app->appIDHash, QStringLiteral("h"));
    QCOMPARE(KorvoDBReaper::instance().pendingCount(), pending + 1);
}

// A removed app leaves the cache, which owned it: the reaper takes it over,
// so it stays readable for its holders for a while and is then deleted.
void tst_KorvoApp::removedAppIsRetiredAndDeletedLater()
{
    KorvoUser *user = storedUser(QStringLiteral("bob@example.org"));
    QPointer<KorvoApp> app = KorvoApp::getAppWithIDHash(m_session.get(), QStringLiteral("h"), user, true);
    QVERIFY(app && app->id > 0);
    // Well after any sweep earlier tests made on the system clock.
    qint64 now = QDateTime::currentSecsSinceEpoch() + 10 * KorvoDBReaper::delaySeconds;
    KorvoDBReaper::instance().setClock([&now] { return now; });
    KorvoDBObject::scheduleReap(new KorvoDBObject); // sweeps what earlier tests retired
    const int pending = KorvoDBReaper::instance().pendingCount();

    QVERIFY(app->remove());
    QCOMPARE(KorvoDBCaches::appList()->count(), 0);
    QCOMPARE(appRows(), 0);
    QVERIFY(!app.isNull());
    QVERIFY(app->deleted);
    QCOMPARE(KorvoDBReaper::instance().pendingCount(), pending + 1);

    now += KorvoDBReaper::delaySeconds + 1;
    KorvoDBObject::scheduleReap(new KorvoDBObject); // the next retirement sweeps
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(app.isNull());
    KorvoDBReaper::instance().setClock({});
}

QTEST_GUILESS_MAIN(tst_KorvoApp)
#include "tst_KorvoApp.moc"
