#include "DatabaseQueriesSupport.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMigration.h"
#include "database/KorvoDBSchema.h"
#include "database/korvoDBEvent.h"

#include "ConvoPrivateProperties.pb.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

class CountingObserver : public korvoDBEvent
{
public:
    void dbEvent(bool started) override { (started ? starts : ends) += 1; }
    int starts = 0;
    int ends = 0;
};

QString fixture(const QString &name)
{
    return QStringLiteral(KORVO_QUERIES_TEST_DATA "/fixtures/") + name;
}

// "preferences/muteExpiration" of a stored notification record, "NULL"
// for none, "raw:<hex>" for bytes that do not parse.
QString notification(const QSqlDatabase &db, const QString &group)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT notificationData FROM Korvo_Convo WHERE vGroupID = ?"));
    query.addBindValue(group);
    if (!query.exec() || !query.next())
        return QStringLiteral("no row");
    if (query.isNull(0))
        return QStringLiteral("NULL");
    const QByteArray bytes = query.value(0).toByteArray();
    NotificationInfo info;
    if (!info.ParseFromArray(bytes.constData(), int(bytes.size())) || !info.has_preferences())
        return QStringLiteral("raw:") + QString::fromLatin1(bytes.toHex());
    return QStringLiteral("%1/%2").arg(info.preferences()).arg(info.muteexpiration());
}

} // namespace

class tst_KorvoDBMigration : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void migratesToFreshSchema_data();
    void migratesToFreshSchema();
    void rowsFollowTheSteps_data();
    void rowsFollowTheSteps();
    void failedStepKeepsVersionAndRows();
    void secondPassChangesNothing();
    void currentVersionIsLeftAlone();
    void integrationTablesAreCreatedOrCompleted();
    void openingMigratesThroughTheAdapter();

private:
    QSqlDatabase load(int version, const QString &name = QStringLiteral("old"));
    QSqlDatabase fresh(bool integrationClient);

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_connections;
};

void tst_KorvoDBMigration::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_KorvoDBMigration::cleanup()
{
    for (const QString &name : std::as_const(m_connections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
    KorvoDBAdapter::closeDB();
    m_dir.reset();
}

QSqlDatabase tst_KorvoDBMigration::load(int version, const QString &name)
{
    m_connections << name;
    QSqlDatabase db = openPlain(m_dir->filePath(name + QStringLiteral(".sqlite")), name);
    if (!runScript(db, fixture(QStringLiteral("schema-v%1.sql").arg(version)))
        || !runScript(db, fixture(QStringLiteral("rows-v%1.sql").arg(version))))
        return QSqlDatabase();
    return db;
}

QSqlDatabase tst_KorvoDBMigration::fresh(bool integrationClient)
{
    const QString name = QStringLiteral("fresh");
    m_connections << name;
    QSqlDatabase db = openPlain(m_dir->filePath(QStringLiteral("fresh.sqlite")), name);
    for (const QString &s : KorvoDBSchema::createTableStatements(integrationClient)
                                + KorvoDBSchema::createIndexStatements(integrationClient))
        QSqlQuery(db).exec(s);
    return db;
}

void tst_KorvoDBMigration::migratesToFreshSchema_data()
{
    QTest::addColumn<int>("version");
    for (int v : {0, 2, 12, 22, 24, 32})
        QTest::addRow("from %d", v) << v;
}

void tst_KorvoDBMigration::migratesToFreshSchema()
{
    QFETCH(int, version);
    QSqlDatabase db = load(version);
    QVERIFY(db.isOpen());
    CountingObserver observer;
    bool ok = false;
    QVERIFY(KorvoDBMigration::migrateDB(db, version, &observer, false, &ok));
    QVERIFY(ok);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), QStringLiteral("34"));
    QCOMPARE(describeSchema(db), describeSchema(fresh(false)));
    QCOMPARE(observer.starts, 0);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    QCOMPARE(column(db, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
}

void tst_KorvoDBMigration::rowsFollowTheSteps_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("v0: a named bot enables the bot in every account")
        << 0 << "SELECT _id, complianceBotEnabled, migrationDoneOnDeleteCascade FROM Korvo_Account"
        << QStringList{"1|1|1", "2|1|1"};
    QTest::newRow("v2: no named bot leaves it off everywhere")
        << 2 << "SELECT _id, complianceBotEnabled FROM Korvo_Account" << QStringList{"1|0", "2|0"};
    QTest::newRow("v0: thumbnail table dropped")
        << 0 << "SELECT count(*) FROM sqlite_master WHERE name = 'Korvo_Thumbnail'" << QStringList{"0"};
    QTest::newRow("v0: error rows survive their rebuilds")
        << 0 << "SELECT _id, msgRef, userRef, code FROM Korvo_Error" << QStringList{"1|1|u1|5"};
    QTest::newRow("v2: error rows kept")
        << 2 << "SELECT _id, msgRef, userRef, code FROM Korvo_Error" << QStringList{"1|1|u1|7"};
    QTest::newRow("v0: members keep their keys and gain the account")
        << 0 << "SELECT user, convo, hex(userSigningKey), account FROM Korvo_ConvoUser ORDER BY user"
        << QStringList{"1|1|01|1", "2|1||1"};
    QTest::newRow("v0: link tables keep their rows")
        << 0
        << "SELECT (SELECT count(*) FROM Korvo_RoomMaster) || (SELECT count(*) FROM Korvo_SyncMsgEvents)"
           " || (SELECT count(*) FROM Korvo_FileVault)"
        << QStringList{"111"};
    QTest::newRow("v0: conversations without an account get account 1")
        << 0 << "SELECT _id, account FROM Korvo_Convo ORDER BY _id" << QStringList{"1|1", "2|1"};
    QTest::newRow("v0: numeric-affinity text becomes text with the value it held")
        << 0 << "SELECT typeof(bodyText), bodyText, typeof(tMsgID), tMsgID FROM Korvo_Message"
        << QStringList{"text|7|text|t1"};
    QTest::newRow("v0: user text column retyped")
        << 0 << "SELECT typeof(locationShareAppID), locationShareAppID FROM Korvo_User WHERE _id = 1"
        << QStringList{"text|7"};
    QTest::newRow("v12: read-receipt setting kept as text")
        << 12 << "SELECT typeof(prevReadReceiptConfig), prevReadReceiptConfig FROM Korvo_Account"
        << QStringList{"text|123"};
    QTest::newRow("v12: added columns take their defaults")
        << 12
        << "SELECT retryCount, isUnreadError, isNetworkError, lastSendAttemptTimestamp, account, mention, rrReceived FROM Korvo_Message"
        << QStringList{"0|0|0|0|1|1|1"};
    QTest::newRow("v12: older columns keep their values")
        << 12 << "SELECT roomVersion, isMLS, isMLSSynced, rbacMask FROM Korvo_Convo" << QStringList{"2|0|0|0"};
    QTest::newRow("v22: mlsSynced untouched above 22")
        << 22 << "SELECT _id, isMLSSynced FROM Korvo_Convo ORDER BY _id"
        << QStringList{"1|1", "2|0", "3|0", "4|0"};
    QTest::newRow("v32: one user-account row per user of account 1")
        << 32
        << "SELECT user, account, isBlocked, isStarred, userCustomName, timeLastMsgRecv, profileRefreshTime"
           " FROM Korvo_UserAccount ORDER BY user"
        << QStringList{"1|1|1|0|one|111|7", "2|1|0|1|NULL|222|0"};
    QTest::newRow("v32: per-account columns default to account 1")
        << 32
        << "SELECT (SELECT account FROM Korvo_ConvoUser) || (SELECT account FROM Korvo_RoomMaster)"
           " || (SELECT account FROM Korvo_Message) || (SELECT account FROM Korvo_SyncMsgEvents)"
           " || (SELECT account FROM Korvo_Convo)"
        << QStringList{"11111"};
    const QString muted = QStringLiteral("08011" "0FFFFFFFFFFFFFFFFFF01");
    QTest::newRow("v22: muted conversations with a group id get a record")
        << 22 << "SELECT _id, hex(notificationData) FROM Korvo_Convo ORDER BY _id"
        << QStringList{"1|" + muted, "2|", "3|", "4|" + muted};
    QTest::newRow("v24: records follow the flags unless synchronised, unparsable or empty")
        << 24 << "SELECT vGroupID, hex(notificationData) FROM Korvo_Convo ORDER BY _id"
        << QStringList{"a|0809", "b|08001000", "c|FF", "d|" + muted, "e|1000"};
    QTest::newRow("v32: account type defaults to 1")
        << 32 << "SELECT _id, accountType, serverId FROM Korvo_Account ORDER BY _id"
        << QStringList{"1|1|NULL", "2|1|NULL"};
}

void tst_KorvoDBMigration::rowsFollowTheSteps()
{
    QFETCH(int, version);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QSqlDatabase db = load(version);
    bool ok = false;
    KorvoDBMigration::migrateDB(db, version, nullptr, false, &ok);
    QVERIFY(ok);
    QCOMPARE(column(db, query), expected);
}

void tst_KorvoDBMigration::secondPassChangesNothing()
{
    // Also covers the notification conversions: they must write the same
    // records again.
    for (int version : {0, 22, 24}) {
        QSqlDatabase db = load(version, QStringLiteral("twice%1").arg(version));
        bool ok = false;
        KorvoDBMigration::migrateDB(db, version, nullptr, false, &ok);
        QVERIFY(ok);
        const QStringList schema = describeSchema(db);
        const QStringList rows = dumpRows(db);
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        KorvoDBMigration::migrateDB(db, version, nullptr, false, &ok);
        QVERIFY(ok);
        QCOMPARE(describeSchema(db), schema);
        QCOMPARE(dumpRows(db), rows);
    }
}

void tst_KorvoDBMigration::failedStepKeepsVersionAndRows()
{
    QSqlDatabase db = load(24);
    // Something already holds the name of the table the step to 26 creates.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE VIEW Korvo_MlsChatMigration AS SELECT 1 AS x")));
    const QStringList schema = describeSchema(db);
    const QStringList rows = dumpRows(db);
    bool ok = true;
    QVERIFY(KorvoDBMigration::migrateDB(db, 24, nullptr, false, &ok));
    QVERIFY(!ok);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), QStringLiteral("24"));
    QCOMPARE(describeSchema(db), schema);
    QCOMPARE(dumpRows(db), rows); // the step to 25 ran before and is undone too
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
}

void tst_KorvoDBMigration::currentVersionIsLeftAlone()
{
    QSqlDatabase db = fresh(false);
    const QStringList rows = dumpRows(db);
    CountingObserver observer;
    QVERIFY(!KorvoDBMigration::migrateDB(db, 34, &observer));
    QVERIFY(!KorvoDBMigration::migrateDB(db, 40, &observer));
    QCOMPARE(observer.starts + observer.ends, 0);
    QCOMPARE(dumpRows(db), rows);
}

void tst_KorvoDBMigration::integrationTablesAreCreatedOrCompleted()
{
    QSqlDatabase db = load(0);
    // An older status table without its later columns.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TABLE KorvoIO_MessageStatus (id int primary key, message_custom_id text NOT NULL, "
        "user text NOT NULL, status integer, status_message text)")));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral(
        "INSERT INTO KorvoIO_MessageStatus (id, message_custom_id, user, status) VALUES (1, 'c', 'u', 6)")));
    CountingObserver observer;
    bool ok = false;
    QVERIFY(KorvoDBMigration::migrateDB(db, 0, &observer, true, &ok));
    QVERIFY(ok);
    // An older status table gains its columns at its end, in the order and
    // with the defaults they were added with over time; it has the fresh
    // table's columns, and everything else is the fresh schema.
    const auto split = [](const QStringList &lines, QStringList *status) {
        QStringList rest;
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("KorvoIO_MessageStatus column ")))
                *status << line.section(QLatin1Char('|'), 1, 2);
            else
                rest << line;
        }
        status->sort();
        return rest;
    };
    QStringList migratedStatus, freshStatus;
    QCOMPARE(split(describeSchema(db), &migratedStatus), split(describeSchema(fresh(true)), &freshStatus));
    QCOMPARE(migratedStatus, freshStatus);
    QCOMPARE(observer.starts, 2); // key-value table, then the queue
    QCOMPARE(column(db, QStringLiteral("SELECT id, status, sent_datetime, meta FROM KorvoIO_MessageStatus")),
             QStringList{"1|6|0|NULL"});
}

void tst_KorvoDBMigration::openingMigratesThroughTheAdapter()
{
    {
        QSqlDatabase db = openPlain(m_dir->filePath(QStringLiteral("korvo_db.sqlite")), QStringLiteral("seed"));
        QVERIFY(runScript(db, fixture(QStringLiteral("schema-v22.sql"))));
        QVERIFY(runScript(db, fixture(QStringLiteral("rows-v22.sql"))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    KorvoDBAdapter::setEncrypted(false);
    KorvoDBAdapter::OpenSteps steps;
    KorvoDBMigration::addOpenSteps(steps, false, false);
    KorvoDBAdapter::setOpenSteps(steps);
    LogCapture log;
    CountingObserver observer;
    bool lockFailed = false;
    // Unkeyed file: the key only has to be present.
    QVERIFY(KorvoDBAdapter::initializeDB(QStringLiteral("unused"), &lockFailed, &observer, nullptr));
    const QSqlDatabase db = KorvoDBAdapter::getConnection();
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA user_version")), QStringLiteral("34"));
    QCOMPARE(observer.ends, 1);
    // The orphan check ran before, the storage report after the migration.
    const QStringList lines = log.lines();
    const auto at = [&](const QString &text) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(text))
                return i;
        }
        return qsizetype(-1);
    };
    QVERIFY(at(QStringLiteral("FOREIGN KEY CHECK: Total Orphans Found = 0")) >= 0);
    QVERIFY(at(QStringLiteral("FOREIGN KEY CHECK")) < at(QStringLiteral("Migrating DB from 22 to 34")));
    QVERIFY(at(QStringLiteral("Migrating DB")) < at(QStringLiteral("DB_STATS: === Database Storage Report")));
    // Muted conversations with a group id carry a muted-without-end record.
    QCOMPARE(notification(db, QStringLiteral("g1")), QStringLiteral("1/-1"));
    QCOMPARE(notification(db, QStringLiteral("g4")), QStringLiteral("1/-1"));
    QCOMPARE(notification(db, QStringLiteral("g3")), QStringLiteral("NULL"));
    QCOMPARE(column(db, QStringLiteral("SELECT notificationData IS NULL FROM Korvo_Convo WHERE _id = 2")),
             QStringList{"1"});
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setEncrypted(true);
}

QTEST_GUILESS_MAIN(tst_KorvoDBMigration)
#include "tst_KorvoDBMigration.moc"
