#pragma once

#include <QByteArray>
#include <QString>

class QSqlQuery;
struct sqlite3_stmt;

// Reads the current row of a query the way QSqlQuery::value() and its
// conversions do, without a QVariant for each column. On a forward-only query
// of this project's driver, positioned on a row the engine holds, integers,
// texts and blobs come straight from the engine; anything else (another
// driver, a scrollable query, a row kept after the statement was reset, a
// value of another storage class) goes through QSqlQuery::value(), so the
// answers never differ from it. A negative column reads as empty.
class KorvoDBRowReader
{
public:
    explicit KorvoDBRowReader(const QSqlQuery &query);

    QString text(int column) const;
    QByteArray bytes(int column) const;
    qint64 number(int column) const;
    bool isNull(int column) const;

private:
    // The engine statement when it holds the query's current row, else null.
    sqlite3_stmt *engineRow() const;

    const QSqlQuery &m_query;
    sqlite3_stmt *m_stmt = nullptr;
};
