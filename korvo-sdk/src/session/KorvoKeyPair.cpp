#include "session/KorvoKeyPair.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCleanup.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionClock.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace KorvoCore {

std::atomic<bool> KorvoKeyPair::fallbackRotationNeeded{false};
std::atomic<qint64> KorvoKeyPair::lastFallbackUploadTime{0};

namespace {

std::atomic<qint32> g_fallbackExpiration{3600};
std::atomic<qint32> g_unusedExpiration{3600};
std::atomic<qint32> g_normalExpiration{3600};

bool quietMode()
{
    return KorvoStartValues::runtimeMode() == 2;
}

qint64 systemNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The application clock's time, -1 without one.
qint64 applicationNow()
{
    KorvoSessionClock *clock = KorvoSession::clock();
    return clock && clock->exists() ? clock->currentTime() : -1;
}

const QString &insertText()
{
    static const QString text =
        QStringLiteral("INSERT INTO Korvo_KeyPair( %1, %2, %3, %4, %5, %6, %7) VALUES( :%1, :%2, :%3, :%4, :%5, :%6, :%7)")
            .arg(QStringLiteral("identifier"), QStringLiteral("timestamp"), QStringLiteral("expireTime"),
                 QStringLiteral("privateKey"), QStringLiteral("publicKey"), QStringLiteral("threshold"),
                 QStringLiteral("dnd"));
    return text;
}

const QString &updateText()
{
    static const QString text =
        QStringLiteral("UPDATE Korvo_KeyPair SET %2=:%2, %3=:%3, %4=:%4, %5=:%5, %6=:%6, %7=:%7 WHERE %1=:%1")
            .arg(QStringLiteral("identifier"), QStringLiteral("timestamp"), QStringLiteral("expireTime"),
                 QStringLiteral("privateKey"), QStringLiteral("publicKey"), QStringLiteral("threshold"),
                 QStringLiteral("dnd"));
    return text;
}

// A prepared statement with positional values, run on this thread's
// connection; the caller holds the database mutex.
bool runBound(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    query = KorvoDBAdapter::forwardQuery();
    if (!query.prepare(statement))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

QString sqlError(const QSqlQuery &query)
{
    return query.lastError().text();
}

// The first column of the first row as a number; `fallback` when the query
// fails or yields nothing.
qint64 scalar(const QString &statement, const QVariantList &values, qint64 fallback, bool *failed,
              QString *error)
{
    QSqlQuery query;
    if (!runBound(query, statement, values)) {
        if (failed)
            *failed = true;
        if (error)
            *error = sqlError(query);
        KorvoDBAdapter::checkSqlError(query.lastError());
        return fallback;
    }
    return query.next() ? query.value(0).toLongLong() : fallback;
}

} // namespace

KorvoKeyPair::KorvoKeyPair(qint32 identifier)
{
    load(identifier);
}

KorvoKeyPair::KorvoKeyPair(bool fallbackKey, qint32 expire, qint32 keyId, const QByteArray &priv,
                           const QByteArray &pub, qint32 stamp)
    : identifier(keyId), fallback(fallbackKey), expireTime(expire), timestamp(stamp),
      privateKey(priv), publicKey(pub)
{
    dirty = true;
}

KorvoKeyPair::~KorvoKeyPair() = default;

void KorvoKeyPair::load(qint32 keyId)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    if (!runBound(query, QStringLiteral("SELECT * FROM Korvo_KeyPair WHERE identifier = ?"), {keyId})) {
        qWarning().noquote() << "buildRetrieveKeyPairQuery: Could not retrieve keypair, Error=" + sqlError(query);
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    if (!query.next())
        return;
    // A copy of the current row's values: moving on to look for a second row
    // leaves it intact.
    const QSqlRecord row = query.record();
    if (query.next()) {
        qCritical() << "buildRetrieveKeyPairQuery: Multiple keypair results (should only be one), result ignored.";
        return;
    }
    readRecord(row);
}

// Fills this object from one stored row; it then counts as saved.
void KorvoKeyPair::readRecord(const QSqlRecord &row)
{
    fallback = row.value(QStringLiteral("dnd")).toInt() == 1;
    expireTime = row.value(QStringLiteral("expireTime")).toInt();
    timestamp = row.value(QStringLiteral("timestamp")).toInt();
    privateKey = row.value(QStringLiteral("privateKey")).toByteArray();
    publicKey = row.value(QStringLiteral("publicKey")).toByteArray();
    identifier = row.value(QStringLiteral("identifier")).toInt();
    id = identifier;
    dirty = false;
}

bool KorvoKeyPair::save()
{
    if (!needsSave())
        return false;
    const bool inserting = id == -1;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    if (!query.prepare(inserting ? insertText() : updateText())) {
        qWarning().noquote() << (inserting ? "KEYPAIR SAVE: Failed, can't prepare insert query, id="
                                           : "KEYPAIR SAVE: Failed, can't prepare update query, id=")
                                    + QString::number(identifier) + ", lasterror=" + sqlError(query);
        return false;
    }
    query.bindValue(QStringLiteral(":identifier"), identifier);
    query.bindValue(QStringLiteral(":timestamp"), timestamp);
    query.bindValue(QStringLiteral(":expireTime"), expireTime);
    query.bindValue(QStringLiteral(":privateKey"), privateKey);
    query.bindValue(QStringLiteral(":publicKey"), publicKey);
    query.bindValue(QStringLiteral(":threshold"), 0);
    query.bindValue(QStringLiteral(":dnd"), fallback ? 1 : 0);
    if (!query.exec()) {
        qWarning().noquote() << (inserting ? "KEYPAIR SAVE: Failed, NOT inserted id="
                                           : "KEYPAIR SAVE: Failed, NOT updated  id=")
                                    + QString::number(identifier) + ", lasterror=" + sqlError(query);
        KorvoDBAdapter::checkSqlError(query.lastError());
        return false;
    }
    if (inserting)
        id = identifier;
    dirty = false;
    if (!quietMode())
        qInfo().noquote() << "KEYPAIR SAVE: Success, id:" << identifier << (fallback ? "(fallback)" : "");
    return true;
}

void KorvoKeyPair::consume(KorvoSessionAccount *account)
{
    if (account && identifier > account->highestConsumedKeyPairId()) {
        account->setHighestConsumedKeyPairId(identifier);
        account->save();
    }
    if (!fallback) {
        const qint64 expiry = systemNow() + normalKeyExpiration();
        if (KorvoDBCleanup::expireKeyPairQuery(identifier, expiry)) {
            expireTime = qint32(expiry);
            if (!quietMode())
                qInfo().noquote() << "CONSUMED KEYPAIR: " + QString::number(identifier);
        }
        return;
    }
    if (!quietMode())
        qInfo().noquote() << "CONSUMED KEYPAIR: " + QString::number(identifier) + " (fallback key)";
    if (expireTime == 0)
        fallbackRotationNeeded.store(true);
}

QList<std::shared_ptr<KorvoKeyPair>> KorvoKeyPair::getKeyPairsWithID(qint32 keyId)
{
    // Every row is read here rather than reloaded by its identifier: a rebuilt
    // batch can store an identifier twice, and a load by identifier refuses
    // such rows, which would leave a message for the older pair unreadable.
    QList<std::shared_ptr<KorvoKeyPair>> pairs;
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query;
        if (!runBound(query, QStringLiteral("SELECT * FROM Korvo_KeyPair WHERE identifier = ? ORDER BY timestamp ASC"),
                      {QString::number(keyId)})) {
            qCritical().noquote() << "KorvoKeyPair::getKeyPairsWithID: " + sqlError(query);
            KorvoDBAdapter::checkSqlError(query.lastError());
        } else {
            while (query.next()) {
                auto pair = std::make_shared<KorvoKeyPair>(false, 0, 0, QByteArray(), QByteArray(), 0);
                pair->readRecord(query.record());
                pairs << pair;
            }
        }
    }
    if (pairs.isEmpty())
        fallbackRotationNeeded.store(true);
    return pairs;
}

void KorvoKeyPair::expireUnusedKeyPairs(KorvoSessionAccount *account)
{
    const qint64 highest = account ? account->highestConsumedKeyPairId() : 0;
    const QString where = QStringLiteral("WHERE (dnd = 0) AND (expireTime = 0) AND (identifier < ?)");
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    bool failed = false;
    QString error;
    const qint64 count = scalar(QStringLiteral("SELECT COUNT(identifier) FROM Korvo_KeyPair ") + where,
                                {QString::number(highest)}, 0, &failed, &error);
    if (failed)
        qCritical().noquote() << "EXPIRE UNUSED KEYPAIRS: Failed unused/skipped keys count, Error=" + error;
    if (count == 0)
        return;
    // Without an application clock the system clock stands in: an expiry
    // counted from -1 would lie in 1970 and delete the keys at once.
    qint64 now = applicationNow();
    if (now < 0)
        now = systemNow();
    QSqlQuery update;
    if (!runBound(update, QStringLiteral("UPDATE Korvo_KeyPair SET expireTime = ? ") + where,
                  {now + unusedKeyExpiration(), QString::number(highest)})) {
        qCritical().noquote() << "EXPIRE UNUSED KEYPAIRS: Failed unused/skipped keys expire, Error=" + sqlError(update);
        KorvoDBAdapter::checkSqlError(update.lastError());
        return;
    }
    qInfo().noquote() << QStringLiteral("EXPIRE UNUSED KEYPAIRS: Total %1 Unused/Skipped keys marked for expiration.").arg(count);
}

void KorvoKeyPair::expireFallbackKeyPairsBefore(qint32 keyId)
{
    QList<QPair<qint32, qint32>> rows;
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query;
        if (!runBound(query, QStringLiteral("SELECT identifier, expireTime FROM Korvo_KeyPair WHERE (dnd = 1) AND (expireTime = 0) AND (identifier < ?) ORDER BY identifier DESC"),
                      {keyId})) {
            qCritical().noquote() << "EXPIRE FALLBACKS: Query failed, Error=" + sqlError(query);
            KorvoDBAdapter::checkSqlError(query.lastError());
            return;
        }
        while (query.next())
            rows.append({query.value(0).toInt(), query.value(1).toInt()});
    }
    qInfo() << "EXPIRE FALLLBACK KEYS:";
    for (const auto &row : std::as_const(rows)) {
        if (row.second != 0)
            continue;
        if (KorvoDBCleanup::expireKeyPairQuery(row.first, systemNow() + fallbackKeyExpiration()))
            qInfo().noquote() << "EXPIRE FALLBACK KEYPAIR: " + QString::number(row.first);
    }
}

void KorvoKeyPair::keyPairMaintenance(KorvoSessionAccount *account)
{
    expireUnusedKeyPairs(account);
    KorvoDBCleanup::deleteExpiredKeyPairs(applicationNow());
}

int KorvoKeyPair::countActiveKeyPairs(bool includeFallback)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    return int(scalar(includeFallback
                          ? QStringLiteral("SELECT COUNT(identifier) FROM Korvo_KeyPair WHERE (expireTime = 0)")
                          : QStringLiteral("SELECT COUNT(identifier) FROM Korvo_KeyPair WHERE (dnd = 0) AND (expireTime = 0)"),
                      {}, 0, nullptr, nullptr));
}

qint32 KorvoKeyPair::mostRecentFallbackKeyId()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    return qint32(scalar(QStringLiteral("SELECT identifier FROM Korvo_KeyPair WHERE (dnd = 1) ORDER BY identifier DESC LIMIT 1"),
                         {}, 0, nullptr, nullptr));
}

qint32 KorvoKeyPair::highestKeyPairId()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    return qint32(scalar(QStringLiteral("SELECT identifier FROM Korvo_KeyPair ORDER by identifier DESC LIMIT 1"),
                         {}, 0, nullptr, nullptr));
}

qint32 KorvoKeyPair::activeFallbackKeyId(qint32 serverFallbackKeyId)
{
    bool failed = false;
    QString error;
    qint64 found = 0;
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        found = scalar(QStringLiteral("SELECT identifier FROM Korvo_KeyPair WHERE (identifier = ?) AND (dnd = 1) AND (expireTime = 0) ORDER BY timestamp ASC LIMIT 1"),
                       {serverFallbackKeyId}, 0, &failed, &error);
    }
    if (found != 0) {
        qInfo() << "ACTIVE CLIENT FALLBACK KEY ID: found matching client fallback.";
        return qint32(found);
    }
    if (failed)
        qCritical().noquote() << "GET ACTIVE FALLBACK KEYPAIR ID: Failed, Error=" + error;
    const qint32 recent = mostRecentFallbackKeyId();
    qInfo() << "ACTIVE CLIENT FALLBACK KEY ID: no matching client fallback, retrieved most recent client fallback.";
    return recent;
}

int KorvoKeyPair::verifySinceLastFallbackUpload(qint32 serverId)
{
    const qint64 last = lastFallbackUploadTime.load();
    if (last != 0) {
        const qint64 ms = qMax<qint64>(0, systemNow() - last) * 1000;
        qInfo().noquote() << "VERIFY SINCE LAST FALLBACK UPLOAD: "
                                 + QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000,
                                                     (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
    }
    if (serverId == 0)
        return 0;
    const qint32 client = activeFallbackKeyId(serverId);
    qInfo().noquote() << "SERVER FALLBACK KEY ID: " + QString::number(serverId);
    qInfo().noquote() << "CLIENT FALLBACK KEY ID: " + QString::number(client);
    if (serverId < client) {
        logKeyPairs(true, client);
        return -1;
    }
    if (serverId == client)
        return 0;
    logKeyPairs(true, serverId);
    return 1;
}

QString KorvoKeyPair::expiryText(qint32 expire)
{
    if (expire == 0)
        return QStringLiteral("Not Used");
    return QDateTime::fromSecsSinceEpoch(expire).toLocalTime().toString(Qt::TextDate);
}

QString KorvoKeyPair::keyPairDumpText()
{
    QString text;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query;
    if (!runBound(query, QStringLiteral("SELECT * FROM Korvo_KeyPair ORDER BY identifier"), {}))
        return text;
    const QSqlRecord row = query.record();
    const int idColumn = row.indexOf(QStringLiteral("identifier"));
    const int dndColumn = row.indexOf(QStringLiteral("dnd"));
    const int expireColumn = row.indexOf(QStringLiteral("expireTime"));
    while (query.next()) {
        text += QString::number(query.value(idColumn).toInt())
                + (query.value(dndColumn).toInt() == 1 ? QStringLiteral("\t(fallback)\t\t")
                                                      : QStringLiteral("\t\t\t"))
                + expiryText(query.value(expireColumn).toInt()) + QLatin1Char('\n');
    }
    return text;
}

void KorvoKeyPair::logKeyPairs(bool fallbackOnly, qint32 highestIdentifier)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const qint64 count = scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_KeyPair "), {}, -1, nullptr, nullptr);
    qInfo() << "KEYPAIRS: " << count << "entries in key database.";
    qInfo() << "KEYPAIRS: Key-Id" << "\tExpireTime";
    QSqlQuery query;
    if (!runBound(query, fallbackOnly
                             ? QStringLiteral("SELECT * FROM Korvo_KeyPair where (dnd = 1) ORDER BY identifier")
                             : QStringLiteral("SELECT * FROM Korvo_KeyPair ORDER BY identifier"),
                  {}))
        return;
    const QSqlRecord row = query.record();
    const int idColumn = row.indexOf(QStringLiteral("identifier"));
    const int dndColumn = row.indexOf(QStringLiteral("dnd"));
    const int expireColumn = row.indexOf(QStringLiteral("expireTime"));
    while (query.next()) {
        const qint32 keyId = query.value(idColumn).toInt();
        if (keyId > highestIdentifier)
            continue;
        const bool isFallback = query.value(dndColumn).toInt() == 1;
        qInfo().noquote() << "KEYPAIRS:" << keyId << expiryText(query.value(expireColumn).toInt())
                          << (isFallback ? "\t(fallback)" : "");
    }
}

void KorvoKeyPair::setKeyExpirations(qint32 fallbackSeconds, qint32 unusedSeconds, qint32 normalSeconds)
{
    g_fallbackExpiration.store(fallbackSeconds);
    g_unusedExpiration.store(unusedSeconds);
    g_normalExpiration.store(normalSeconds);
    qDebug().noquote() << QStringLiteral("CONFIG KEY EXPIRATIONS:\n\tfallback       = %1s\n\tunused/skipped = %2s\n\tnormal         = %3s")
                              .arg(fallbackSeconds).arg(unusedSeconds).arg(normalSeconds);
}

qint32 KorvoKeyPair::fallbackKeyExpiration() { return g_fallbackExpiration.load(); }
qint32 KorvoKeyPair::unusedKeyExpiration() { return g_unusedExpiration.load(); }
qint32 KorvoKeyPair::normalKeyExpiration() { return g_normalExpiration.load(); }

} // namespace KorvoCore
