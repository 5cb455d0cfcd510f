// The file vault row of a room or group and the MLS migration routes.
#include "messaging/KorvoConvo.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCleanup.h"
#include "formats/FileVaultIndex.h"
#include "messaging/KorvoConvoListPreload.h"
#include "messaging/KorvoConvoNotifier.h"

#include <QDebug>
#include <QHash>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace KorvoCore {

namespace {

void logFailure(const char *text, const QSqlQuery &query)
{
    qDebug().noquote() << QLatin1String(text) + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
}

struct RouteTable
{
    QReadWriteLock lock;
    QHash<QString, KorvoConvo *> routes;
};

RouteTable &routeTable()
{
    static RouteTable table;
    return table;
}

QString routeText(const QString &source, const QString &destination)
{
    return QStringLiteral("{ src : ") + source + QStringLiteral(", dest : ") + destination + QStringLiteral(" }");
}

} // namespace

void KorvoConvo::loadFileVaultDb(const KorvoConvoListPreload *preload)
{
    if (convoType == OneToOne)
        return;
    if (preload) {
        if (preload->hasVault(id)) {
            const KorvoConvoListPreload::Vault vault = preload->vault(id);
            fileVault = FileVaultInfo();
            fileVault.guid = vault.guid;
            fileVault.domain = vault.domain;
            fileVault.key = vault.key;
            fileVault.fileHash = vault.fileHash;
        }
        return;
    }
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT guid,domain,key,fileHash FROM Korvo_FileVault WHERE convo = ?"));
    query.addBindValue(QString::number(id));
    if (!query.exec()) {
        logFailure("KorvoConvo::loadFileVaultDb, Error=", query);
        return;
    }
    while (query.next()) {
        fileVault = FileVaultInfo();
        fileVault.guid = query.value(0).toString();
        fileVault.domain = query.value(1).toString();
        fileVault.key = query.value(2).toByteArray();
        fileVault.fileHash = query.value(3).toString();
    }
}

// The stored vault's file guids, read before its row goes.
static QStringList storedVaultFileGuids(int convoId)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT fileData FROM Korvo_FileVault WHERE convo = ? LIMIT 1"));
    query.addBindValue(QString::number(convoId));
    if (!query.exec()) {
        logFailure("KorvoConvo::clearFileVaultDb, Error=", query);
        return {};
    }
    if (!query.next())
        return {};
    const QByteArray fileData = query.value(0).toByteArray();
    return fileData.isEmpty() ? QStringList() : FileVaultIndex::fileGuids(fileData);
}

void KorvoConvo::clearFileVaultDb(bool removeContent)
{
    if (convoType == OneToOne)
        return;
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    if (removeContent) {
        for (const QString &guid : storedVaultFileGuids(id)) {
            if (!guid.isEmpty())
                emit KorvoConvoNotifier::instance()->fileContentRemovalRequested(guid);
        }
    }
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("DELETE from Korvo_FileVault where convo = ?"));
    query.addBindValue(QString::number(id));
    if (!query.exec())
        logFailure("KorvoConvo::clearFileVaultDb, Error=", query);
}

// The old row is replaced in one transaction: a failed insert keeps it, and
// the mark stays so that the next save tries again.
void KorvoConvo::saveFileVaultDb()
{
    if (!fileVaultDirty)
        return;
    if (convoType == OneToOne) {
        fileVaultDirty = false;
        return;
    }
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    if (!db.transaction()) {
        qDebug().noquote() << "Error inserting:\n" + db.lastError().text();
        return;
    }
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("DELETE from Korvo_FileVault where convo = ?"));
    clear.addBindValue(QString::number(id));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO Korvo_FileVault (guid, key, fileHash, convo, fileData, timestamp) "
                                  "VALUES (:GUID, :KEY, :FILEHASH, :CONVO, :FILEDATA, :TIMESTAMP)"));
    insert.bindValue(QStringLiteral(":GUID"), fileVault.guid);
    insert.bindValue(QStringLiteral(":KEY"), fileVault.key);
    insert.bindValue(QStringLiteral(":FILEHASH"), fileVault.fileHash);
    insert.bindValue(QStringLiteral(":CONVO"), QString::number(id));
    insert.bindValue(QStringLiteral(":FILEDATA"), fileVault.fileData);
    insert.bindValue(QStringLiteral(":TIMESTAMP"), fileVault.timestamp);
    if (!clear.exec()) {
        logFailure("KorvoConvo::clearFileVaultDb, Error=", clear);
        db.rollback();
        return;
    }
    if (!insert.exec()) {
        logFailure("Error inserting:\n", insert);
        db.rollback();
        return;
    }
    if (!db.commit()) {
        db.rollback();
        return;
    }
    fileVaultDirty = false;
}

void KorvoConvo::addMlsMigrationRoute(const QString &source, const QString &destination, qint64 now)
{
    KorvoConvo *target = convoForMlsChatId(destination);
    if (!target) {
        qWarning().noquote() << "MLS SERVICE MIGRATION: MLS chat not found for added migration, "
                                    + routeText(source, destination);
        return;
    }
    if (!KorvoDBBookkeeping::addMlsMigration(source, destination, now)) {
        qWarning().noquote() << "MLS SERVICE MIGRATION: failed to add MLS upgrade migration route, "
                                    + routeText(source, destination);
        return;
    }
    QWriteLocker lock(&routeTable().lock);
    routeTable().routes.insert(source, target);
    qDebug().noquote() << "MLS SERVICE MIGRATION: added migration, " + routeText(source, destination);
}

void KorvoConvo::loadMlsMigrations()
{
    {
        QReadLocker lock(&routeTable().lock);
        if (!routeTable().routes.isEmpty())
            return;
    }
    QList<QPair<QString, QString>> rows;
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query(KorvoDBAdapter::getConnection());
        if (!query.exec(QStringLiteral("SELECT * FROM Korvo_MlsChatMigration"))) {
            logFailure("KorvoConvo::loadMlsMigrations, Error=", query);
            return;
        }
        const int orig = query.record().indexOf(QStringLiteral("chatIdOrig"));
        const int dest = query.record().indexOf(QStringLiteral("chatIdNew"));
        while (query.next())
            rows.append({query.value(orig).toString(), query.value(dest).toString()});
    }
    for (const auto &[source, destination] : std::as_const(rows)) {
        if (KorvoConvo *target = convoForMlsChatId(destination)) {
            QWriteLocker lock(&routeTable().lock);
            routeTable().routes.insert(source, target);
            qDebug().noquote() << "MLS SERVICE MIGRATION: loaded migration, " + routeText(source, destination);
        } else {
            qWarning().noquote() << "MLS SERVICE MIGRATION: MLS chat not found for loaded migration, "
                                        + routeText(source, destination);
            KorvoDBCleanup::purgeMlsMigrations(destination);
        }
    }
}

int KorvoConvo::purgeMlsMigrationRoutes(qint64 now)
{
    const int purged = KorvoDBCleanup::purgeMlsMigrations(now);
    if (purged != 0)
        qDebug().noquote() << QStringLiteral("MLS SERVICE MIGRATION: purged %1 MLS upgrade migration route entries.")
                                  .arg(purged);
    return purged;
}

KorvoConvo *KorvoConvo::migrationTargetFor(const QString &chatId)
{
    QReadLocker lock(&routeTable().lock);
    return routeTable().routes.value(chatId);
}

void KorvoConvo::removeMlsMigrationTo(const QString &chatId)
{
    {
        QWriteLocker lock(&routeTable().lock);
        auto &routes = routeTable().routes;
        auto it = routes.begin();
        while (it != routes.end() && !(it.value() && it.value()->mlsChatId() == chatId))
            ++it;
        if (it == routes.end())
            return;
        routes.erase(it);
    }
    KorvoDBCleanup::purgeMlsMigrations(chatId);
}

void KorvoConvo::forgetRoutes(const KorvoConvo *convo)
{
    QWriteLocker lock(&routeTable().lock);
    auto &routes = routeTable().routes;
    for (auto it = routes.begin(); it != routes.end();)
        it = it.value() == convo ? routes.erase(it) : std::next(it);
}

void KorvoConvo::clearMlsMigrationRoutes()
{
    QWriteLocker lock(&routeTable().lock);
    routeTable().routes.clear();
}

} // namespace KorvoCore
