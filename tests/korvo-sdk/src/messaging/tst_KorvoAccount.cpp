#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"

#include "messaging/KorvoAccount.h"
#include "process/KorvoStartValues.h"

#include <QImage>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using KorvoCore::KorvoAccount;

class tst_KorvoAccount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstInsertIsRowOneAndCleanSaveWritesNothing();
    void everyColumnRoundTrips();
    void networkImageIsNullOrJpeg();
    void storedBooleanTwoReadsFalse_data();
    void storedBooleanTwoReadsFalse();
    void saveKeepsTheSequenceColumns();
    void tableValidation_data();
    void tableValidation();
    void failedInsertTakesNoRow();
    void lastServerMsnGuard_data();
    void lastServerMsnGuard();
    void nextClientCountersOnlyRise();
    void sequenceNumbersRiseFromManyThreads();
    void needsBackupInRuntimeModeTwo();
    void complianceParameters();

private:
    std::unique_ptr<MessagingTestDatabase> m_db;
};

namespace {

std::unique_ptr<KorvoAccount> newAccount()
{
    return std::make_unique<KorvoAccount>("alice", "app-1", "refresh", "roots", "epk", 42,
                                          "signing", 1);
}

QVariant column(const char *name)
{
    return MessagingTestDatabase::scalar(
        QStringLiteral("SELECT %1 FROM Korvo_Account WHERE _id = 1").arg(QLatin1String(name)));
}

} // namespace

void tst_KorvoAccount::init()
{
    KorvoStartValues::setRuntimeMode(0);
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
}

void tst_KorvoAccount::cleanup()
{
    m_db.reset();
}

void tst_KorvoAccount::firstInsertIsRowOneAndCleanSaveWritesNothing()
{
    auto account = newAccount();
    QVERIFY(account->dirty);
    QVERIFY(account->ePrivateKeyMig);
    QVERIFY(account->isNewUser);
    QVERIFY(account->save());
    QCOMPARE(account->id, 1);
    QVERIFY(!account->dirty);

    QVERIFY(!account->save()); // stored and clean

    account->gcmID = QStringLiteral("gcm");
    account->dirty = true;
    QVERIFY(account->save());
    QCOMPARE(MessagingTestDatabase::scalar("SELECT COUNT(*) FROM Korvo_Account").toInt(), 1);
    QCOMPARE(column("gcmID").toString(), QStringLiteral("gcm"));
}

void tst_KorvoAccount::everyColumnRoundTrips()
{
    auto a = newAccount();
    a->wsSeed = "seed";
    a->defaultTTL = "ttl";
    a->sessionTimeout = "sealed-timeout";
    a->highE = 7000000000LL;
    a->gcmID = "gcm";
    a->ssoAccessToken = "access";
    a->ssoRefreshToken = "refresh-token";
    a->mlsClientIdentity = "mci";
    a->mlsClientSKey = "mcs";
    a->mlsUserSKey = "mus";
    a->mlsBackupKey = "mbk";
    a->mlsDbKey = "mdk";
    a->accountType = 5;
    a->serverUrl = "https://server.example";
    a->serverId = "server-1";
    a->mlsIdentity = "mid";
    a->mlsSecretKey = "msk";
    a->edgeLocalConfig = "edge";
    a->envJson = R"({"a":1})";
    a->complianceBotName = "bot";
    a->complianceBotUname = "botu";
    a->complianceBotKey = "botk";
    a->complianceBotEnabled = true;
    a->afEnable = false;
    a->afSpeed = 9;
    a->isNewUser = false;
    a->connectPopup = true;
    a->wasSynced = true;
    a->vibrateEnabled = false;
    a->migrationDoneV3 = false;
    a->bVersion = -7;
    a->lastScanTime = -3;
    a->bootTime = 123456789012LL;
    a->lastEnterpriseDirectoryUpdate = 2000000000;
    a->networkId = "net";
    a->networkName = QStringLiteral("Nétwork ✓");
    a->networkAdminEmail = QStringLiteral("admin@ex.ample");
    a->networkVersion = 12;
    a->prevReadReceiptConfig = "rr";
    a->consentPopupUpdatedAt = 99;
    a->storedConsentPopupConfig = QJsonObject{{"title", "T"}};
    QVERIFY(a->save());
    a->setNeedsBackup(true);
    QVERIFY(MessagingTestDatabase::exec("UPDATE Korvo_Account SET lastLogoutTime = 31"));

    KorvoAccount b(1, nullptr);
    QVERIFY(!b.dirty);
    QCOMPARE(b.id, 1);
    QCOMPARE(b.userName, a->userName);
    QCOMPARE(b.appID, a->appID);
    QCOMPARE(b.wsSeed, a->wsSeed);
    QCOMPARE(b.refreshKey, a->refreshKey);
    QCOMPARE(b.rootKeys, a->rootKeys);
    QCOMPARE(b.ePrivateKey, a->ePrivateKey);
    QCOMPARE(b.ePrivateKeyMig, true);
    QCOMPARE(b.defaultTTL, a->defaultTTL);
    QCOMPARE(b.sessionTimeout, a->sessionTimeout);
    QCOMPARE(b.highE, a->highE);
    QCOMPARE(b.lastAPID, qint64(42));
    QCOMPARE(b.gcmID, a->gcmID);
    QCOMPARE(b.userSigningKey, a->userSigningKey);
    QCOMPARE(b.ssoAccessToken, a->ssoAccessToken);
    QCOMPARE(b.ssoRefreshToken, a->ssoRefreshToken);
    QCOMPARE(b.mlsClientIdentity, a->mlsClientIdentity);
    QCOMPARE(b.mlsClientSKey, a->mlsClientSKey);
    QCOMPARE(b.mlsUserSKey, a->mlsUserSKey);
    QCOMPARE(b.mlsBackupKey, a->mlsBackupKey);
    QCOMPARE(b.mlsDbKey, a->mlsDbKey);
    QCOMPARE(b.accountType, 5);
    QCOMPARE(b.serverUrl, a->serverUrl);
    QCOMPARE(b.serverId, a->serverId);
    QCOMPARE(b.mlsIdentity, a->mlsIdentity);
    QCOMPARE(b.mlsSecretKey, a->mlsSecretKey);
    QCOMPARE(b.edgeLocalConfig, a->edgeLocalConfig);
    QCOMPARE(b.envJson, a->envJson);
    QCOMPARE(b.complianceBotName, a->complianceBotName);
    QCOMPARE(b.complianceBotUname, a->complianceBotUname);
    QCOMPARE(b.complianceBotKey, a->complianceBotKey);
    QCOMPARE(b.complianceBotEnabled, true);
    QCOMPARE(b.afEnable, false);
    QCOMPARE(b.afSpeed, 9);
    QCOMPARE(b.needsBackup(), true);
    QCOMPARE(b.isNewUser, false);
    QCOMPARE(b.connectPopup, true);
    QCOMPARE(b.wasSynced, true);
    QCOMPARE(b.vibrateEnabled, false);
    QCOMPARE(b.migrationDoneV3, false);
    QCOMPARE(b.bVersion, -7);
    QCOMPARE(b.lastLogoutTime, 31);
    QCOMPARE(b.lastScanTime, -3);
    QCOMPARE(b.bootTime, a->bootTime);
    QCOMPARE(b.lastEnterpriseDirectoryUpdate, 2000000000);
    QCOMPARE(b.networkId, a->networkId);
    QCOMPARE(b.networkName, a->networkName);
    QCOMPARE(b.networkAdminEmail, a->networkAdminEmail);
    QCOMPARE(b.networkVersion, 12);
    QCOMPARE(b.prevReadReceiptConfig, a->prevReadReceiptConfig);
    QCOMPARE(b.consentPopupUpdatedAt, qint64(99));
    QCOMPARE(b.storedConsentPopupConfig, a->storedConsentPopupConfig);
    QVERIFY(b.networkImage() == nullptr);

    // Encodings on disk: booleans as 1/0, 32-bit values sign-extended, the
    // consent banner as compact JSON, verifyInfo always NULL.
    QCOMPARE(column("afEnable").toLongLong(), 0LL);
    QCOMPARE(column("complianceBotEnabled").toLongLong(), 1LL);
    QCOMPARE(column("bVersion").toLongLong(), -7LL);
    QCOMPARE(column("storedConsentPopupConfig").toString(), QStringLiteral(R"({"title":"T"})"));
    QVERIFY(MessagingTestDatabase::exec("UPDATE Korvo_Account SET verifyInfo = x'01'"));
    a->dirty = true;
    QVERIFY(a->save());
    QVERIFY(column("verifyInfo").isNull());
    a->storedConsentPopupConfig = {};
    a->dirty = true;
    QVERIFY(a->save());
    QVERIFY(column("storedConsentPopupConfig").isNull());
}

void tst_KorvoAccount::networkImageIsNullOrJpeg()
{
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(column("networkImage").isNull());

    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    a->setNetworkImage(std::make_unique<QImage>(image));
    QVERIFY(a->save());
    QVERIFY(column("networkImage").toByteArray().startsWith("\xff\xd8")); // JPEG start marker

    KorvoAccount b(1, nullptr);
    QVERIFY(b.networkImage() != nullptr);
    QCOMPARE(b.networkImage()->size(), QSize(16, 8));
    const QColor pixel = b.networkImage()->pixelColor(4, 4);
    QVERIFY(qAbs(pixel.red() - 200) < 10 && pixel.green() < 45);
}

void tst_KorvoAccount::storedBooleanTwoReadsFalse_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"afEnable", "isNewUser", "vibrateEnabled", "migrationDoneV3",
                             "ePrivateKeyMig", "complianceBotEnabled", "connectPopup"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_KorvoAccount::storedBooleanTwoReadsFalse()
{
    QFETCH(QString, name);
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Account SET %1 = 2").arg(name)));
    KorvoAccount b(1, nullptr);
    const QMap<QString, bool> read{{"afEnable", b.afEnable},
                                   {"isNewUser", b.isNewUser},
                                   {"vibrateEnabled", b.vibrateEnabled},
                                   {"migrationDoneV3", b.migrationDoneV3},
                                   {"ePrivateKeyMig", b.ePrivateKeyMig},
                                   {"complianceBotEnabled", b.complianceBotEnabled},
                                   {"connectPopup", b.connectPopup}};
    QCOMPARE(read.value(name, true), false);
}

void tst_KorvoAccount::saveKeepsTheSequenceColumns()
{
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(MessagingTestDatabase::exec(
        "UPDATE Korvo_Account SET lastMsgId = 77, nextClientMSN = 5, nextExpectedClientMSN = 4"));
    a->gcmID = "changed";
    a->dirty = true;
    QVERIFY(a->save());
    QCOMPARE(column("lastMsgId").toLongLong(), 77LL);
    QCOMPARE(column("nextClientMSN").toLongLong(), 5LL);
    QCOMPARE(column("nextExpectedClientMSN").toLongLong(), 4LL);
}

void tst_KorvoAccount::tableValidation_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("status");
    QTest::newRow("no row") << QStringList{} << -201;
    QTest::newRow("row 1") << QStringList{"1"} << 1;
    QTest::newRow("row 2 only") << QStringList{"2"} << -201;
    QTest::newRow("two rows") << QStringList{"1", "2"} << -201;
}

void tst_KorvoAccount::tableValidation()
{
    QFETCH(QStringList, ids);
    QFETCH(int, status);
    for (const QString &id : ids)
        QVERIFY(MessagingTestDatabase::exec(
            QStringLiteral("INSERT INTO Korvo_Account (_id, gcmID) VALUES (%1, 'stored')").arg(id)));
    int result = 0;
    KorvoAccount::validateAccountTable(result);
    QCOMPARE(result, status);

    if (ids.size() != 1) {
        LogCapture log;
        KorvoAccount loaded(-1, nullptr);
        QVERIFY(log.contains(QStringLiteral("multiple account records detected")));
        QVERIFY(loaded.gcmID.isEmpty()); // initial values kept
        QCOMPARE(loaded.bVersion, -1);
    }
}

// A failed insert must not keep the _id it took: a later save would update
// whichever row holds it by then.
void tst_KorvoAccount::failedInsertTakesNoRow()
{
    QVERIFY(MessagingTestDatabase::exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Korvo_Account WHEN NEW.gcmID = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    auto first = newAccount();
    first->gcmID = "refused";
    first->serverId = "server-a";
    {
        LogCapture log;
        QVERIFY(!first->save());
        QVERIFY(log.contains(QStringLiteral("ACCOUNT SAVE: Failed, NOT inserted id=")));
    }
    QCOMPARE(first->id, -1);
    QVERIFY(first->dirty);

    auto second = newAccount();
    second->gcmID = "second";
    second->serverId = "server-b";
    QVERIFY(second->save());
    QCOMPARE(second->id, 1);

    first->gcmID = "first";
    QVERIFY(first->save());
    QCOMPARE(first->id, 2);
    QCOMPARE(MessagingTestDatabase::scalar("SELECT gcmID FROM Korvo_Account WHERE _id = 1").toString(),
             QStringLiteral("second"));
    QCOMPARE(MessagingTestDatabase::scalar("SELECT gcmID FROM Korvo_Account WHERE _id = 2").toString(),
             QStringLiteral("first"));
}

void tst_KorvoAccount::lastServerMsnGuard_data()
{
    QTest::addColumn<int>("accountId");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("msn");
    QTest::addColumn<bool>("result");
    QTest::addColumn<qint64>("fieldAfter");
    QTest::addColumn<qint64>("storedAfter");
    QTest::addColumn<QString>("logged");
    QTest::newRow("zero") << 1 << qint64(5) << qint64(0) << false << qint64(5) << qint64(5)
                          << "Prevented attempt to set the lastServerMSN to 0";
    QTest::newRow("lower") << 1 << qint64(5) << qint64(4) << false << qint64(5) << qint64(5)
                           << "Prevented attempt to lower the lastServerMSN from";
    QTest::newRow("equal") << 1 << qint64(5) << qint64(5) << true << qint64(5) << qint64(5)
                           << "POSSIBLE DUPLICATE GUARD";
    QTest::newRow("higher") << 1 << qint64(5) << qint64(6) << true << qint64(6) << qint64(6) << "";
    QTest::newRow("jump just below threshold") << 1 << qint64(1) << qint64(200000000) << true
                                               << qint64(200000000) << qint64(200000000) << "";
    QTest::newRow("jump at threshold") << 1 << qint64(1) << qint64(200000001) << true
                                       << qint64(200000001) << qint64(200000001)
                                       << "MSN exceeds threshold differential";
    QTest::newRow("account not row 1") << 2 << qint64(5) << qint64(7) << false << qint64(7)
                                       << qint64(5) << "SET LAST SERVER MSN ERROR: Account is invalid.";
}

void tst_KorvoAccount::lastServerMsnGuard()
{
    QFETCH(int, accountId);
    QFETCH(qint64, current);
    QFETCH(qint64, msn);
    QFETCH(bool, result);
    QFETCH(qint64, fieldAfter);
    QFETCH(qint64, storedAfter);
    QFETCH(QString, logged);

    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("UPDATE Korvo_Account SET lastMsgId = %1").arg(current)));
    a->lastServerMSN = current;
    a->id = accountId;

    LogCapture log;
    QCOMPARE(a->setLastServerMSN(msn, false), result);
    QCOMPARE(a->lastServerMSN, fieldAfter);
    QCOMPARE(column("lastMsgId").toLongLong(), storedAfter);
    if (logged.isEmpty())
        QVERIFY(log.lines(QtCriticalMsg).isEmpty());
    else
        QVERIFY(log.contains(logged));
}

void tst_KorvoAccount::nextClientCountersOnlyRise()
{
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(a->setNextClientMSN(10));
    QVERIFY(!a->setNextClientMSN(10));
    QVERIFY(!a->setNextClientMSN(9));
    QCOMPARE(column("nextClientMSN").toLongLong(), 10LL);
    QVERIFY(a->setNextExpectedClientMSN(3));
    QVERIFY(!a->setNextExpectedClientMSN(2));
    QCOMPARE(column("nextExpectedClientMSN").toLongLong(), 3LL);

    a->id = 2; // not the account row: the field moves, the row does not
    QVERIFY(!a->setNextClientMSN(11));
    QCOMPARE(a->nextClientMSN, qint64(11));
    QCOMPARE(column("nextClientMSN").toLongLong(), 10LL);
}

// Message threads raise the numbers while the switchboard reads them: a raise
// checked against an old value must not store a lower number over a higher
// one, in memory or in the row, and a reader never sees a number go back.
void tst_KorvoAccount::sequenceNumbersRiseFromManyThreads()
{
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(a->setLastServerMSN(1, true));
    constexpr int kWriters = 4;
    constexpr int kRaises = 150;
    std::atomic<bool> stop{false};
    std::atomic<bool> wentBack{false};
    std::thread reader([&] {
        qint64 last[3] = {0, 0, 0};
        while (!stop.load()) {
            const qint64 now[3] = {a->lastServerMSN, a->nextClientMSN, a->nextExpectedClientMSN};
            for (int i = 0; i < 3; ++i) {
                if (now[i] < last[i])
                    wentBack = true;
                last[i] = now[i];
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&a, w] {
            // Writer w raises to w + 1, w + 1 + kWriters, ...: the threads' values interleave.
            for (int i = 0; i < kRaises; ++i) {
                const qint64 msn = 1 + w + qint64(i) * kWriters;
                a->setLastServerMSN(msn, false);
                a->setNextClientMSN(msn);
                a->setNextExpectedClientMSN(msn);
            }
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    stop = true;
    reader.join();

    const qint64 highest = kWriters * kRaises;
    QVERIFY(!wentBack);
    QCOMPARE(a->lastServerMSN.load(), highest);
    QCOMPARE(a->nextClientMSN.load(), highest);
    QCOMPARE(a->nextExpectedClientMSN.load(), highest);
    QCOMPARE(column("lastMsgId").toLongLong(), highest);
    QCOMPARE(column("nextClientMSN").toLongLong(), highest);
    QCOMPARE(column("nextExpectedClientMSN").toLongLong(), highest);
}

void tst_KorvoAccount::needsBackupInRuntimeModeTwo()
{
    auto a = newAccount();
    QVERIFY(a->save());
    KorvoStartValues::setRuntimeMode(2);
    a->setNeedsBackup(true);
    QVERIFY(!a->needsBackup());
    QVERIFY(!a->dirty);
    QCOMPARE(column("needsBackup").toInt(), 0);
    KorvoStartValues::setRuntimeMode(0);
    a->setNeedsBackup(true);
    QVERIFY(a->needsBackup());
    QCOMPARE(column("needsBackup").toInt(), 1);

    QVERIFY(MessagingTestDatabase::exec("UPDATE Korvo_Account SET networkAdminEmail = 'outside'"));
    a->setNetworkAdminEmail(a->networkAdminEmail); // unchanged: no save
    QCOMPARE(column("networkAdminEmail").toString(), QStringLiteral("outside"));
}

void tst_KorvoAccount::complianceParameters()
{
    auto a = newAccount();
    QVERIFY(a->save());
    QVERIFY(!a->setComplianceParameters("bot", "", "key"));
    QVERIFY(!a->complianceBotEnabled);

    QVERIFY(a->setComplianceParameters("bot", "botu", "key"));
    QCOMPARE(column("complianceBotName").toByteArray(), QByteArray("bot"));
    QCOMPARE(column("complianceBotEnabled").toInt(), 1);

    a->complianceBotEnabled = false; // same values again: enabled, but no save
    QVERIFY(!a->setComplianceParameters("bot", "botu", "key"));
    QVERIFY(a->complianceBotEnabled);
    QVERIFY(!a->dirty);

    a->disableDataRetention();
    QCOMPARE(column("complianceBotEnabled").toInt(), 0);
    QCOMPARE(column("complianceBotKey").toByteArray(), QByteArray("key"));

    a->clearDataRetentionParameters();
    QVERIFY(column("complianceBotName").toByteArray().isEmpty());
    QVERIFY(a->complianceBotKey.isEmpty());
}

QTEST_MAIN(tst_KorvoAccount)
#include "tst_KorvoAccount.moc"
