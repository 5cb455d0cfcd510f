#include "DatabaseTestSupport.h"

#include "database/KorvoDBAdapter.h"
#include "database/QSQLCipherDriver.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Damage of every kind to a keyed database of 5 000 messages with 2 KB
// bodies: each is reported as what it is (a damaged file through the
// corruption reporter, or a wrong key), no connection stays unusable, and a
// failed opening changes nothing on disk.
class tst_KorvoDBDamage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void damageIsReportedAsWhatItIs_data();
    void damageIsReportedAsWhatItIs();
    void pageFailureMidSessionReopensTheConnection();

private:
    QString dbPath() const { return m_dir->filePath(QStringLiteral("korvo_db.sqlite")); }
    bool open(const QString &key);
    QByteArray fileBytes() const;

    std::unique_ptr<QTemporaryDir> m_fixtureDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_fixture;
    QHash<QString, int> m_pages; // a page of each kind in the fixture
    QList<QSqlError> m_corruptions;
};

namespace {

constexpr int kMessages = 5000;
constexpr int kPageSize = 1024;

QString body(int i)
{
    return QString(2048, QChar(u'a' + i % 26));
}

// A page of the given kind, from the engine's own page statistics; the one in
// the middle of its kind, so that it is no root.
int pageOf(const QSqlDatabase &db, const QString &name, const QString &type)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno"));
    query.addBindValue(name);
    query.addBindValue(type);
    QList<int> pages;
    if (query.exec()) {
        while (query.next())
            pages << query.value(0).toInt();
    }
    return pages.isEmpty() ? -1 : pages.at(pages.size() / 2);
}

} // namespace

void tst_KorvoDBDamage::initTestCase()
{
    m_fixtureDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_fixtureDir->isValid());
    KorvoDBAdapter::setDataDirectory(m_fixtureDir->path());
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setCorruptionReporter({});
    bool lockFailed = false;
    QVERIFY(KorvoDBAdapter::initializeDB(kTestKey, &lockFailed, nullptr, nullptr));
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    QVERIFY(db.transaction());
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    QVERIFY(QSqlQuery(db).exec(
        QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g', 1)")));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Korvo_Message (_id, convo, vGroupID, msgID, class, timestamp, "
                                  "usec, type, isRead, bodyText) VALUES (?, 1, 'g', ?, 1, ?, 0, '1000', 1, ?)"));
    for (int i = 1; i <= kMessages; ++i) {
        insert.addBindValue(i);
        insert.addBindValue(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        insert.addBindValue(1700000000 + i);
        insert.addBindValue(body(i));
        QVERIFY(insert.exec());
    }
    QVERIFY(db.commit());
    m_pages[QStringLiteral("overflow")] = pageOf(db, QStringLiteral("Korvo_Message"), QStringLiteral("overflow"));
    m_pages[QStringLiteral("interior")] = pageOf(db, QStringLiteral("Korvo_Message"), QStringLiteral("internal"));
    m_pages[QStringLiteral("index")] = pageOf(db, QStringLiteral("Korvo_Message_msgID_Index"), QStringLiteral("leaf"));
    for (int page : std::as_const(m_pages))
        QVERIFY(page > 4);
    KorvoDBAdapter::closeDB();
    QFile file(m_fixtureDir->filePath(QStringLiteral("korvo_db.sqlite")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_fixture = file.readAll();
    QVERIFY(m_fixture.size() > 10000 * kPageSize);
    QCOMPARE(m_fixture.size() % kPageSize, 0);
}

void tst_KorvoDBDamage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_corruptions.clear();
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    KorvoDBAdapter::setCorruptionReporter([this](const QSqlError &e) { m_corruptions << e; });
}

void tst_KorvoDBDamage::cleanup()
{
    KorvoDBAdapter::closeDB();
    KorvoDBAdapter::setCorruptionReporter({});
    m_dir.reset();
}

void tst_KorvoDBDamage::cleanupTestCase()
{
    m_fixtureDir.reset();
}

bool tst_KorvoDBDamage::open(const QString &key)
{
    bool lockFailed = false;
    return KorvoDBAdapter::initializeDB(key, &lockFailed, nullptr, nullptr);
}

QByteArray tst_KorvoDBDamage::fileBytes() const
{
    QFile file(dbPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_KorvoDBDamage::damageIsReportedAsWhatItIs_data()
{
    QTest::addColumn<QString>("page");       // kind of page scribbled over, or ""
    QTest::addColumn<int>("truncateTo");     // bytes kept, or 0
    QTest::addColumn<bool>("wrongKey");
    QTest::newRow("overflow page (message body)") << "overflow" << 0 << false;
    QTest::newRow("interior table page") << "interior" << 0 << false;
    QTest::newRow("index page") << "index" << 0 << false;
    QTest::newRow("page 1") << "1" << 0 << false;
    QTest::newRow("page 4") << "4" << 0 << false;
    QTest::newRow("truncation") << "" << int(2 * kPageSize * 1000 + 300) << false;
    QTest::newRow("wrong key") << "" << 0 << true;
}

void tst_KorvoDBDamage::damageIsReportedAsWhatItIs()
{
    QFETCH(QString, page);
    QFETCH(int, truncateTo);
    QFETCH(bool, wrongKey);

    QByteArray damaged = m_fixture;
    if (!page.isEmpty()) {
        const int number = m_pages.value(page, page.toInt());
        QVERIFY(number > 0);
        // Past the salt of page 1: the first 16 bytes are the key's salt.
        damaged.replace(qsizetype(number - 1) * kPageSize + 100, 64, QByteArray(64, char(0x42)));
    }
    if (truncateTo > 0)
        damaged.truncate(truncateTo);
    {
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), qint64(damaged.size()));
    }

    LogCapture log;
    const bool opened = open(wrongKey ? kOtherKey : kTestKey);
    if (opened) {
        // Read what the client reads: every table, every message body, the
        // message identifier index.
        const QStringList tables = [] {
            QStringList names;
            QSqlQuery query = KorvoDBAdapter::execQuery(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            while (query.next())
                names << query.value(0).toString();
            return names;
        }();
        QVERIFY(tables.contains(QStringLiteral("Korvo_Message")));
        for (const QString &table : tables) {
            QSqlQuery query(KorvoDBAdapter::getConnection());
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT * FROM ") + table)) {
                KorvoDBAdapter::checkSqlError(query.lastError());
                continue;
            }
            while (query.next()) {
            }
            if (query.lastError().isValid())
                KorvoDBAdapter::checkSqlError(query.lastError());
        }
        KorvoDBAdapter::execQuery(QStringLiteral(
            "SELECT count(msgID) FROM Korvo_Message INDEXED BY Korvo_Message_msgID_Index WHERE msgID > ''"));

        // The connection that hit the damage does not stay broken.
        QSqlQuery sound = KorvoDBAdapter::execQuery(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        QVERIFY2(sound.next() && sound.value(0).toInt() > 10, qPrintable(sound.lastError().text()));
    }

    if (wrongKey) {
        QVERIFY(!opened);
        QVERIFY(m_corruptions.isEmpty());
        QVERIFY(log.contains(QStringLiteral("): Password error opening database, (")));
        QVERIFY(log.contains(QStringLiteral("): engine: HMAC verification failed for page 1")));
    } else {
        QVERIFY2(!m_corruptions.isEmpty(), qPrintable(log.lines().join(QLatin1Char('\n'))));
        for (const QSqlError &error : std::as_const(m_corruptions))
            QCOMPARE(error.nativeErrorCode(), QStringLiteral("11"));
        QVERIFY(!log.contains(QStringLiteral("Password error opening database")));
        if (!opened)
            QVERIFY(log.contains(QStringLiteral("): Damaged database file, (")));
    }
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(kTestKey, Qt::CaseInsensitive), qPrintable(line));

    // Nothing on disk changed through the failed opening or the reads.
    KorvoDBAdapter::closeDB();
    QCOMPARE(fileBytes(), damaged);
    // The right key on an intact copy still opens it.
    if (wrongKey) {
        QVERIFY(open(kTestKey));
        QSqlQuery count = KorvoDBAdapter::execQuery(QStringLiteral("SELECT count(*) FROM Korvo_Message"));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), kMessages);
    }
}

void tst_KorvoDBDamage::pageFailureMidSessionReopensTheConnection()
{
    QByteArray damaged = m_fixture;
    const int overflow = m_pages.value(QStringLiteral("overflow"));
    damaged.replace(qsizetype(overflow - 1) * kPageSize + 100, 64, QByteArray(64, char(0x42)));
    {
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    QVERIFY(open(kTestKey));
    const QSqlDatabase first = KorvoDBAdapter::getConnection();
    QSqlQuery all = KorvoDBAdapter::execQuery(QStringLiteral("SELECT sum(length(bodyText)) FROM Korvo_Message"));
    QVERIFY(!all.isActive());
    QCOMPARE(all.lastError().nativeErrorCode(), QStringLiteral("11"));
    QCOMPARE(m_corruptions.size(), 1);
    const auto *driver = qobject_cast<const QSQLCipherDriver *>(first.driver());
    QVERIFY(driver && driver->pageCheckFailed());
    // The engine would now answer "out of memory" for ever on that connection.
    QVERIFY(!QSqlQuery(first).exec(QStringLiteral("SELECT count(*) FROM Korvo_Account")));

    const QSqlDatabase second = KorvoDBAdapter::getConnection();
    QVERIFY(second.connectionName() != first.connectionName());
    QSqlQuery accounts = KorvoDBAdapter::execQuery(QStringLiteral("SELECT count(*) FROM Korvo_Account"), second);
    QVERIFY(accounts.next());
    QCOMPARE(accounts.value(0).toInt(), 1);
    // Other messages are still there to read.
    QSqlQuery one = KorvoDBAdapter::execQuery(QStringLiteral("SELECT length(bodyText) FROM Korvo_Message WHERE _id = 1"));
    QVERIFY(one.next());
    QCOMPARE(one.value(0).toInt(), 2048);
    QCOMPARE(m_corruptions.size(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoDBDamage)
#include "tst_KorvoDBDamage.moc"
