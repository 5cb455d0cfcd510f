// A conversation's messages, measured against the bare database in one run.
//
// Pages: a conversation of 100 000 stored messages. One 50-row page through
// the conversation cache (rows to KorvoInbox objects, cached and linked)
// beside reading the same 50 rows through the SQL engine's C interface and
// parsing their bodies; goal: at most 2x. The C side binds its LIMIT, which
// makes the engine compile the statement again on each read; the page
// statement of the cache carries it as a literal and does not. The page statement alone (through
// the Qt driver, rows stepped, nothing built) gives the query's own share.
// Windows: 25 messages on each side of one message, served from the linked
// cache beside the same window read from the database; goal: memory at
// least 10x faster.
//
// Incoming: addMessage with its save for 10 000 decoded received text
// messages spread over 100 conversations, beside the bare INSERT of the same
// rows through the C interface (one commit per message in both: addMessage
// writes the message and its conversation's row together); goal: at most 2x.
// Reported as messages per second.
#include "DirectDatabase.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "process/KorvoStartValues.h"

#include "MessageBody.pb.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;

namespace {

constexpr int kStored = 100000;
constexpr int kIncoming = 10000;
constexpr int kIncomingConvos = 100;
const QString kKey = QString::fromLatin1(generateCipherKey().toHex());
const QString kGroup = QStringLiteral("G%1").arg(1, 63, 16, QLatin1Char('0'));

const char *const kParents[] = {"INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 'bench')"};

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString hexId(int n, int width = 32)
{
    return QStringLiteral("%1").arg(n, width, 16, QLatin1Char('0'));
}

QByteArray textBody(int n)
{
    MessageBody body;
    body.set_senderusername("sender");
    body.mutable_text()->set_text(QStringLiteral("message text number %1 with some words in it").arg(n).toStdString());
    return QByteArray::fromStdString(body.SerializeAsString());
}

// The stored conversation's rows; the same statement on both databases.
const char *kRowInsert = "INSERT INTO Korvo_Message (_id, msgID, vGroupID, class, state, timestamp, usec, type, "
                         "convo, isRead, ttl, destructTime, senderUserID, bodyData, skipCleanup, isHidden) "
                         "VALUES (?, ?, ?, 1, 1, ?, ?, 1000, 1, 1, 0, -1, 'sender', ?, 0, 0)";

void seedDriver()
{
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account, convoType) VALUES (1, '%1', 1, 2)")
                  .arg(kGroup),
              db);
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QString::fromLatin1(kRowInsert));
    for (int i = 1; i <= kStored; ++i) {
        q.bindValue(0, i);
        q.bindValue(1, hexId(i));
        q.bindValue(2, kGroup);
        q.bindValue(3, 1600000000 + i / 3);
        q.bindValue(4, i % 3);
        q.bindValue(5, textBody(i));
        q.exec();
    }
    db.commit();
}

void openDriver()
{
    static bool opened = false;
    if (opened)
        return;
    KorvoStartValues::setRuntimeMode(0);
    KorvoDBAdapter::setDataDirectory(tempDir().path());
    bool lockFailed = false;
    opened = KorvoDBAdapter::initializeDB(kKey, &lockFailed, nullptr, nullptr);
    for (const char *statement : kParents)
        QSqlQuery(QString::fromLatin1(statement), KorvoDBAdapter::getConnection());
    seedDriver();
}

sqlite3 *direct()
{
    static sqlite3 *db = [] {
        sqlite3 *handle = openDirectDatabase(tempDir().filePath(QStringLiteral("direct.sqlite")), kKey, kParents);
        const QByteArray convo = QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account, convoType) "
                                                "VALUES (1, '%1', 1, 2)")
                                     .arg(kGroup)
                                     .toUtf8();
        sqlite3_exec(handle, convo.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(handle, kRowInsert, -1, &stmt, nullptr);
        for (int i = 1; i <= kStored; ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_int(stmt, 1, i);
            bindText(stmt, 2, hexId(i));
            bindText(stmt, 3, kGroup);
            sqlite3_bind_int(stmt, 4, 1600000000 + i / 3);
            sqlite3_bind_int(stmt, 5, i % 3);
            const QByteArray body = textBody(i);
            sqlite3_bind_blob(stmt, 6, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        return handle;
    }();
    return db;
}

std::unique_ptr<KorvoConvo> loadConvo()
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Korvo_Convo WHERE _id = 1"));
    if (!query.exec() || !query.next())
        return nullptr;
    const ConvoColumnIndexes columns(query.record());
    return std::make_unique<KorvoConvo>(nullptr, query, columns);
}

// Takes a page out of the cache and frees its objects. The application's
// reaper frees paged-out objects after its delay on the event loop, which a
// benchmark never runs; left to it, every read would land on fresh pages and
// the heap would only grow, which the application never sees.
void dropCachedMessages(KorvoConvo *convo)
{
    QList<KorvoNotifyList::Item> items;
    convo->messageList.getAllItems(items, true);
    convo->messageList.clear();
    KorvoMessage::clearLiveMessages();
    for (const KorvoNotifyList::Item &item : std::as_const(items))
        delete item.data();
}

// ---- pages ---------------------------------------------------------------------

void BM_PageThroughCache(benchmark::State &state)
{
    openDriver();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<KorvoConvo> convo = loadConvo();
        convo->allOlderMessagesCached(); // the oldest stored time is asked once per conversation
        state.ResumeTiming();
        convo->cacheMessages(0, KorvoConvo::messagePageSize);
        state.PauseTiming();
        if (convo->messageList.count() != KorvoConvo::messagePageSize)
            state.SkipWithError("the page is not 50 messages");
        dropCachedMessages(convo.get());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * KorvoConvo::messagePageSize);
}

void BM_PageDirect(benchmark::State &state)
{
    sqlite3 *db = direct();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * from Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT ON WM._id = WMT.cid "
                       "WHERE WM.convo = ? ORDER BY WM.timestamp DESC, WM.usec DESC LIMIT ?",
                       -1, &stmt, nullptr);
    int bodyColumn = -1;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (qstrcmp(sqlite3_column_name(stmt, c), "bodyData") == 0)
            bodyColumn = c;
    }
    for (auto _ : state) {
        sqlite3_reset(stmt);
        sqlite3_bind_int(stmt, 1, 1);
        sqlite3_bind_int(stmt, 2, KorvoConvo::messagePageSize);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            MessageBody body;
            body.ParseFromArray(sqlite3_column_blob(stmt, bodyColumn), sqlite3_column_bytes(stmt, bodyColumn));
            benchmark::DoNotOptimize(body);
            ++rows;
        }
        if (rows != KorvoConvo::messagePageSize)
            state.SkipWithError("the page is not 50 rows");
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * KorvoConvo::messagePageSize);
}

void BM_PageQueryOnly(benchmark::State &state)
{
    openDriver();
    for (auto _ : state) {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query(KorvoDBAdapter::getConnection());
        KorvoDBMessageQueries::cacheMessagesQuery(query, 1, -1, 0, KorvoConvo::messagePageSize);
        query.exec();
        int rows = 0;
        while (query.next())
            ++rows;
        if (rows != KorvoConvo::messagePageSize)
            state.SkipWithError("the page is not 50 rows");
    }
    state.SetItemsProcessed(state.iterations() * KorvoConvo::messagePageSize);
}

// ---- windows -------------------------------------------------------------------

constexpr int kSide = 25;
const int kAnchor = kStored - 100;

void BM_WindowFromMemory(benchmark::State &state)
{
    openDriver();
    std::unique_ptr<KorvoConvo> convo = loadConvo();
    convo->cacheMessages(0, 200);
    for (auto _ : state) {
        const QList<KorvoMessage *> window = KorvoConvo::messagesAround(hexId(kAnchor), convo.get(), kSide, kSide);
        if (window.size() != 2 * kSide + 1)
            state.SkipWithError("the window is not complete");
    }
    convo->messageList.deleteAll();
    KorvoMessage::clearLiveMessages();
}

void BM_WindowFromDatabase(benchmark::State &state)
{
    openDriver();
    std::unique_ptr<KorvoConvo> convo = loadConvo();
    for (auto _ : state) {
        const QList<KorvoMessage *> window = KorvoConvo::messagesAround(hexId(kAnchor), convo.get(), kSide, kSide);
        state.PauseTiming();
        if (window.size() != 2 * kSide + 1)
            state.SkipWithError("the window is not complete");
        // Out of the cache again, so that the next window is read again.
        dropCachedMessages(convo.get());
        state.ResumeTiming();
    }
}

// ---- incoming ------------------------------------------------------------------

std::vector<KorvoInbox *> incomingMessages(const std::vector<std::unique_ptr<KorvoConvo>> &convos)
{
    std::vector<KorvoInbox *> out;
    out.reserve(kIncoming);
    for (int i = 0; i < kIncoming; ++i) {
        auto *m = new KorvoInbox(KorvoMessage::Downloaded, false, hexId(500000 + i), convos[i % kIncomingConvos]->vGroupID,
                                 1000, 0, 1700000000 + i, 0, QStringLiteral("app"), QStringLiteral("sender"),
                                 1000 + i, nullptr, nullptr);
        m->bodyData = textBody(i);
        m->bodyKey = QByteArray(32, char(i));
        m->bodyText = QStringLiteral("message text number %1 with some words in it").arg(i);
        out.push_back(m);
    }
    return out;
}

void BM_AddIncoming(benchmark::State &state)
{
    openDriver();
    std::vector<std::unique_ptr<KorvoConvo>> convos;
    for (int c = 0; c < kIncomingConvos; ++c)
        convos.push_back(std::make_unique<KorvoConvo>(nullptr, QStringLiteral("G%1").arg(c + 10, 63, 16, QLatin1Char('0')),
                                                      QString(), QList<KorvoCore::KorvoUser *>(), 3600, 0, true,
                                                      false, true));
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<KorvoInbox *> messages = incomingMessages(convos);
        state.ResumeTiming();
        for (int i = 0; i < kIncoming; ++i)
            convos[i % kIncomingConvos]->addMessage(messages[i]);
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * kIncoming, benchmark::Counter::kIsRate);
}

void BM_InsertIncomingDirect(benchmark::State &state)
{
    sqlite3 *db = direct();
    const QByteArray insert = KorvoMessage::insertStatement().toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr);
    qint32 nextId = kStored + 1;
    for (auto _ : state) {
        for (int i = 0; i < kIncoming; ++i) {
            const QByteArray body = textBody(i);
            const QString text = QStringLiteral("message text number %1 with some words in it").arg(i);
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            sqlite3_bind_int(stmt, 1, nextId++);
            bindText(stmt, 2, hexId(500000 + i));
            bindText(stmt, 3, kGroup);
            sqlite3_bind_int(stmt, 4, KorvoMessage::Downloaded);
            sqlite3_bind_int(stmt, 5, 1);
            sqlite3_bind_int64(stmt, 6, 0);
            sqlite3_bind_int64(stmt, 7, 1700000000 + i);
            sqlite3_bind_int(stmt, 8, 0);
            sqlite3_bind_int(stmt, 9, 1000);
            bindText(stmt, 10, QStringLiteral("app"));
            bindText(stmt, 11, QStringLiteral("sender"));
            const QByteArray key(32, char(i));
            sqlite3_bind_blob(stmt, 12, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            bindText(stmt, 13, text);
            sqlite3_bind_blob(stmt, 14, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 20, 1);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
        }
    }
    sqlite3_finalize(stmt);
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * kIncoming, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PageThroughCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageQueryOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFromMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFromDatabase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddIncoming)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertIncomingDirect)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    sqlite3_close_v2(direct());
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
