#pragma once

// The baseline the database benchmarks measure against: the same schema and
// key opened through SQLCipher's C interface, with no Qt layer in between.

#include "database/KorvoDBSchema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <iterator>

// Opens (and creates) `path` keyed with the hex key, with the program's
// pragmas, tables and indexes, then runs `parents` (rows the benchmark's
// rows refer to).
template <typename Statements>
sqlite3 *openDirectDatabase(const QString &path, const QString &hexKey, const Statements &parents)
{
    sqlite3 *handle = nullptr;
    const QByteArray file = path.toUtf8();
    sqlite3_open_v2(file.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(handle, 5000);
    const QByteArray key = "x'" + hexKey.toLatin1() + "'";
    sqlite3_key_v2(handle, "main", key.constData(), int(key.size()));
    for (const char *pragma : {"PRAGMA cipher_compatibility = 3;", "PRAGMA journal_mode = WAL",
                               "PRAGMA synchronous = NORMAL", "PRAGMA temp_store = MEMORY",
                               "PRAGMA foreign_keys = ON"})
        sqlite3_exec(handle, pragma, nullptr, nullptr, nullptr);
    QStringList statements = KorvoDBSchema::createTableStatements(false);
    statements << KorvoDBSchema::createIndexStatements(false);
    for (const QString &statement : statements)
        sqlite3_exec(handle, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
    for (const char *statement : parents)
        sqlite3_exec(handle, statement, nullptr, nullptr, nullptr);
    return handle;
}

inline void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}
