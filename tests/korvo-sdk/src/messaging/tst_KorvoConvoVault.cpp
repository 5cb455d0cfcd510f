// The file vault row of rooms and groups and the MLS migration routes, with
// the route clock given by the test.
#include "ConvoTestSupport.h"

#include "support/LogCapture.h"

#include <QTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoUser;

class tst_KorvoConvoVault : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void vaultRowFollowsSaves();
    void failingVaultInsertKeepsOldRow();
    void directConvoHasNoVaultRow();
    void routeNeedsDestinationInMemory();
    void routePurge_data();
    void routePurge();
    void loadDropsRoutesToMissingConvos();

private:
    KorvoConvo *make(const QString &vGroupID, bool mls = false);
    std::unique_ptr<ConvoTestFixture> m_fx;
};

namespace {

QVariant scalar(const QString &statement)
{
    return MessagingTestDatabase::scalar(statement);
}

bool exec(const QString &statement)
{
    return MessagingTestDatabase::exec(statement);
}

int vaultRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_FileVault")).toInt();
}

int routeRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_MlsChatMigration")).toInt();
}

} // namespace

void tst_KorvoConvoVault::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    KorvoConvo::clearMlsMigrationRoutes();
}

void tst_KorvoConvoVault::cleanup()
{
    KorvoConvo::clearMlsMigrationRoutes();
    m_fx.reset();
}

KorvoConvo *tst_KorvoConvoVault::make(const QString &vGroupID, bool mls)
{
    return new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("t"), {}, 3600, 0, false, mls, true);
}

void tst_KorvoConvoVault::vaultRowFollowsSaves()
{
    KorvoConvo *room = make(QStringLiteral("S1"));
    QCOMPARE(vaultRows(), 0);
    room->fileVault = {QStringLiteral("guid-1"), QStringLiteral("ignored"), QByteArray("k1"), QStringLiteral("h1"),
                       QByteArray("data"), 42};
    room->fileVaultDirty = true;
    QVERIFY(room->save());
    QVERIFY(!room->fileVaultDirty);
    room->fileVault.guid = QStringLiteral("guid-2");
    room->fileVaultDirty = true;
    QVERIFY(room->save());
    QCOMPARE(vaultRows(), 1); // rewritten whole, never doubled
    QVERIFY(scalar(QStringLiteral("SELECT domain FROM Korvo_FileVault")).isNull());

    std::unique_ptr<KorvoConvo> loaded = m_fx->load(QStringLiteral("S1"));
    QCOMPARE(loaded->fileVault.guid, QStringLiteral("guid-2"));
    QCOMPARE(loaded->fileVault.key, QByteArray("k1"));
    QCOMPARE(loaded->fileVault.fileHash, QStringLiteral("h1"));
    QVERIFY(loaded->fileVault.fileData.isEmpty()); // not read back with the row

    KorvoConvo::deleteConvo(room, 2, true);
    QCOMPARE(vaultRows(), 0);
    QVERIFY(room->fileVault.guid.isEmpty());
    delete room;
}

void tst_KorvoConvoVault::failingVaultInsertKeepsOldRow()
{
    KorvoConvo *group = make(QStringLiteral("G1"));
    group->fileVault.guid = QStringLiteral("old");
    group->fileVaultDirty = true;
    QVERIFY(group->save());
    QVERIFY(exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Korvo_FileVault BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    group->fileVault.guid = QStringLiteral("new");
    group->fileVaultDirty = true;
    QVERIFY(group->save()); // the conversation row itself is written
    QVERIFY(group->fileVaultDirty);
    QCOMPARE(scalar(QStringLiteral("SELECT guid FROM Korvo_FileVault")).toString(), "old");
    QVERIFY(exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(group->save());
    QVERIFY(!group->fileVaultDirty);
    QCOMPARE(scalar(QStringLiteral("SELECT guid FROM Korvo_FileVault")).toString(), "new");
    QCOMPARE(vaultRows(), 1);
}

void tst_KorvoConvoVault::directConvoHasNoVaultRow()
{
    KorvoConvo *direct = make(QStringLiteral("d1"));
    direct->fileVault.guid = QStringLiteral("g");
    direct->fileVaultDirty = true;
    QVERIFY(direct->save());
    QVERIFY(!direct->fileVaultDirty);
    QCOMPARE(vaultRows(), 0);
}

void tst_KorvoConvoVault::routeNeedsDestinationInMemory()
{
    LogCapture log;
    KorvoConvo::addMlsMigrationRoute(QStringLiteral("old"), QStringLiteral("missing"), 1000);
    QCOMPARE(routeRows(), 0);
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("old")), nullptr);
    QVERIFY(log.contains(QStringLiteral("MLS SERVICE MIGRATION: MLS chat not found for added migration, "
                                        "{ src : old, dest : missing }")));

    KorvoConvo *target = make(QStringLiteral("Gnew"), true);
    KorvoConvo::addMlsMigrationRoute(QStringLiteral("old"), QStringLiteral("new"), 1000);
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("old")), target);
    QCOMPARE(routeRows(), 1);
    KorvoConvo::removeMlsMigrationTo(QStringLiteral("new"));
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("old")), nullptr);
    QCOMPARE(routeRows(), 0);
}

void tst_KorvoConvoVault::routePurge_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<int>("left");
    QTest::newRow("119 s old stays") << qint64(119) << 1;
    QTest::newRow("120 s old goes") << qint64(120) << 0;
    QTest::newRow("121 s old goes") << qint64(121) << 0;
}

void tst_KorvoConvoVault::routePurge()
{
    QFETCH(qint64, age);
    KorvoConvo *target = make(QStringLiteral("Gnew"), true);
    const qint64 added = 1700000000;
    KorvoConvo::addMlsMigrationRoute(QStringLiteral("old"), QStringLiteral("new"), added);
    QTEST(1 - KorvoConvo::purgeMlsMigrationRoutes(added + age), "left");
    QTEST(routeRows(), "left");
    // The table in memory keeps the route until it is removed there.
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("old")), target);
}

void tst_KorvoConvoVault::loadDropsRoutesToMissingConvos()
{
    KorvoConvo *kept = make(QStringLiteral("Gkept"), true);
    QVERIFY(exec(QStringLiteral("INSERT INTO Korvo_MlsChatMigration (chatIdOrig, chatIdNew, migrateTime) VALUES "
                                "('a', 'kept', 1), ('b', 'gone', 1), ('c', 'gone', 1)")));
    LogCapture log;
    KorvoConvo::loadMlsMigrations();
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("a")), kept);
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("b")), nullptr);
    QCOMPARE(routeRows(), 1);
    QVERIFY(log.contains(QStringLiteral("MLS SERVICE MIGRATION: MLS chat not found for loaded migration, ")));
    // Destroying the destination takes its routes out of the table.
    delete KorvoConvo::removeFromConvoList(QStringLiteral("Gkept"));
    QCOMPARE(KorvoConvo::migrationTargetFor(QStringLiteral("a")), nullptr);
}

QTEST_GUILESS_MAIN(tst_KorvoConvoVault)
#include "tst_KorvoConvoVault.moc"
