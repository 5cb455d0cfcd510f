#pragma once

#include "support/LogCapture.h"

#include "database/QSQLCipherDriverPlugin.h"

#include <QFile>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

// Opens a plain (unkeyed) database file under a connection name of its own.
inline QSqlDatabase openPlain(const QString &path, const QString &name)
{
    QSQLCipherDriverPlugin::registerDriver();
    QSqlDatabase db = QSqlDatabase::addDatabase(QSQLCipherDriverPlugin::driverKey(), name);
    db.setDatabaseName(path);
    db.open();
    // Test files need no durability; this keeps the fixture runs short.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    return db;
}

// Runs a script of one statement per line; "--" lines are comments.
inline bool runScript(const QSqlDatabase &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString statement = line.trimmed();
        if (statement.isEmpty() || statement.startsWith(QLatin1String("--")))
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            qWarning().noquote() << "script statement failed:" << statement << query.lastError().text();
            return false;
        }
    }
    return true;
}

inline QStringList column(const QSqlDatabase &db, const QString &statement)
{
    QStringList out;
    QSqlQuery query(db);
    if (!query.exec(statement))
        return {QStringLiteral("error: ") + query.lastError().text()};
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

inline QString scalar(const QSqlDatabase &db, const QString &statement)
{
    const QStringList rows = column(db, statement);
    return rows.isEmpty() ? QString() : rows.first();
}

// The structure of every table: columns with types, defaults and keys,
// foreign keys, and indexes with their columns.
inline QStringList describeSchema(const QSqlDatabase &db)
{
    QStringList out;
    const QStringList tables = column(db, QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const QString &table : tables) {
        for (const QString &c : column(db, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            out << table + QStringLiteral(" column ") + c;
        QStringList keys;
        for (const QString &k : column(db, QStringLiteral(
                 "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('%1')").arg(table)))
            keys << table + QStringLiteral(" fk ") + k;
        keys.sort();
        out << keys;
        QStringList indexes;
        for (const QString &i : column(db, QStringLiteral(
                 "SELECT name, \"unique\", origin FROM pragma_index_list('%1')").arg(table))) {
            const QStringList parts = i.split(QLatin1Char('|'));
            const QString columns = column(db, QStringLiteral(
                "SELECT group_concat(name) FROM pragma_index_info('%1')").arg(parts[0])).join(QString());
            const QString label = parts[2] == QLatin1String("c") ? parts[0] : parts[2];
            indexes << table + QStringLiteral(" index ") + label + QLatin1Char(' ') + parts[1]
                           + QLatin1Char(' ') + columns;
        }
        indexes.sort();
        out << indexes;
    }
    return out;
}

// Every row of every table, with each value's storage class.
inline QStringList dumpRows(const QSqlDatabase &db)
{
    QStringList out;
    const QStringList tables = column(db, QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const QString &table : tables) {
        QStringList names = column(db, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
        QStringList exprs;
        for (const QString &n : names)
            exprs << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(n);
        for (const QString &row : column(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                                 .arg(exprs.join(QStringLiteral(", ")), table)))
            out << table + QLatin1Char(' ') + row;
    }
    return out;
}

