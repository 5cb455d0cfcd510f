// The ordinary login load of a synthetic account (the database load context
// with on-demand caching and no device backup: the expired-message sweep,
// every user built from its row and cached, every conversation built from
// its row with its members, then its unread-only first page) beside a
// baseline that reads the same rows through SQLCipher's C interface with
// prepared statements (every user row, every conversation row, each
// conversation's unread-only page with the same SQL text), in one run, on
// one generated database. The baseline's page step is timed on its own too:
// "pagesMs" and its share of the baseline, "pageShare".
//
// The account: 5 000 users (user and alias ids sealed with the session's
// local key, as a sign-in stores them; user 1 is the signed-in user), 10 000
// conversations with one member each (half one-to-one, half groups with
// their two moderators), 1 000 000 messages (100 per conversation, the newest
// 5 of each unread, every 50th a control message), written in one
// transaction. Generation is not timed and does not run in the tests; sizes
// can be changed for a quick check of the program:
//   KORVO_BENCH_USERS, KORVO_BENCH_CONVOS, KORVO_BENCH_MESSAGES.
#include "BenchAccountDatabase.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "dbservice/KorvoDatabaseContextHost.h"
#include "dbservice/KorvoDatabaseLoadContext.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using bench::direct;
using bench::keyText;
using bench::readRow;
using bench::sizeFromEnvironment;
using bench::tempDir;

constexpr qint64 kFirstSecond = 1700000000;

// Mean milliseconds of each side, for the closing comparison.
double g_loadMs = 0;
double g_directMs = 0;

int userCount()
{
    static const int count = qMax(2, sizeFromEnvironment("KORVO_BENCH_USERS", 5000));
    return count;
}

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

QString userName(int n)
{
    return QStringLiteral("user%1@example.com").arg(n);
}

// The signed-in session: a real crypto context, so that every user row is
// opened as at a sign-in.
class BenchSession : public KorvoCore::KorvoUserSession
{
public:
    BenchSession()
        : m_device(QStringLiteral("bench-device"), QByteArray(64, '\x2a'))
        , m_gen(m_device, QStringLiteral("00112233445566778899aabbccddeeff"))
    {
    }
    const CryptoInterfaceContext *cryptoContext() const override { return m_gen.context.get(); }
    QString userName() const override { return ::userName(1); }

private:
    CryptoInterfaceDevInfo m_device;
    CryptoInterfaceContextGen m_gen;
};

BenchSession &session()
{
    static BenchSession s;
    return s;
}

class BenchHost : public KorvoCore::KorvoDatabaseContextHost
{
public:
    const KorvoCore::KorvoUserSession *userSession(KorvoCore::KorvoSession *) const override { return &session(); }
    qint64 clockSeconds() const override { return kFirstSecond + 86400 * 10; }
};

class BenchConvoEnvironment : public KorvoCore::KorvoConvoEnvironment
{
public:
    qint64 maxMessageTTL() const override { return 86400 * 30; }
    qint64 maxMessageBOR() const override { return 0; }
    qint64 applicationSeconds() const override { return kFirstSecond + 86400 * 10; }
};

// One prepared insert per user; the sealed ids are what makes the set-up
// take its time, not the statement.
bool insertUsers(QSqlDatabase &db)
{
    const CryptoInterfaceContext *context = session().cryptoContext();
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO Korvo_User (_id, userIDHash, userIDSec, userAliasHash, "
                                       "userAlias, isInactive, isSystemUser, accountType, networkId, "
                                       "firstName, lastName) VALUES (?, ?, ?, ?, ?, 0, 0, 1, 'net', ?, ?)")))
        return false;
    for (int n = 1; n <= userCount(); ++n) {
        const QString id = userName(n);
        const QString serverIdHash = QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
        insert.addBindValue(n);
        insert.addBindValue(ctxLocalHmacHex(context, serverIdHash));
        insert.addBindValue(ctxEncryptLocalData(context, serverIdHash.toUtf8()));
        insert.addBindValue(ctxLocalHmacHex(context, id));
        insert.addBindValue(ctxEncryptLocalData(context, id.toUtf8()));
        insert.addBindValue(QStringLiteral("First%1").arg(n));
        insert.addBindValue(QStringLiteral("Last%1").arg(n));
        if (!insert.exec()) {
            std::fprintf(stderr, "user insert failed: %s\n", qPrintable(insert.lastError().text()));
            return false;
        }
    }
    return true;
}

// Conversations, their members and messages, each table in one statement.
// Odd conversations are one-to-one, even ones groups whose moderators are
// both participants (the signed-in user and the member), as the load wants.
QStringList generateStatements()
{
    const QString convos = QString::number(convoCount());
    const QString messages = QString::number(messageCount());
    const QString unreadFrom = QString::number(messageCount() - messageCount() / 20);
    const QString others = QString::number(userCount() - 1);
    const QString groupId = QStringLiteral("CASE WHEN %1 % 2 = 0 THEN 'G' || %1 ELSE printf('%064x', %1) END");
    return {
        QStringLiteral("INSERT INTO Korvo_Account (_id, userName) VALUES (1, X'61')"),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                       "INSERT INTO Korvo_Convo (_id, vGroupID, account, convoType, lastTimestamp, "
                       "lastSortingTimestamp, lastInboxTimestamp, lastReadTimestamp, unreadMessages, bor, "
                       "destructTime) SELECT x, %2, 1, CASE WHEN x % 2 = 0 THEN 2 ELSE 0 END, "
                       "(1700000000 + x) * 1000000, (1700000000 + x) * 1000000, (1700000000 + x) * 1000000, "
                       "0, 5, 0, 86400 FROM n")
            .arg(convos, groupId.arg(QStringLiteral("x"))),
        // The member is any user but the signed-in one.
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                       "INSERT INTO Korvo_ConvoUser (user, convo, account) SELECT x % %2 + 2, x, 1 FROM n")
            .arg(convos, others),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 2 FROM n WHERE x + 2 <= %1) "
                       "INSERT INTO Korvo_RoomMaster (master, room, account) "
                       "SELECT 1, x, 1 FROM n UNION ALL SELECT x % %2 + 2, x, 1 FROM n")
            .arg(convos, others),
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < %2 - 1) "
                       "INSERT INTO Korvo_Message (_id, state, msgID, vGroupID, class, timestamp, usec, type, convo, "
                       "senderUserID, bodyText, isRead, isHidden, mention) SELECT x + 1, 1, printf('%032x', x + 1), "
                       "%4, CASE WHEN x % 3 = 0 THEN 2 ELSE 1 END, "
                       "1700000000 + (x / %1) * 60 + x % 7, (x * 7919) % 1000000, "
                       "CASE WHEN x % 50 = 0 THEN '4001' ELSE '1000' END, x % %1 + 1, "
                       "CASE WHEN x % 3 = 0 THEN 'self' ELSE 'peer' END, 'message number ' || x || ' with some words', "
                       "CASE WHEN x >= %3 THEN 0 ELSE 1 END, CASE WHEN x % 101 = 0 THEN 1 ELSE 0 END, 0 FROM n")
            .arg(convos, messages, unreadFrom, groupId.arg(QStringLiteral("(x % %1 + 1)").arg(convos))),
    };
}

// The message table's indexes, dropped while the messages go in and built
// again from their own statements afterwards: one sorted build each instead
// of a million scattered updates.
QStringList dropMessageIndexes(QSqlDatabase &db)
{
    QStringList create;
    QSqlQuery list(db);
    list.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name = 'Korvo_Message' AND sql IS NOT NULL"));
    QStringList names;
    while (list.next()) {
        names.append(list.value(0).toString());
        create.append(list.value(1).toString());
    }
    list.finish();
    for (const QString &name : std::as_const(names))
        QSqlQuery(QStringLiteral("DROP INDEX \"%1\"").arg(name), db);
    return create;
}

// The unread-only first page statement, as the conversation builds it.
QByteArray unreadPageStatement()
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    KorvoDBMessageQueries::cacheMessagesQuery(query, 1, -1, 0, KorvoCore::KorvoConvo::unreadPreloadLimit);
    return query.lastQuery().toUtf8();
}

bool generate()
{
    QElapsedTimer timer;
    timer.start();
    std::fprintf(stderr, "generating %d users, %d conversations and %d messages\n", userCount(), convoCount(),
                 messageCount());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    // A page cache large enough for the index builds while generating.
    QSqlQuery(QStringLiteral("PRAGMA cache_size = -262144"), db);
    db.transaction();
    if (!insertUsers(db)) {
        db.rollback();
        return false;
    }
    QStringList statements = generateStatements();
    statements << dropMessageIndexes(db);
    for (const QString &statement : std::as_const(statements)) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(query.lastError().text()));
            db.rollback();
            return false;
        }
    }
    db.commit();
    QSqlQuery(QStringLiteral("PRAGMA cache_size = -2000"), db);
    QSqlQuery(QStringLiteral("ANALYZE"), db);
    std::fprintf(stderr, "generated in %lld ms\n", qint64(timer.elapsed()));
    return true;
}

bool setUp()
{
    static bool ready = [] {
        static BenchConvoEnvironment environment;
        static BenchHost host;
        KorvoCore::KorvoConvo::setEnvironment(&environment);
        KorvoCore::KorvoDatabaseContextHost::setInstalled(&host);
        KorvoDBAdapter::setDataDirectory(tempDir().path());
        KorvoDBAdapter::setEncrypted(bench::keyed());
        bool lockFailed = false;
        if (!KorvoDBAdapter::initializeDB(bench::keyed() ? keyText() : QStringLiteral("unkeyed"), &lockFailed,
                                          nullptr, nullptr)) {
            std::fprintf(stderr, "opening failed\n");
            return false;
        }
        if (!generate())
            return false;
        // Warm the page cache, so that the first timed side does not pay for it.
        QSqlQuery(QStringLiteral("SELECT count(*), sum(length(bodyText)) FROM Korvo_Message"),
                  KorvoDBAdapter::getConnection());
        return direct() != nullptr;
    }();
    return ready;
}

void forgetLoadedAccount()
{
    bench::forgetLoadedConvoList();
    KorvoCore::KorvoUser::clearCache();
}

void BM_LoginLoad(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    int users = 0;
    int convos = 0;
    int messages = 0;
    qint64 loadNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        forgetLoadedAccount();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        KorvoCore::KorvoDatabaseLoadContext context(nullptr, nullptr, nullptr, true, false);
        if (!context.runLocalTask()) {
            state.SkipWithError("load failed");
            return;
        }
        loadNs += timer.nsecsElapsed();
        state.PauseTiming();
        users = KorvoDBCaches::userList()->count();
        convos = KorvoDBCaches::convoList()->count();
        messages = KorvoCore::KorvoConvo::totalCachedMessages();
        state.ResumeTiming();
    }
    state.counters["users"] = users;
    state.counters["convos"] = convos;
    state.counters["cachedMessages"] = messages;
    g_loadMs = double(loadNs) / double(state.iterations()) / 1e6;
    forgetLoadedAccount();
}

// Every row of a statement, read into Qt values; answers the first column
// of each row when asked.
qint64 readAll(const QByteArray &sql, QList<qint64> *ids)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(direct(), sql.constData(), int(sql.size()), &stmt, nullptr);
    QVariantList values;
    qint64 rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        readRow(stmt, values);
        if (ids)
            ids->append(values.value(0).toLongLong());
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

qint64 readPages(const QList<qint64> &convoIds)
{
    const QByteArray page = unreadPageStatement();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(direct(), page.constData(), int(page.size()), &stmt, nullptr);
    QVariantList values;
    qint64 messages = 0;
    for (qint64 id : convoIds) {
        sqlite3_bind_int64(stmt, 1, id);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            readRow(stmt, values);
            ++messages;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return messages;
}

const QByteArray kConvos = "SELECT * from Korvo_Convo ORDER BY lastTimestamp DESC";

void BM_DirectLoad(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QByteArray users = KorvoDBBookkeeping::selectAllUsersStatement().toUtf8();
    qint64 userRows = 0;
    qint64 convoRows = 0;
    qint64 messages = 0;
    qint64 pagesNs = 0;
    QElapsedTimer whole;
    whole.start();
    for (auto _ : state) {
        userRows = readAll(users, nullptr);
        QList<qint64> ids;
        convoRows = readAll(kConvos, &ids);
        QElapsedTimer pages;
        pages.start();
        messages = readPages(ids);
        pagesNs += pages.nsecsElapsed();
    }
    const double iterations = double(state.iterations());
    state.counters["users"] = double(userRows);
    state.counters["convos"] = double(convoRows);
    state.counters["cachedMessages"] = double(messages);
    state.counters["pagesMs"] = double(pagesNs) / iterations / 1e6;
    state.counters["pageShare"] = double(pagesNs) / double(whole.nsecsElapsed());
    g_directMs = double(whole.nsecsElapsed()) / iterations / 1e6;
}

// The column positions of one page result, as each page of the load asks
// for them: argument 0 looks them up by name, 1 reuses the thread's layout
// (the page's layout was the last one seen), 2 alternates with a plain
// message row as a load mixing the two statements does.
void BM_PageColumnPositions(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    QSqlQuery page(KorvoDBAdapter::getConnection());
    KorvoDBMessageQueries::cacheMessagesQuery(page, 1, -1, 0, KorvoCore::KorvoConvo::unreadPreloadLimit);
    QSqlQuery plain(QStringLiteral("SELECT * FROM Korvo_Message LIMIT 1"), KorvoDBAdapter::getConnection());
    if (!page.exec() || !plain.isActive()) {
        state.SkipWithError("statements failed");
        return;
    }
    const QSqlRecord pageRecord = page.record();
    const QSqlRecord plainRecord = plain.record();
    const int mode = int(state.range(0));
    for (auto _ : state) {
        if (mode == 0) {
            benchmark::DoNotOptimize(MessageTranslationColumnIndexes(pageRecord, MessageColumnIndexes::Uncached{}));
            continue;
        }
        if (mode == 2)
            benchmark::DoNotOptimize(MessageTranslationColumnIndexes(plainRecord));
        benchmark::DoNotOptimize(MessageTranslationColumnIndexes(pageRecord));
    }
}

BENCHMARK(BM_LoginLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageColumnPositions)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DirectLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Debug output is off in the timed runs, as in a release build.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_loadMs > 0 && g_directMs > 0)
        std::printf("login load %.0f ms (goal under 1000 ms), %.2fx the baseline's %.0f ms (goal at most 3x)\n",
                    g_loadMs, g_loadMs / g_directMs, g_directMs);
    bench::closeDirect();
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
