#include "SessionTestFixture.h"
#include "support/LogCapture.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"

#include <QDateTime>
#include <QTest>

using namespace KorvoCore;

namespace {

void insertRow(qint32 identifier, bool fallback, qint32 expireTime = 0, qint32 timestamp = 0)
{
    KorvoKeyPair pair(fallback, expireTime, identifier, QByteArray("sealed"), QByteArray("pub"), timestamp);
    QVERIFY(pair.save());
}

qint64 expiryOf(qint32 identifier)
{
    return SessionTestFixture::scalar(
               QStringLiteral("SELECT expireTime FROM Korvo_KeyPair WHERE identifier = %1").arg(identifier))
        .toLongLong();
}

int rows()
{
    return SessionTestFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_KeyPair")).toInt();
}

} // namespace

class tst_KorvoKeyPair : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadAndSave();
    void consume_data();
    void consume();
    void expireUnused_data();
    void expireUnused();
    void maintenanceDeletesOnlyPastExpiries();
    void keyPairsWithId();
    void fallbackBookkeeping();
    void verifySinceLastFallbackUpload_data();
    void verifySinceLastFallbackUpload();
    void dumpsAndSettings();

private:
    std::unique_ptr<SessionTestFixture> m_fx;
    ManualSessionClock m_clock;
};

void tst_KorvoKeyPair::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_fx = std::make_unique<SessionTestFixture>();
    m_clock = ManualSessionClock();
    KorvoSession::setClock(&m_clock);
    KorvoKeyPair::setKeyExpirations(3600, 604800, 86400);
    KorvoKeyPair::fallbackRotationNeeded = false;
    KorvoKeyPair::lastFallbackUploadTime = 0;
}

void tst_KorvoKeyPair::cleanup()
{
    m_fx.reset();
}

void tst_KorvoKeyPair::loadAndSave()
{
    LogCapture log;
    KorvoKeyPair missing(77);
    QVERIFY(missing.isEmpty());
    QCOMPARE(missing.id, -1);
    QCOMPARE(log.lines(QtCriticalMsg).size(), 0);

    KorvoKeyPair fresh(true, 0, 12, QByteArray("sealed-private"), QByteArray(134, 'p'), 0);
    QVERIFY(fresh.save());
    QCOMPARE(fresh.id, 12);
    QVERIFY(!fresh.save()); // unchanged: nothing written
    QVERIFY(log.contains("KEYPAIR SAVE: Success, id: 12 (fallback)"));

    KorvoKeyPair loaded(12);
    QCOMPARE(loaded.identifier, 12);
    QCOMPARE(loaded.id, 12);
    QVERIFY(loaded.fallback);
    QCOMPARE(loaded.privateKey, QByteArray("sealed-private"));
    QCOMPARE(loaded.publicKey, QByteArray(134, 'p'));
    loaded.expireTime = 999;
    loaded.dirty = true;
    QVERIFY(loaded.save()); // an update, not a second row
    QCOMPARE(rows(), 1);
    QCOMPARE(expiryOf(12), 999);
    QCOMPARE(SessionTestFixture::scalar("SELECT threshold FROM Korvo_KeyPair").toInt(), 0);

    insertRow(12, false);
    log.clear();
    KorvoKeyPair twice(12);
    QVERIFY(twice.isEmpty());
    QVERIFY(log.contains("buildRetrieveKeyPairQuery: Multiple keypair results (should only be one), result ignored."));

    // In runtime mode 2 saves are silent.
    KorvoStartValues::setRuntimeMode(2);
    log.clear();
    insertRow(13, false);
    QVERIFY(!log.contains("KEYPAIR SAVE"));
    KorvoStartValues::setRuntimeMode(0);
}

void tst_KorvoKeyPair::consume_data()
{
    QTest::addColumn<qint32>("identifier");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<qint32>("expireTime");
    QTest::addColumn<qint64>("highestAfter");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<bool>("rotationNeeded");

    QTest::newRow("ordinary below the highest") << 500 << false << 0 << qint64(700) << true << false;
    QTest::newRow("ordinary above the highest") << 800 << false << 0 << qint64(800) << true << false;
    QTest::newRow("active fallback") << 900 << true << 0 << qint64(900) << false << true;
    QTest::newRow("replaced fallback") << 90 << true << 12345 << qint64(700) << false << false;
}

void tst_KorvoKeyPair::consume()
{
    QFETCH(qint32, identifier);
    QFETCH(bool, fallback);
    QFETCH(qint32, expireTime);
    QFETCH(qint64, highestAfter);
    QFETCH(bool, scheduled);
    QFETCH(bool, rotationNeeded);

    QVERIFY(SessionTestFixture::exec("UPDATE Korvo_Account SET highE = 700"));
    insertRow(identifier, fallback, expireTime);
    auto account = m_fx->loadAccount();
    KorvoKeyPair pair(identifier);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    pair.consume(account.get());

    QCOMPARE(SessionTestFixture::scalar("SELECT highE FROM Korvo_Account").toLongLong(), highestAfter);
    QCOMPARE(KorvoKeyPair::fallbackRotationNeeded.load(), rotationNeeded);
    const qint64 expiry = expiryOf(identifier);
    if (scheduled) {
        // System clock + normal period, whatever the application clock says.
        QVERIFY(expiry >= before + 86400 && expiry <= QDateTime::currentSecsSinceEpoch() + 86400);
    } else {
        QCOMPARE(expiry, qint64(expireTime));
    }
}

void tst_KorvoKeyPair::expireUnused_data()
{
    QTest::addColumn<bool>("withClock");
    QTest::newRow("application clock") << true;
    QTest::newRow("no application clock: system clock") << false;
}

void tst_KorvoKeyPair::expireUnused()
{
    QFETCH(bool, withClock);
    if (withClock)
        m_clock.create(2000000000);
    QVERIFY(SessionTestFixture::exec("UPDATE Korvo_Account SET highE = 600"));
    for (qint32 id : {1, 2, 599, 600, 601})
        insertRow(id, false);
    insertRow(300, true);
    insertRow(3, false, 55);
    auto account = m_fx->loadAccount();

    LogCapture log;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    KorvoKeyPair::expireUnusedKeyPairs(account.get());
    QVERIFY(log.contains("EXPIRE UNUSED KEYPAIRS: Total 3 Unused/Skipped keys marked for expiration."));
    for (qint32 id : {1, 2, 599}) {
        if (withClock)
            QCOMPARE(expiryOf(id), qint64(2000000000) + 604800);
        else
            QVERIFY(expiryOf(id) >= before + 604800);
    }
    QCOMPARE(expiryOf(600), 0);
    QCOMPARE(expiryOf(601), 0);
    QCOMPARE(expiryOf(300), 0);
    QCOMPARE(expiryOf(3), 55);

    log.clear();
    KorvoKeyPair::expireUnusedKeyPairs(account.get());
    QVERIFY(!log.contains("EXPIRE UNUSED KEYPAIRS"));
}

void tst_KorvoKeyPair::maintenanceDeletesOnlyPastExpiries()
{
    insertRow(1, false, 100);
    insertRow(2, false, 5000);
    insertRow(3, false, 0);
    auto account = m_fx->loadAccount();

    KorvoKeyPair::keyPairMaintenance(account.get()); // no clock: nothing goes
    QCOMPARE(rows(), 3);
    m_clock.create(1000);
    KorvoKeyPair::keyPairMaintenance(account.get());
    QCOMPARE(rows(), 2);
    QCOMPARE(expiryOf(2), 5000);
    m_clock.setCurrentTime(6000);
    KorvoKeyPair::keyPairMaintenance(account.get());
    QCOMPARE(rows(), 1);
    QCOMPARE(KorvoKeyPair::highestKeyPairId(), 3);
}

void tst_KorvoKeyPair::keyPairsWithId()
{
    QVERIFY(KorvoKeyPair::getKeyPairsWithID(5).isEmpty());
    QVERIFY(KorvoKeyPair::fallbackRotationNeeded.load());

    KorvoKeyPair::fallbackRotationNeeded = false;
    insertRow(5, false);
    auto one = KorvoKeyPair::getKeyPairsWithID(5);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first()->identifier, 5);
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());

    // A rebuilt batch may store an identifier twice: each pair comes from its
    // own row, oldest first, even when the older row was stored later.
    KorvoKeyPair older(true, 0, 5, QByteArray("sealed-older"), QByteArray("pub-older"), -3);
    QVERIFY(older.save());
    auto two = KorvoKeyPair::getKeyPairsWithID(5);
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(0)->identifier, 5);
    QCOMPARE(two.at(0)->timestamp, -3);
    QVERIFY(two.at(0)->fallback);
    QCOMPARE(two.at(0)->privateKey, QByteArray("sealed-older"));
    QCOMPARE(two.at(0)->publicKey, QByteArray("pub-older"));
    QCOMPARE(two.at(1)->identifier, 5);
    QCOMPARE(two.at(1)->timestamp, 0);
    QVERIFY(!two.at(1)->fallback);
    QCOMPARE(two.at(1)->privateKey, QByteArray("sealed"));
    QVERIFY(!two.at(0)->needsSave() && !two.at(1)->needsSave());
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());
    // Loading the identifier alone still refuses to pick one of the two.
    QVERIFY(KorvoKeyPair(5).isEmpty());
}

void tst_KorvoKeyPair::fallbackBookkeeping()
{
    QCOMPARE(KorvoKeyPair::mostRecentFallbackKeyId(), 0);
    QCOMPARE(KorvoKeyPair::highestKeyPairId(), 0);
    insertRow(100, true);
    insertRow(120, true);
    insertRow(130, true, 777);
    insertRow(150, true);
    insertRow(151, false);
    insertRow(152, false, 99);
    QCOMPARE(KorvoKeyPair::countActiveKeyPairs(true), 4);
    QCOMPARE(KorvoKeyPair::countActiveKeyPairs(false), 1);
    QCOMPARE(KorvoKeyPair::mostRecentFallbackKeyId(), 150);
    QCOMPARE(KorvoKeyPair::highestKeyPairId(), 152);
    QCOMPARE(KorvoKeyPair::activeFallbackKeyId(120), 120);
    QCOMPARE(KorvoKeyPair::activeFallbackKeyId(130), 150); // expired: the most recent
    QCOMPARE(KorvoKeyPair::activeFallbackKeyId(151), 150); // not a fallback

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    KorvoKeyPair::expireFallbackKeyPairsBefore(150);
    QVERIFY(expiryOf(100) >= before + 3600);
    QVERIFY(expiryOf(120) >= before + 3600);
    QCOMPARE(expiryOf(130), 777);
    QCOMPARE(expiryOf(150), 0);
    QCOMPARE(expiryOf(151), 0);
}

void tst_KorvoKeyPair::verifySinceLastFallbackUpload_data()
{
    QTest::addColumn<qint32>("server");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("dumped");
    QTest::newRow("server names none") << 0 << 0 << false;
    QTest::newRow("in step") << 150 << 0 << false;
    QTest::newRow("server's key is older") << 120 << -1 << true;
    QTest::newRow("server's key is newer") << 160 << 1 << true;
}

void tst_KorvoKeyPair::verifySinceLastFallbackUpload()
{
    QFETCH(qint32, server);
    QFETCH(int, result);
    QFETCH(bool, dumped);
    insertRow(120, true, 500);
    insertRow(150, true);
    KorvoKeyPair::lastFallbackUploadTime = QDateTime::currentSecsSinceEpoch() - 3723;

    LogCapture log;
    QCOMPARE(KorvoKeyPair::verifySinceLastFallbackUpload(server), result);
    QVERIFY(log.contains("VERIFY SINCE LAST FALLBACK UPLOAD: 01:02:0"));
    QCOMPARE(log.contains("KEYPAIRS: Key-Id"), dumped);
    QCOMPARE(log.contains("SERVER FALLBACK KEY ID"), server != 0);
}

void tst_KorvoKeyPair::dumpsAndSettings()
{
    insertRow(1, false);
    insertRow(2, true, 86400 * 400);
    const QStringList lines = KorvoKeyPair::keyPairDumpText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("1\t\t\tNot Used"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("2\t(fallback)\t\t")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("1971")));

    LogCapture log;
    KorvoKeyPair::logKeyPairs(true, 10);
    QVERIFY(log.contains("KEYPAIRS:  2 entries in key database."));
    QCOMPARE(log.count("(fallback)"), 1);
    QVERIFY(!log.contains("Not Used"));

    KorvoKeyPair::setKeyExpirations(1, 2, 3);
    QVERIFY(log.contains("CONFIG KEY EXPIRATIONS:\n\tfallback       = 1s\n\tunused/skipped = 2s\n\tnormal         = 3s"));
    QCOMPARE(KorvoKeyPair::unusedKeyExpiration(), 2);
}

QTEST_GUILESS_MAIN(tst_KorvoKeyPair)
#include "tst_KorvoKeyPair.moc"
