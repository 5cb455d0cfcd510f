// The cold start of the conversation list: KorvoConvo::loadConvoList with
// on-demand caching (every conversation built from its row with its member,
// moderator and file-vault reads, then its unread-only first page) beside
// the same rows read with prepared statements through SQLCipher's C
// interface (every Korvo_Convo row, then each conversation's unread-only
// page with the same SQL text), in one run, on one generated database.
//
// The database has the shape of bench_database_queries' (100 messages per
// conversation, 5% of them unread at the newest end, every 50th a control
// message), but its conversations are groups so that each carries its
// moderators and file vault. Its size is a parameter:
//   KORVO_BENCH_CONVOS (default 10000), KORVO_BENCH_MESSAGES (default 1000000).
// Generating the full size takes a while; a small size checks the program.
#include "BenchAccountDatabase.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBMessageQueries.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoMessage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using bench::direct;
using bench::keyText;
using bench::readRow;
using bench::sizeFromEnvironment;
using bench::tempDir;

int convoCount()
{
    static const int count = sizeFromEnvironment("KORVO_BENCH_CONVOS", 10000);
    return count;
}

int messageCount()
{
    static const int count = sizeFromEnvironment("KORVO_BENCH_MESSAGES", 1000000);
    return count;
}

QStringList generateStatements()
{
    const QString convos = QString::number(convoCount());
    const QString messages = QString::number(messageCount());
    const QString unreadFrom = QString::number(messageCount() - messageCount() / 20);
    return {
        QStringLiteral("INSERT INTO Korvo_Account (_id, userName) VALUES (1, X'61')"),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                       "INSERT INTO Korvo_Convo (_id, vGroupID, account, convoType, lastTimestamp, "
                       "lastSortingTimestamp, lastInboxTimestamp, lastReadTimestamp, unreadMessages, bor, "
                       "destructTime) SELECT x, 'G' || x, 1, 2, (1700000000 + x) * 1000000, "
                       "(1700000000 + x) * 1000000, (1700000000 + x) * 1000000, 0, 5, 0, 86400 FROM n")
            .arg(convos),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < %2 - 1) "
                       "INSERT INTO Korvo_Message (_id, state, msgID, vGroupID, class, timestamp, usec, type, convo, "
                       "senderUserID, bodyText, isRead, isHidden, mention) SELECT x + 1, 1, printf('%032x', x + 1), "
                       "'G' || (x % %1 + 1), CASE WHEN x % 3 = 0 THEN 2 ELSE 1 END, "
                       "1700000000 + (x / %1) * 60 + x % 7, (x * 7919) % 1000000, "
                       "CASE WHEN x % 50 = 0 THEN '4001' ELSE '1000' END, x % %1 + 1, "
                       "CASE WHEN x % 3 = 0 THEN 'self' ELSE 'peer' END, 'message number ' || x || ' with some words', "
                       "CASE WHEN x >= %3 THEN 0 ELSE 1 END, CASE WHEN x % 101 = 0 THEN 1 ELSE 0 END, 0 FROM n")
            .arg(convos, messages, unreadFrom),
    };
}

class BenchConvoEnvironment : public KorvoCore::KorvoConvoEnvironment
{
public:
    qint64 maxMessageTTL() const override { return 86400 * 30; }
    qint64 maxMessageBOR() const override { return 0; }
    qint64 applicationSeconds() const override { return 1700000000 + 86400 * 10; }
};

// The unread-only first page statement, as the conversation builds it.
QByteArray unreadPageStatement()
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    KorvoDBMessageQueries::cacheMessagesQuery(query, 1, -1, 0, KorvoCore::KorvoConvo::unreadPreloadLimit);
    return query.lastQuery().toUtf8();
}

bool setUp()
{
    static bool ready = [] {
        static BenchConvoEnvironment environment;
        KorvoCore::KorvoConvo::setEnvironment(&environment);
        KorvoDBAdapter::setDataDirectory(tempDir().path());
        KorvoDBAdapter::setEncrypted(bench::keyed());
        bool lockFailed = false;
        if (!KorvoDBAdapter::initializeDB(bench::keyed() ? keyText() : QStringLiteral("unkeyed"), &lockFailed,
                                          nullptr, nullptr)) {
            std::fprintf(stderr, "opening failed\n");
            return false;
        }
        std::fprintf(stderr, "generating %d conversations and %d messages\n", convoCount(), messageCount());
        QSqlDatabase db = KorvoDBAdapter::getConnection();
        db.transaction();
        for (const QString &statement : generateStatements()) {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                std::fprintf(stderr, "generation failed: %s\n", qPrintable(query.lastError().text()));
                return false;
            }
        }
        db.commit();
        QSqlQuery(QStringLiteral("ANALYZE"), db);
        // The plan of the unread-only page shows which index serves it.
        QSqlQuery explain(db);
        QString text = QString::fromUtf8(unreadPageStatement());
        text.replace(QLatin1Char('?'), QLatin1Char('1'));
        if (explain.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + text)) {
            while (explain.next())
                std::fprintf(stderr, "unread page plan: %s\n", qPrintable(explain.value(3).toString()));
        }
        // Warm the page cache, so that the first timed side does not pay for it.
        QSqlQuery(QStringLiteral("SELECT count(*), sum(length(bodyText)) FROM Korvo_Message"), db);
        return true;
    }();
    return ready;
}

void BM_LoadConvoList(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    qint64 rows = 0;
    qint64 messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::forgetLoadedConvoList();
        state.ResumeTiming();
        qint64 elapsed = 0;
        rows = KorvoCore::KorvoConvo::loadConvoList(nullptr, true, false, elapsed);
        state.PauseTiming();
        messages = KorvoCore::KorvoConvo::totalCachedMessages();
        state.ResumeTiming();
    }
    state.counters["convos"] = double(rows);
    state.counters["cachedMessages"] = double(messages);
    bench::forgetLoadedConvoList();
}

void BM_DirectRead(benchmark::State &state)
{
    if (!setUp() || !direct()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QByteArray page = unreadPageStatement();
    qint64 rows = 0;
    qint64 messages = 0;
    for (auto _ : state) {
        rows = 0;
        messages = 0;
        QVariantList values;
        QList<qint64> ids;
        sqlite3_stmt *convos = nullptr;
        sqlite3_prepare_v2(direct(), "SELECT * from Korvo_Convo ORDER BY lastTimestamp DESC", -1, &convos, nullptr);
        while (sqlite3_step(convos) == SQLITE_ROW) {
            readRow(convos, values);
            ids.append(values.value(0).toLongLong());
            ++rows;
        }
        sqlite3_finalize(convos);
        sqlite3_stmt *unread = nullptr;
        sqlite3_prepare_v2(direct(), page.constData(), int(page.size()), &unread, nullptr);
        for (qint64 id : std::as_const(ids)) {
            sqlite3_bind_int64(unread, 1, id);
            while (sqlite3_step(unread) == SQLITE_ROW) {
                readRow(unread, values);
                ++messages;
            }
            sqlite3_reset(unread);
        }
        sqlite3_finalize(unread);
        benchmark::DoNotOptimize(values);
    }
    state.counters["convos"] = double(rows);
    state.counters["cachedMessages"] = double(messages);
}

BENCHMARK(BM_LoadConvoList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Debug output is off in the timed runs, as in a release build.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    bench::closeDirect();
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
