#include "database/KorvoDBIntegrity.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBNames.h"
#include "database/KorvoDBSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace N = KorvoDBNames;

namespace {

// Runs one statement of a rebuild; logs and reports a failure.
bool runStep(const QSqlDatabase &db, const QString &statement, const QString &table)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    qCritical().noquote() << "TABLE MIGRATION: statement failed while rebuilding" << table
                          << "error =" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

void runQuietly(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    query.exec(statement);
}

QString copyClause(const KorvoDBSchema::Table &table)
{
    QStringList names;
    for (const KorvoDBSchema::Column &column : table.columns)
        names << QString(column.name);
    const QString list = names.join(QStringLiteral(", "));
    return QStringLiteral("(%1) SELECT %1").arg(list);
}

} // namespace

bool KorvoDBIntegrity::recreateTable(const QSqlDatabase &db, const QString &table,
                                     const QString &create, const QString &copy,
                                     bool legacyRename)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    // Outside any transaction, or the engine ignores it.
    runQuietly(db, QStringLiteral("PRAGMA foreign_keys = OFF;"));
    if (legacyRename) {
        qDebug() << "RECREATE TABLE: legacy alter table enabled";
        runQuietly(db, QStringLiteral("PRAGMA legacy_alter_table = ON;"));
    }

    // A savepoint nests inside the migration's transaction and acts as a
    // transaction of its own otherwise.
    bool ok = runStep(db, QStringLiteral("SAVEPOINT recreate_table"), table);
    const bool opened = ok;
    ok = ok && runStep(db, QStringLiteral("ALTER TABLE %1 RENAME TO _%1_old;").arg(table), table);
    ok = ok && runStep(db, create, table);
    ok = ok
      && runStep(db, QStringLiteral("INSERT INTO %1 ").arg(table) + copy
                         + QStringLiteral(" FROM _%1_old;").arg(table), table);
    ok = ok && runStep(db, QStringLiteral("DROP TABLE _%1_old").arg(table), table);
    if (ok && table == N::Korvo_ConvoUser::table) {
        ok = runStep(db, QStringLiteral("DROP INDEX IF EXISTS Korvo_ConvoUser_convo_user_Index"), table)
          && runStep(db, QStringLiteral("CREATE INDEX Korvo_ConvoUser_convo_user_Index ON "
                                        "Korvo_ConvoUser (convo, user)"), table);
    }
    if (ok)
        ok = runStep(db, QStringLiteral("RELEASE recreate_table"), table);
    if (!ok) {
        qCritical().noquote() << "TABLE MIGRATION: commit failed for table migration of " + table;
        if (opened) {
            runQuietly(db, QStringLiteral("ROLLBACK TO recreate_table"));
            runQuietly(db, QStringLiteral("RELEASE recreate_table"));
        }
    }

    runQuietly(db, QStringLiteral("PRAGMA foreign_keys = ON;"));
    if (legacyRename) {
        qDebug() << "RECREATE TABLE: legacy alter table disabled";
        runQuietly(db, QStringLiteral("PRAGMA legacy_alter_table = OFF;"));
    }
    return ok;
}

bool KorvoDBIntegrity::rebuildErrorTable(const QSqlDatabase &db)
{
    const KorvoDBSchema::Table *error = KorvoDBSchema::table(N::Korvo_Error::table);
    const bool ok = recreateTable(db, N::Korvo_Error::table,
                                  KorvoDBSchema::createTableStatement(*error), copyClause(*error),
                                  false);
    if (ok)
        qInfo() << "MIGRATION: Korvo_Error Table migrated.";
    else
        qCritical() << "MIGRATION: Failed, Korvo_Error Table not migrated.";
    return ok;
}

bool KorvoDBIntegrity::migrateErrorTableCascade(const QSqlDatabase &db)
{
    QSqlQuery probe = KorvoDBAdapter::execQuery(
        QStringLiteral("PRAGMA foreign_key_list(%1);").arg(N::Korvo_Error::table), db);
    bool cascades = false;
    if (probe.isActive() && probe.next()) {
        const QVariant onDelete = probe.value(QStringLiteral("on_delete"));
        cascades = onDelete.isValid() && onDelete.toString() == QLatin1String("CASCADE");
    }
    probe.finish();
    if (cascades) {
        qInfo() << "MIGRATION: Korvo_Error Table not needed as it was already performed";
        return true;
    }
    return rebuildErrorTable(db);
}

void KorvoDBIntegrity::foreignKeyCheck(const QSqlDatabase &db, bool testMode)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery check(db);
    int orphans = 0;
    int deleted = 0;
    if (!check.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        qCritical() << "DATABASE FOREIGN KEY CHECK: check failed.";
        KorvoDBAdapter::checkSqlError(check.lastError());
    } else {
        qInfo() << (testMode ? "DATABASE FOREIGN KEY CHECK: performing check to detect orphan "
                               "table records. (TEST MODE)"
                             : "DATABASE FOREIGN KEY CHECK: performing check to remove orphan "
                               "table records. (PRODUCTION MODE)");
        // Collect first: deleting while the pragma is being stepped would
        // change what it reports.
        struct Orphan { QString table; qint64 rowId; QString parent; };
        std::vector<Orphan> found;
        while (check.next())
            found.push_back({check.value(0).toString(), check.value(1).toLongLong(),
                             check.value(2).toString()});
        check.finish();
        for (const Orphan &orphan : found) {
            ++orphans;
            const QString where = QStringLiteral("(%1:%2) Parent = %3")
                                      .arg(orphan.table).arg(orphan.rowId).arg(orphan.parent);
            if (testMode) {
                qInfo().noquote() << "\tDetected Orphan " + where;
            } else if (orphan.table == N::Korvo_Message::table) {
                qCritical().noquote() << "DATABASE FOREIGN KEY CHECK: orphan message kept " + where;
            } else {
                QSqlQuery remove(db);
                remove.prepare(QStringLiteral("DELETE FROM %1 WHERE ROWID = ?;").arg(orphan.table));
                remove.addBindValue(orphan.rowId);
                if (!remove.exec()) {
                    qCritical().noquote() << "DATABASE FOREIGN KEY CHECK: delete failed, error ="
                                          << remove.lastError().text();
                    KorvoDBAdapter::checkSqlError(remove.lastError());
                } else {
                    ++deleted;
                }
                qInfo().noquote() << "\tDeleted Orphan " + where;
            }
        }
        if (orphans > 0)
            qWarning() << "FOREIGN KEY CHECK: Total Orphans Found =" << orphans;
        else
            qInfo() << "FOREIGN KEY CHECK: Total Orphans Found =" << orphans;
    }
    check.finish();
    if (testMode || deleted == 0)
        return;

    QSqlQuery validate(db);
    if (!validate.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        qCritical() << "DATABASE FOREIGN KEY CHECK: Validation integrity check failed.";
        KorvoDBAdapter::checkSqlError(validate.lastError());
        return;
    }
    bool remaining = false;
    while (validate.next()) {
        if (validate.value(0).toString() != N::Korvo_Message::table)
            remaining = true;
    }
    if (remaining)
        qCritical() << "DATABASE FOREIGN KEY CHECK: Validation failed, issues still persist. "
                       "Check will be re-run on app re-start.";
    else
        qInfo() << "DATABASE FOREIGN KEY CHECK: Validation succeeded. No further issues found, "
                   "all good!";
}

void KorvoDBIntegrity::integrityCheck()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery();
    query.prepare(QStringLiteral("PRAGMA integrity_check"));
    qInfo() << "DATABASE INTEGRITY CHECK: performing database integrity check.";
    if (!query.exec()) {
        qCritical() << "DATABASE INTEGRITY CHECK: check failed.";
    } else {
        while (query.next())
            qInfo().noquote() << "DATABASE INTEGRITY CHECK INFO: " + query.value(0).toString();
    }
    qInfo() << "DATABASE INTEGRITY CHECK: complete.";
}
