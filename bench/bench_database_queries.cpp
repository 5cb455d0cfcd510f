// The message queries against the same SQL run directly through the SQL
// engine's C interface, in one run, on one generated database of 10 000
// conversations and 1 000 000 messages (100 per conversation, built by one
// statement so that the set-up stays short; the same file serves both sides,
// keyed as an account database is: x'<66 hex digits>' from a fresh cipher key,
// unless KORVO_BENCH_PLAIN is set):
//   - the first page (50 newest) of a conversation;
//   - the page around an anchor (25 older, 25 newer);
//   - the unread counts of all conversations, one call per conversation and
//     one grouped statement;
//   - a full forward read of every message, with the peak memory;
//   - a text search over every message (kind 1, 51 results).
// Both sides end with the same Qt values read from every row. Before the
// timings, the plans of the page queries are checked for the conversation
// time index; the old statements (time index alone) run through the C
// interface for comparison.
#include "BenchAccountDatabase.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBMessageQueries.h"
#include "database/KorvoDBSearch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <sys/resource.h>

namespace {

using bench::direct;
using bench::keyed;
using bench::keyText;
using bench::tempDir;

constexpr int kConvos = 10000;
constexpr int kMessages = 1000000;
constexpr qint64 kFirstSecond = 1700000000;

const char *kGenerate[] = {
    "INSERT INTO Korvo_Account (_id, userName) VALUES (1, X'61')",
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
    "INSERT INTO Korvo_Convo (_id, vGroupID, account) SELECT x, 'g' || x, 1 FROM n",
    "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 999999) "
    "INSERT INTO Korvo_Message (_id, state, msgID, vGroupID, class, timestamp, usec, type, convo, "
    "senderUserID, bodyText, isRead, isHidden, mention) SELECT x + 1, 1, printf('%032x', x + 1), "
    "'g' || (x % 10000 + 1), CASE WHEN x % 3 = 0 THEN 2 ELSE 1 END, 1700000000 + (x / 10000) * 60 + x % 7, "
    "(x * 7919) % 1000000, CASE WHEN x % 50 = 0 THEN '4001' ELSE '1000' END, x % 10000 + 1, "
    "CASE WHEN x % 3 = 0 THEN 'self' ELSE 'peer' END, CASE WHEN x % 997 = 0 THEN 'the needle is here ' || x "
    "ELSE 'message number ' || x || ' with some words' END, CASE WHEN x >= 950000 THEN 0 ELSE 1 END, "
    "CASE WHEN x % 101 = 0 THEN 1 ELSE 0 END, 0 FROM n",
};

bool planUsesConvoIndex(const QString &statement)
{
    QSqlQuery explain(KorvoDBAdapter::getConnection());
    QString text = statement;
    text.replace(QLatin1Char('?'), QLatin1Char('1'));
    if (!explain.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + text))
        return false;
    QString plan;
    while (explain.next())
        plan += explain.value(3).toString() + QLatin1Char('\n');
    std::fprintf(stderr, "plan:\n%s", qPrintable(plan));
    return plan.contains(QLatin1String("Korvo_Message_convo_time_Index"), Qt::CaseInsensitive);
}

bool setUp()
{
    static bool ready = [] {
        KorvoDBAdapter::setDataDirectory(tempDir().path());
        KorvoDBAdapter::setEncrypted(keyed());
        std::fprintf(stderr, "database %s\n", keyed() ? "keyed with a 66-digit key text" : "not keyed");
        bool lockFailed = false;
        if (!KorvoDBAdapter::initializeDB(keyed() ? keyText() : QStringLiteral("unkeyed"), &lockFailed,
                                          nullptr, nullptr)) {
            std::fprintf(stderr, "opening failed\n");
            return false;
        }
        QSqlDatabase db = KorvoDBAdapter::getConnection();
        db.transaction();
        for (const char *statement : kGenerate) {
            QSqlQuery query(db);
            if (!query.exec(QString::fromLatin1(statement))) {
                std::fprintf(stderr, "generation failed: %s\n", qPrintable(query.lastError().text()));
                return false;
            }
        }
        db.commit();
        QSqlQuery(QStringLiteral("ANALYZE"), db);
        QSqlQuery page;
        KorvoDBMessageQueries::cacheMessagesQuery(page, 1, -1, 0, 50);
        QSqlQuery range;
        KorvoDBMessageQueries::buildRetrieveMessageRangeQuery(range, 1, kFirstSecond + 3000, 0, 25, 25);
        // Warm the page cache, so that the first timed side does not pay for it.
        QSqlQuery(QStringLiteral("SELECT count(*), sum(length(bodyText)) FROM Korvo_Message"), db);
        QSqlQuery(QStringLiteral("SELECT count(*) FROM Korvo_Message INDEXED BY korvo_message_time_index "
                                 "WHERE timestamp > 0"), db);
        return planUsesConvoIndex(page.lastQuery()) && planUsesConvoIndex(range.lastQuery());
    }();
    return ready;
}

// Reads what a message list reads from every row.
int readDriver(QSqlQuery &query)
{
    int count = 0;
    const QSqlRecord record = query.record();
    const int id = record.indexOf(QStringLiteral("msgID"));
    const int body = record.indexOf(QStringLiteral("bodyText"));
    const int time = record.indexOf(QStringLiteral("timestamp"));
    while (query.next()) {
        QString msgId = query.value(id).toString();
        QString text = query.value(body).toString();
        qint64 seconds = query.value(time).toLongLong();
        benchmark::DoNotOptimize(msgId);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(seconds);
        ++count;
    }
    return count;
}

int columnIndex(sqlite3_stmt *stmt, const char *name)
{
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(stmt, i), name) == 0)
            return i;
    }
    return -1;
}

int readDirect(sqlite3_stmt *stmt)
{
    const int id = columnIndex(stmt, "msgID");
    const int body = columnIndex(stmt, "bodyText");
    const int time = columnIndex(stmt, "timestamp");
    int count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QString msgId = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, id)),
                                          sqlite3_column_bytes(stmt, id));
        QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, body)),
                                         sqlite3_column_bytes(stmt, body));
        qint64 seconds = sqlite3_column_int64(stmt, time);
        benchmark::DoNotOptimize(msgId);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(seconds);
        ++count;
    }
    return count;
}

// Prepares a statement, binds integers and texts in order, reads it, finalizes.
template<typename Bind>
int runDirect(const char *sql, Bind bind)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(direct(), sql, -1, &stmt, nullptr);
    bind(stmt);
    const int count = readDirect(stmt);
    sqlite3_finalize(stmt);
    return count;
}

const char *kFirstPage =
    "SELECT * from Korvo_Message WM INDEXED BY Korvo_Message_convo_time_Index LEFT JOIN Korvo_Message_Translation WMT "
    "ON WM._id = WMT.cid WHERE WM.convo = ? ORDER BY WM.timestamp DESC, WM.usec DESC LIMIT ?";
const char *kRange =
    "SELECT * FROM ( SELECT * FROM Korvo_Message INDEXED BY Korvo_Message_convo_time_Index LEFT JOIN "
    "Korvo_Message_Translation B on _id = B.cid WHERE convo = ? AND (timestamp < ? OR (timestamp = ? "
    "AND usec <= ?)) ORDER BY timestamp DESC, usec DESC LIMIT ? ) UNION ALL SELECT * FROM ( SELECT * "
    "FROM Korvo_Message INDEXED BY Korvo_Message_convo_time_Index LEFT JOIN Korvo_Message_Translation B on "
    "_id = B.cid WHERE convo = ? AND (timestamp > ? OR (timestamp = ? AND usec > ?)) ORDER BY "
    "timestamp ASC, usec ASC LIMIT ? ) ORDER BY timestamp ASC, usec ASC";
// The statements as they were, through the time index alone.
const char *kOldFirstPage =
    "SELECT * from Korvo_Message WM INDEXED BY korvo_message_time_index LEFT JOIN Korvo_Message_Translation WMT "
    "ON WM._id = WMT.cid WHERE WM.convo = ? ORDER BY WM.timestamp DESC, WM.usec DESC LIMIT ?";
const char *kOldRange =
    "SELECT * FROM ( SELECT * FROM Korvo_Message INDEXED BY korvo_message_time_index LEFT JOIN "
    "Korvo_Message_Translation B on _id = B.cid WHERE convo = ? AND (timestamp < ? OR (timestamp = ? "
    "AND usec <= ?)) ORDER BY timestamp DESC, usec DESC LIMIT ? ) UNION ALL SELECT * FROM ( SELECT * "
    "FROM Korvo_Message INDEXED BY korvo_message_time_index LEFT JOIN Korvo_Message_Translation B on "
    "_id = B.cid WHERE convo = ? AND (timestamp > ? OR (timestamp = ? AND usec > ?)) ORDER BY "
    "timestamp ASC, usec ASC LIMIT ? ) ORDER BY timestamp ASC, usec ASC";
const char *kUnread =
    "SELECT COUNT( * ) FROM Korvo_Message WHERE convo = ? AND class = 1 AND isRead = 0 AND isHidden = 0 AND "
    "(timestamp > ? OR (timestamp = ? AND usec > ?))";
const char *kSearch =
    "SELECT Korvo_Message.*,Korvo_Convo.* FROM Korvo_Message JOIN Korvo_Convo ON Korvo_Message.convo="
    "Korvo_Convo._id WHERE  isRead = 1 AND type = ? AND bodyText LIKE ? ESCAPE '\\'  ORDER BY timestamp "
    "DESC LIMIT ? ";

// An anchor in the middle of a conversation's history.
qint64 anchorSecond(int convo)
{
    return kFirstSecond + 50 * 60 + (convo - 1 + 50 * 10000) % 7;
}

void BM_FirstPageQueries(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed or the page query does not use the time index");
    int convo = 0;
    for (auto _ : state) {
        convo = convo % kConvos + 1;
        QSqlQuery query;
        KorvoDBMessageQueries::cacheMessagesQuery(query, convo, -1, 0, 50);
        query.exec();
        benchmark::DoNotOptimize(readDriver(query));
    }
}




// The first page of one conversation after another, straight through the
// engine's C interface with the given statement.
void firstPageDirect(benchmark::State &state, const char *statement)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    int convo = 0;
    for (auto _ : state) {
        convo = convo % kConvos + 1;
        benchmark::DoNotOptimize(runDirect(statement, [&](sqlite3_stmt *s) {
            sqlite3_bind_int64(s, 1, convo);
            sqlite3_bind_int64(s, 2, 50);
        }));
    }
}

// A page around an anchor of one conversation after another, likewise.
void rangeDirect(benchmark::State &state, const char *statement)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    int convo = 0;
    for (auto _ : state) {
        convo = convo % kConvos + 1;
        const qint64 s = anchorSecond(convo);
        benchmark::DoNotOptimize(runDirect(statement, [&](sqlite3_stmt *st) {
            const qint64 values[] = {convo, s, s, 0, 26, convo, s, s, 0, 25};
            for (int i = 0; i < 10; ++i)
                sqlite3_bind_int64(st, i + 1, values[i]);
        }));
    }
}

// The first page through the C interface with the statement compiled once
// and reset between pages, as the driver keeps its statements.
void BM_FirstPageDirectKept(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(direct(), kFirstPage, -1, &stmt, nullptr);
    int convo = 0;
    for (auto _ : state) {
        convo = convo % kConvos + 1;
        sqlite3_bind_int64(stmt, 1, convo);
        sqlite3_bind_int64(stmt, 2, 50);
        benchmark::DoNotOptimize(readDirect(stmt));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

void BM_FirstPageDirect(benchmark::State &state) { firstPageDirect(state, kFirstPage); }
void BM_FirstPageOldStatement(benchmark::State &state) { firstPageDirect(state, kOldFirstPage); }
void BM_RangeDirect(benchmark::State &state) { rangeDirect(state, kRange); }
void BM_RangeOldStatement(benchmark::State &state) { rangeDirect(state, kOldRange); }

void BM_UnreadCountsGrouped(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    QHash<int, qint64> bounds;
    for (int convo = 1; convo <= kConvos; ++convo)
        bounds.insert(convo, -1);
    for (auto _ : state) {
        const QHash<int, int> counts = KorvoDBBookkeeping::queryUnreadCounts(bounds);
        benchmark::DoNotOptimize(counts.size());
    }
    state.SetItemsProcessed(state.iterations() * kConvos);
}

// Every message read forward, as the device backup reads them.
void BM_FullReadQueries(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        QSqlQuery query = KorvoDBAdapter::execQuery(QStringLiteral("SELECT * FROM Korvo_Message"));
        benchmark::DoNotOptimize(readDriver(query));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_FullReadDirect(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(runDirect("SELECT * FROM Korvo_Message", [](sqlite3_stmt *) {}));
}

void BM_RangeQueries(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed or the range query does not use the time index");
    int convo = 0;
    for (auto _ : state) {
        convo = convo % kConvos + 1;
        QSqlQuery query;
        KorvoDBMessageQueries::buildRetrieveMessageRangeQuery(query, convo, anchorSecond(convo), 0, 25, 25);
        query.exec();
        benchmark::DoNotOptimize(readDriver(query));
    }
}


void BM_UnreadCountsQueries(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        qint64 total = 0;
        for (int convo = 1; convo <= kConvos; ++convo)
            total += KorvoDBBookkeeping::queryUnreadCount(convo, -1);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kConvos);
}

void BM_UnreadCountsDirect(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        qint64 total = 0;
        for (int convo = 1; convo <= kConvos; ++convo) {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(direct(), kUnread, -1, &stmt, nullptr);
            sqlite3_bind_int64(stmt, 1, convo);
            sqlite3_bind_int64(stmt, 2, 0);
            sqlite3_bind_int64(stmt, 3, 0);
            sqlite3_bind_int64(stmt, 4, -1);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                total += sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kConvos);
}

void BM_SearchQueries(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        QSqlQuery query;
        KorvoDBSearch::buildSearchQuery(QStringLiteral("self"), query, QStringLiteral("needle"),
                                        KorvoDBSearch::Messages, 51, 0, QString(), {});
        query.exec();
        benchmark::DoNotOptimize(readDriver(query));
    }
}

void BM_SearchDirect(benchmark::State &state)
{
    if (!setUp())
        return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(runDirect(kSearch, [](sqlite3_stmt *s) {
            sqlite3_bind_text(s, 1, "1000", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, "%needle%", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, "51", -1, SQLITE_STATIC);
        }));
    }
}

} // namespace

BENCHMARK(BM_FirstPageQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPageDirectKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPageOldStatement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeOldStatement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnreadCountsQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnreadCountsDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnreadCountsGrouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullReadDirect)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FullReadQueries)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDirect)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The unread count logs a debug line per call; debug output is off in
    // the timed runs, as in a release build.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::closeDirect();
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
