// Writing downloaded messages: KorvoMessage::bulkInsert against the same
// 36-column INSERT through the SQL engine's C interface, in one run, on two
// encrypted databases with the same schema, keying and pragmas. Both sides
// write 100 000 messages in blocks of 1000, one transaction and one
// MAX(_id)+1 read per block, and start from the same message objects.
// Goal: bulkInsert takes at most 1.5 times the C interface's time.
#include "DirectDatabase.h"
#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBSchema.h"
#include "messaging/KorvoInbox.h"
#include "process/KorvoStartValues.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

using KorvoCore::KorvoInbox;
using KorvoCore::KorvoMessage;

namespace {

constexpr int kMessages = 100000;
constexpr int kBlock = 1000;
const QString kKey = QString::fromLatin1(generateCipherKey().toHex());

const char *const kParents[] = {"INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 'bench')",
                                "INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g', 1)"};

KorvoDBObject &convo()
{
    static KorvoDBObject object;
    object.id = 1;
    return object;
}

const std::vector<std::unique_ptr<KorvoInbox>> &messages()
{
    static const std::vector<std::unique_ptr<KorvoInbox>> all = [] {
        std::vector<std::unique_ptr<KorvoInbox>> out;
        out.reserve(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            auto m = std::make_unique<KorvoInbox>(
                KorvoMessage::Downloaded, false, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')),
                QStringLiteral("g"), 1000, 0, 1700000000 + i / 3, (i % 3) * 1000, QStringLiteral("app"),
                QStringLiteral("sender"), 1000 + i, nullptr, nullptr);
            m->convo = &convo();
            m->bodyText = QStringLiteral("message text number %1 with some words in it").arg(i);
            m->bodyData = QByteArray(48, char(i));
            m->bodyKey = QByteArray(32, char(i + 1));
            out.push_back(std::move(m));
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

// ---- through bulkInsert ----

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
}

int driverInsertAll()
{
    const auto &all = messages();
    int written = 0;
    for (int start = 0; start < kMessages; start += kBlock) {
        QList<QPointer<KorvoMessage>> block;
        block.reserve(kBlock);
        for (int i = start; i < start + kBlock; ++i)
            block << QPointer<KorvoMessage>(all[i].get());
        written += KorvoMessage::bulkInsert(block, false, nullptr);
    }
    return written;
}

// ---- through the C interface ----

sqlite3 *openDirect()
{
    static sqlite3 *db =
        openDirectDatabase(tempDir().filePath(QStringLiteral("direct.sqlite")), kKey, kParents);
    return db;
}

void bindBlob(sqlite3_stmt *stmt, int index, const QByteArray &bytes)
{
    sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

qint32 directNextId(sqlite3 *db)
{
    sqlite3_stmt *max = nullptr;
    sqlite3_prepare_v2(db, "SELECT MAX(_id) from Korvo_Message", -1, &max, nullptr);
    const qint32 next = sqlite3_step(max) == SQLITE_ROW ? sqlite3_column_int(max, 0) + 1 : 1;
    sqlite3_finalize(max);
    return next;
}

// Binds what bindValues binds for an inbox message. The statement names its
// parameters in column order, so the engine numbers them 1 to 36.
void directBind(sqlite3_stmt *s, const KorvoMessage &m, qint32 id)
{
    sqlite3_bind_int(s, 1, id);
    bindText(s, 2, m.msgID);
    bindText(s, 3, m.vGroupID);
    sqlite3_bind_int(s, 4, m.state);
    sqlite3_bind_int(s, 5, 1);
    sqlite3_bind_int64(s, 6, m.readTimestamp);
    sqlite3_bind_int64(s, 7, m.timestamp);
    sqlite3_bind_int(s, 8, m.usec);
    sqlite3_bind_int(s, 9, m.type);
    bindText(s, 10, m.senderAppID);
    bindText(s, 11, m.senderUserID);
    bindBlob(s, 12, m.bodyKey);
    bindText(s, 13, m.bodyText);
    bindBlob(s, 14, m.bodyData);
    sqlite3_bind_int64(s, 15, m.ttl);
    sqlite3_bind_int(s, 16, m.needsSync);
    sqlite3_bind_int64(s, 17, m.destructTime);
    sqlite3_bind_int(s, 18, m.isRead);
    sqlite3_bind_int64(s, 19, m.bor);
    sqlite3_bind_int(s, 20, m.convo->id);
    sqlite3_bind_null(s, 21);
    sqlite3_bind_null(s, 22);
    sqlite3_bind_null(s, 23);
    sqlite3_bind_int(s, 24, m.isMsgStarred);
    bindText(s, 25, m.msgFileName);
    sqlite3_bind_int(s, 26, m.skipCleanup);
    sqlite3_bind_int64(s, 27, m.clientMSN);
    sqlite3_bind_int(s, 28, m.isHidden);
    sqlite3_bind_int(s, 29, m.retryCount);
    sqlite3_bind_int(s, 30, m.fieldRecord.mentionsAnyone());
    sqlite3_bind_int(s, 31, m.isUnreadError);
    sqlite3_bind_int(s, 32, m.rrReceived);
    sqlite3_bind_int64(s, 33, m.rrTimestamp);
    sqlite3_bind_int(s, 34, m.isNetworkError);
    sqlite3_bind_int(s, 35, m.isFileUploadError);
    sqlite3_bind_int64(s, 36, m.lastSendAttemptTimestamp);
}

void directInsertAll(sqlite3 *db)
{
    const QByteArray insert = KorvoMessage::insertStatement().toUtf8();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr);
    if (sqlite3_bind_parameter_count(stmt) != 36
        || sqlite3_bind_parameter_index(stmt, ":lastSendAttemptTimestamp") != 36)
        qFatal("the insert statement's parameters are not in column order");
    const auto &all = messages();
    for (int start = 0; start < kMessages; start += kBlock) {
        qint32 nextId = directNextId(db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = start; i < start + kBlock; ++i) {
            sqlite3_reset(stmt);
            directBind(stmt, *all[i], nextId++);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                qFatal("insert failed: %s", sqlite3_errmsg(db));
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
}

// ---- benchmarks ----

void BM_BulkInsert(benchmark::State &state)
{
    openDriver();
    messages();
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    for (auto _ : state) {
        if (driverInsertAll() != kMessages)
            state.SkipWithError("rows were lost");
        state.PauseTiming();
        QSqlQuery(QStringLiteral("DELETE FROM Korvo_Message"), db);
        for (const auto &m : messages())
            m->id = -1;
        KorvoMessage::clearLiveMessages();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_BulkInsertDirect(benchmark::State &state)
{
    sqlite3 *db = openDirect();
    messages();
    for (auto _ : state) {
        directInsertAll(db);
        state.PauseTiming();
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Korvo_Message", -1, &count, nullptr);
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int(count, 0) != kMessages)
            state.SkipWithError("rows were lost");
        sqlite3_finalize(count);
        sqlite3_exec(db, "DELETE FROM Korvo_Message", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

} // namespace

BENCHMARK(BM_BulkInsert)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BulkInsertDirect)->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    KorvoDBAdapter::closeDB();
    benchmark::Shutdown();
    return 0;
}
