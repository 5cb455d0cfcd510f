// The database driver against the SQL engine's C interface, in one run, on
// two encrypted databases with the same schema, keying and pragmas:
//   - 100 000 message rows inserted in transactions of 1000;
//   - pages of 50 messages read back, newest first, through the time index.
// Both sides start from and end with Qt values (QString, QByteArray, qint64),
// as the client's callers do.
#include "DirectDatabase.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBSchema.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kBatch = 1000;
constexpr int kPage = 50;
// A database key text of the real shape: cipher id byte and 32 key bytes.
const QString kKey = QString::fromLatin1(generateCipherKey().toHex());

const char *kInsert =
    "INSERT INTO Korvo_Message (state, msgID, vGroupID, class, timestamp, usec, type, convo, "
    "senderUserID, bodyText, bodyData) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *kPageQuery =
    "SELECT * FROM Korvo_Message INDEXED BY Korvo_Message_time_Index WHERE convo = ? "
    "AND (timestamp < ? OR (timestamp = ? AND usec < ?)) "
    "ORDER BY timestamp DESC, usec DESC LIMIT 50";

// The account and conversation the messages belong to (foreign keys are on).
const char *const kParents[] = {"INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 'bench')",
                                "INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g', 1)"};

struct Row
{
    QString msgID;
    QString vGroupID;
    qint64 timestamp;
    qint64 usec;
    QString body;
    QByteArray data;
};

const std::vector<Row> &rows()
{
    static const std::vector<Row> all = [] {
        std::vector<Row> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            out.push_back(Row{QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')),
                              QStringLiteral("group-%1").arg(i % 10), 1700000000 + i / 3, (i % 3) * 1000,
                              QStringLiteral("message text number %1 with some words in it").arg(i),
                              QByteArray(48, char(i))});
        }
        return out;
    }();
    return all;
}

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// ---- through the driver ----

void openDriver()
{
    static bool opened = false;
    if (opened)
        return;
    KorvoDBAdapter::setDataDirectory(tempDir().path());
    bool lockFailed = false;
    opened = KorvoDBAdapter::initializeDB(kKey, &lockFailed, nullptr, nullptr);
    for (const char *statement : kParents)
        QSqlQuery(QString::fromLatin1(statement), KorvoDBAdapter::getConnection());
}

void driverInsert(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QString::fromLatin1(kInsert));
    const std::vector<Row> &all = rows();
    for (int start = 0; start < kRows; start += kBatch) {
        db.transaction();
        for (int i = start; i < start + kBatch; ++i) {
            const Row &row = all[i];
            query.bindValue(0, 1);
            query.bindValue(1, row.msgID);
            query.bindValue(2, row.vGroupID);
            query.bindValue(3, 1);
            query.bindValue(4, row.timestamp);
            query.bindValue(5, row.usec);
            query.bindValue(6, QStringLiteral("1"));
            query.bindValue(7, 1);
            query.bindValue(8, QStringLiteral("sender"));
            query.bindValue(9, row.body);
            query.bindValue(10, row.data);
            if (!query.exec())
                qFatal("insert failed: %s", qPrintable(query.lastError().text()));
        }
        db.commit();
    }
}

qint64 driverReadPage(QSqlQuery &query, qint64 before)
{
    query.bindValue(0, 1);
    query.bindValue(1, before);
    query.bindValue(2, before);
    query.bindValue(3, 0);
    query.exec();
    const QSqlRecord record = query.record();
    const int msgID = record.indexOf(QStringLiteral("msgID"));
    const int timestamp = record.indexOf(QStringLiteral("timestamp"));
    const int body = record.indexOf(QStringLiteral("bodyText"));
    const int data = record.indexOf(QStringLiteral("bodyData"));
    qint64 oldest = before;
    int count = 0;
    while (query.next()) {
        QString id = query.value(msgID).toString();
        QString text = query.value(body).toString();
        QByteArray bytes = query.value(data).toByteArray();
        oldest = query.value(timestamp).toLongLong();
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(bytes);
        ++count;
    }
    return count == kPage ? oldest : 1700000000 + kRows / 3 + 1;
}

// ---- through the C interface ----

sqlite3 *openDirect()
{
    static sqlite3 *db =
        openDirectDatabase(tempDir().filePath(QStringLiteral("direct.sqlite")), kKey, kParents);
    return db;
}

void directInsert(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    const std::vector<Row> &all = rows();
    for (int start = 0; start < kRows; start += kBatch) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = start; i < start + kBatch; ++i) {
            const Row &row = all[i];
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, 1);
            bindText(stmt, 2, row.msgID);
            bindText(stmt, 3, row.vGroupID);
            sqlite3_bind_int64(stmt, 4, 1);
            sqlite3_bind_int64(stmt, 5, row.timestamp);
            sqlite3_bind_int64(stmt, 6, row.usec);
            bindText(stmt, 7, QStringLiteral("1"));
            sqlite3_bind_int64(stmt, 8, 1);
            bindText(stmt, 9, QStringLiteral("sender"));
            bindText(stmt, 10, row.body);
            sqlite3_bind_blob(stmt, 11, row.data.constData(), int(row.data.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                qFatal("insert failed: %s", sqlite3_errmsg(db));
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
}

int columnIndex(sqlite3_stmt *stmt, const char *name)
{
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(stmt, i), name) == 0)
            return i;
    }
    return -1;
}

qint64 directReadPage(sqlite3_stmt *stmt, qint64 before)
{
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, 1);
    sqlite3_bind_int64(stmt, 2, before);
    sqlite3_bind_int64(stmt, 3, before);
    sqlite3_bind_int64(stmt, 4, 0);
    const int msgID = columnIndex(stmt, "msgID");
    const int timestamp = columnIndex(stmt, "timestamp");
    const int body = columnIndex(stmt, "bodyText");
    const int data = columnIndex(stmt, "bodyData");
    qint64 oldest = before;
    int count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QString id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, msgID)),
                                       sqlite3_column_bytes(stmt, msgID));
        QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, body)),
                                         sqlite3_column_bytes(stmt, body));
        QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(stmt, data)),
                         sqlite3_column_bytes(stmt, data));
        oldest = sqlite3_column_int64(stmt, timestamp);
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(bytes);
        ++count;
    }
    sqlite3_reset(stmt);
    return count == kPage ? oldest : 1700000000 + kRows / 3 + 1;
}

// ---- benchmarks ----

int storedRows(QSqlDatabase &db)
{
    QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM Korvo_Message"), db);
    return count.next() ? count.value(0).toInt() : -1;
}

void BM_InsertDriver(benchmark::State &state)
{
    openDriver();
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    rows();
    for (auto _ : state) {
        driverInsert(db);
        state.PauseTiming();
        if (storedRows(db) != kRows)
            state.SkipWithError("rows were lost");
        QSqlQuery(QStringLiteral("DELETE FROM Korvo_Message"), db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertDirect(benchmark::State &state)
{
    sqlite3 *db = openDirect();
    rows();
    for (auto _ : state) {
        directInsert(db);
        state.PauseTiming();
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Korvo_Message", -1, &count, nullptr);
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int(count, 0) != kRows)
            state.SkipWithError("rows were lost");
        sqlite3_finalize(count);
        sqlite3_exec(db, "DELETE FROM Korvo_Message", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadPagesDriver(benchmark::State &state)
{
    openDriver();
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    driverInsert(db);
    QSqlQuery query(db);
    query.setForwardOnly(state.range(0) != 0);
    query.prepare(QString::fromLatin1(kPageQuery));
    qint64 before = 1700000000 + kRows / 3 + 1;
    for (auto _ : state) {
        before = driverReadPage(query, before);
        if (before <= 1700000000)
            before = 1700000000 + kRows / 3 + 1;
    }
    state.SetItemsProcessed(state.iterations() * kPage);
    QSqlQuery(QStringLiteral("DELETE FROM Korvo_Message"), db);
}

void BM_ReadPagesDirect(benchmark::State &state)
{
    sqlite3 *db = openDirect();
    directInsert(db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, kPageQuery, -1, &stmt, nullptr);
    qint64 before = 1700000000 + kRows / 3 + 1;
    for (auto _ : state) {
        before = directReadPage(stmt, before);
        if (before <= 1700000000)
            before = 1700000000 + kRows / 3 + 1;
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * kPage);
    sqlite3_exec(db, "DELETE FROM Korvo_Message", nullptr, nullptr, nullptr);
}

} // namespace

BENCHMARK(BM_InsertDriver)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadPagesDriver)->Arg(0)->ArgName("forwardOnly")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPagesDriver)->Arg(1)->ArgName("forwardOnly")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPagesDirect)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
