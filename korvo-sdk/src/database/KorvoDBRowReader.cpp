#include "database/KorvoDBRowReader.h"

#include "database/QSQLCipherResult.h"

#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

KorvoDBRowReader::KorvoDBRowReader(const QSqlQuery &query)
    : m_query(query)
{
    // A scrollable query keeps the rows it stepped over and may stand on an
    // earlier one than the engine: only forward-only queries read directly.
    if (!query.isForwardOnly() || !dynamic_cast<const QSQLCipherResult *>(query.result()))
        return;
    m_stmt = static_cast<sqlite3_stmt *>(query.result()->handle().value<void *>());
}

sqlite3_stmt *KorvoDBRowReader::engineRow() const
{
    // A reset statement (rows ended, query finished) no longer holds the row
    // the query reports; the driver answers those from its own copy.
    if (!m_stmt || !m_query.isValid() || !sqlite3_stmt_busy(m_stmt))
        return nullptr;
    return m_stmt;
}

QString KorvoDBRowReader::text(int column) const
{
    if (column < 0)
        return QString();
    sqlite3_stmt *stmt = engineRow();
    if (stmt && column < sqlite3_column_count(stmt)) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_TEXT: {
            const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            return QString::fromUtf8(chars, sqlite3_column_bytes(stmt, column));
        }
        default:
            break;
        }
    }
    return m_query.value(column).toString();
}

QByteArray KorvoDBRowReader::bytes(int column) const
{
    if (column < 0)
        return QByteArray();
    sqlite3_stmt *stmt = engineRow();
    if (stmt && column < sqlite3_column_count(stmt)) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QByteArray();
        case SQLITE_BLOB: {
            const void *data = sqlite3_column_blob(stmt, column);
            return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt, column));
        }
        default:
            break;
        }
    }
    return m_query.value(column).toByteArray();
}

qint64 KorvoDBRowReader::number(int column) const
{
    if (column < 0)
        return 0;
    sqlite3_stmt *stmt = engineRow();
    if (stmt && column < sqlite3_column_count(stmt)) {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt, column);
        default:
            break;
        }
    }
    return m_query.value(column).toLongLong();
}

bool KorvoDBRowReader::isNull(int column) const
{
    if (column < 0)
        return true;
    sqlite3_stmt *stmt = engineRow();
    if (stmt && column < sqlite3_column_count(stmt))
        return sqlite3_column_type(stmt, column) == SQLITE_NULL;
    return m_query.value(column).isNull();
}
