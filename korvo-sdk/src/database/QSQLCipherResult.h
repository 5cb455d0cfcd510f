#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

struct sqlite3_stmt;
class QSQLCipherDriver;

// One statement of a QSQLCipherDriver connection. A forward-only query reads
// its values straight from the engine's current row; a scrollable one keeps
// the rows it has stepped over, so that it can move back.
class QSQLCipherResult : public QSqlResult
{
public:
    explicit QSQLCipherResult(const QSQLCipherDriver *driver);
    ~QSQLCipherResult() override;

    // Drops the engine statement; called by the driver before it closes.
    void finalize();
    // The driver is going away: drop the statement and forget the driver.
    void driverGone();

protected:
    QVariant data(int field) override;
    bool isNull(int field) override;
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    bool fetch(int index) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    QVariant handle() const override;
    void detachFromResultSet() override;
    void bindValue(int pos, const QVariant &value, QSql::ParamType type) override;
    using QSqlResult::bindValue;

private:
    void discardStatement();
    bool bindValues();
    bool stepRow();
    QVariant columnValue(int field) const;
    void cacheCurrentRow();
    void buildRecord();
    void setEngineError(const QString &driverText, int type, int code);
    void endOfRows();

    const QSQLCipherDriver *m_driver;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_sql; // the text m_stmt was compiled from
    QSqlRecord m_record;
    int m_recordCompiled = 0; // the engine's recompile count m_record was built at
    QList<QList<QVariant>> m_rows; // stepped rows of a scrollable query
    int m_columns = 0;
    int m_rowsAffected = -1;
    bool m_pendingRow = false; // exec stepped onto the first row already
    bool m_done = false;       // the statement has no more rows
    bool m_onEngineRow = false; // the engine's current row is at()
};
