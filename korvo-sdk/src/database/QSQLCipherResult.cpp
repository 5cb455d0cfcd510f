#include "database/QSQLCipherResult.h"

#include "database/QSQLCipherDriver.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>

#include <sqlite3.h>

namespace {

QMetaType fieldType(const char *declared)
{
    const QByteArray type = QByteArray(declared ? declared : "").toUpper();
    if (type.contains("INT"))
        return QMetaType::fromType<qlonglong>();
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return QMetaType::fromType<double>();
    if (type.contains("BLOB"))
        return QMetaType::fromType<QByteArray>();
    return QMetaType::fromType<QString>();
}

int bindOne(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime:
        return sqlite3_bind_text(stmt, index,
                                 value.toDateTime().toString(Qt::ISODateWithMs).toUtf8().constData(),
                                 -1, SQLITE_TRANSIENT);
    case QMetaType::QString: {
        const QString text = value.toString();
        return sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * sizeof(QChar)),
                                   SQLITE_TRANSIENT);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

} // namespace

QSQLCipherResult::QSQLCipherResult(const QSQLCipherDriver *driver)
    : QSqlResult(driver), m_driver(driver)
{
    m_driver->attach(this);
}

QSQLCipherResult::~QSQLCipherResult()
{
    finalize();
    if (m_driver)
        m_driver->detach(this);
}

void QSQLCipherResult::driverGone()
{
    finalize();
    m_driver = nullptr;
}

void QSQLCipherResult::finalize()
{
    if (m_stmt) {
        if (m_driver)
            m_driver->releaseStatement(m_sql, m_stmt, m_record, m_recordCompiled);
        else
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_sql.clear();
    m_rows.clear();
    m_record = QSqlRecord();
    m_columns = 0;
    m_pendingRow = false;
    m_done = true;
    m_onEngineRow = false;
}

// A statement that failed to compile or check is not kept for reuse.
void QSQLCipherResult::discardStatement()
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    finalize();
}

void QSQLCipherResult::setEngineError(const QString &driverText, int type, int code)
{
    if (!m_driver) {
        setLastError(QSqlError(driverText, QString(), QSqlError::ErrorType(type),
                               QString::number(code & 0xff)));
        return;
    }
    setLastError(m_driver->engineError(driverText, QSqlError::ErrorType(type), code));
}

bool QSQLCipherResult::reset(const QString &query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool QSQLCipherResult::prepare(const QString &query)
{
    finalize();
    setSelect(false);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    m_rowsAffected = -1;

    sqlite3 *db = m_driver ? m_driver->nativeHandle() : nullptr;
    if (!db || !m_driver->isOpen()) {
        setLastError(QSqlError(QStringLiteral("Unable to fetch row"),
                               QStringLiteral("No database connection"),
                               QSqlError::ConnectionError));
        return false;
    }
    QByteArray sql = query.toUtf8();
    const char *tail = nullptr;
    int rc = SQLITE_OK;
    m_stmt = m_driver->statementFor(sql, &m_record, &m_recordCompiled, &rc, &tail);
    if (rc != SQLITE_OK) {
        setEngineError(QStringLiteral("Unable to execute statement"), QSqlError::StatementError, rc);
        discardStatement();
        return false;
    }
    // A statement handed out again passed this check when it was compiled.
    if (tail && *tail) {
        const QByteArray rest = QByteArray(tail).trimmed();
        if (!rest.isEmpty() && rest != ";") {
            setLastError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                                   QString(), QSqlError::StatementError,
                                   QString::number(SQLITE_MISUSE)));
            discardStatement();
            return false;
        }
    }
    m_sql = std::move(sql);
    m_columns = m_stmt ? sqlite3_column_count(m_stmt) : 0;
    return true;
}

// Positional values go straight into the value list; the base class would
// also build a placeholder name for each one, which costs more than the bind.
void QSQLCipherResult::bindValue(int pos, const QVariant &value, QSql::ParamType type)
{
    if (type != QSql::In || pos < 0) {
        QSqlResult::bindValue(pos, value, type);
        return;
    }
    QList<QVariant> &values = boundValues();
    if (values.size() <= pos)
        values.resize(pos + 1);
    values[pos] = value;
}

bool QSQLCipherResult::bindValues()
{
    const QList<QVariant> &values = boundValues();
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    if (values.size() != expected) {
        setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                               QSqlError::StatementError, QString::number(SQLITE_RANGE)));
        return false;
    }
    for (int i = 0; i < expected; ++i) {
        const int rc = bindOne(m_stmt, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            setEngineError(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError, rc);
            return false;
        }
    }
    return true;
}

bool QSQLCipherResult::exec()
{
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    m_rows.clear();
    m_pendingRow = false;
    m_done = false;
    m_onEngineRow = false;
    m_rowsAffected = -1;
    if (!m_stmt) {
        // An empty statement (only a comment or blanks) runs as nothing.
        if (lastError().type() != QSqlError::NoError)
            return false;
        setActive(true);
        m_done = true;
        return true;
    }

    sqlite3_reset(m_stmt);
    if (sqlite3_bind_parameter_count(m_stmt) > 0 || !boundValues().isEmpty()) {
        if (!bindValues())
            return false;
    }

    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        setEngineError(QStringLiteral("Unable to fetch row"), QSqlError::StatementError, rc);
        sqlite3_reset(m_stmt);
        m_done = true;
        return false;
    }
    // The engine recompiles a statement after a schema change ("SELECT *"
    // may then have more columns).
    m_columns = sqlite3_column_count(m_stmt);
    setSelect(m_columns > 0);
    if (rc == SQLITE_ROW) {
        if (isForwardOnly())
            m_pendingRow = true;
        else
            cacheCurrentRow();
    } else {
        endOfRows();
        if (!isSelect())
            m_rowsAffected = sqlite3_changes(sqlite3_db_handle(m_stmt));
    }
    setActive(true);
    return true;
}

void QSQLCipherResult::endOfRows()
{
    m_done = true;
    m_onEngineRow = false;
    if (m_stmt)
        sqlite3_reset(m_stmt); // ends the statement's read transaction
}

bool QSQLCipherResult::stepRow()
{
    if (m_pendingRow) {
        m_pendingRow = false;
        m_onEngineRow = true;
        return true;
    }
    if (m_done || !m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_onEngineRow = true;
        return true;
    }
    if (rc != SQLITE_DONE)
        setEngineError(QStringLiteral("Unable to fetch row"), QSqlError::StatementError, rc);
    endOfRows();
    return false;
}

QVariant QSQLCipherResult::columnValue(int field) const
{
    switch (sqlite3_column_type(m_stmt, field)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, field)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, field));
    case SQLITE_BLOB: {
        const void *bytes = sqlite3_column_blob(m_stmt, field);
        const int size = sqlite3_column_bytes(m_stmt, field);
        return QVariant(QByteArray(static_cast<const char *>(bytes), size));
    }
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, field));
        const int size = sqlite3_column_bytes(m_stmt, field);
        return QVariant(QString::fromUtf8(text, size));
    }
    default:
        return QVariant();
    }
}

void QSQLCipherResult::cacheCurrentRow()
{
    QList<QVariant> row;
    row.reserve(m_columns);
    for (int i = 0; i < m_columns; ++i)
        row.append(columnValue(i));
    m_rows.append(std::move(row));
}

bool QSQLCipherResult::fetch(int index)
{
    if (index < 0 || !isActive() || !isSelect())
        return false;
    if (!isForwardOnly()) {
        while (m_rows.size() <= index) {
            if (!stepRow())
                return false;
            cacheCurrentRow();
        }
        setAt(index);
        return true;
    }
    if (index < at())
        return false;
    while (at() < index) {
        if (!stepRow())
            return false;
        setAt(at() + 1);
    }
    return true;
}

bool QSQLCipherResult::fetchNext()
{
    if (!isForwardOnly())
        return fetch(at() + 1);
    if (!isActive() || !isSelect() || !stepRow())
        return false;
    setAt(at() + 1);
    return true;
}

bool QSQLCipherResult::fetchPrevious()
{
    if (isForwardOnly())
        return false;
    return fetch(at() - 1);
}

bool QSQLCipherResult::fetchFirst()
{
    if (isForwardOnly() && at() != QSql::BeforeFirstRow)
        return at() == 0;
    return fetch(0);
}

bool QSQLCipherResult::fetchLast()
{
    if (!isActive() || !isSelect())
        return false;
    if (!isForwardOnly()) {
        while (stepRow())
            cacheCurrentRow();
        if (m_rows.isEmpty())
            return false;
        setAt(int(m_rows.size()) - 1);
        return true;
    }
    // Forward only: step to the end, keeping the values of the last row.
    int position = at();
    bool any = false;
    while (stepRow()) {
        m_rows = {};
        cacheCurrentRow();
        ++position;
        any = true;
    }
    if (!any)
        return false;
    m_onEngineRow = false;
    setAt(position);
    return true;
}

QVariant QSQLCipherResult::data(int field)
{
    if (field < 0 || field >= m_columns)
        return QVariant();
    if (!isForwardOnly()) {
        if (at() < 0 || at() >= m_rows.size())
            return QVariant();
        return m_rows.at(at()).at(field);
    }
    if (m_onEngineRow)
        return columnValue(field);
    return m_rows.isEmpty() ? QVariant() : m_rows.constLast().at(field);
}

bool QSQLCipherResult::isNull(int field)
{
    if (field < 0 || field >= m_columns)
        return true;
    if (isForwardOnly() && m_onEngineRow)
        return sqlite3_column_type(m_stmt, field) == SQLITE_NULL;
    return data(field).isNull();
}

int QSQLCipherResult::size()
{
    return -1;
}

int QSQLCipherResult::numRowsAffected()
{
    return m_rowsAffected;
}

QVariant QSQLCipherResult::lastInsertId() const
{
    sqlite3 *db = m_driver ? m_driver->nativeHandle() : nullptr;
    if (!db || !isActive())
        return QVariant();
    const qint64 id = sqlite3_last_insert_rowid(db);
    return id ? QVariant(qlonglong(id)) : QVariant();
}

void QSQLCipherResult::buildRecord()
{
    m_recordCompiled = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    for (int i = 0; i < m_columns; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i));
        m_record.append(QSqlField(name, fieldType(sqlite3_column_decltype(m_stmt, i))));
    }
}

QSqlRecord QSQLCipherResult::record() const
{
    if (!isActive() || !isSelect() || !m_stmt)
        return QSqlRecord();
    const int compiled = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!m_record.isEmpty() && m_recordCompiled != compiled)
        const_cast<QSQLCipherResult *>(this)->m_record = QSqlRecord();
    if (m_record.isEmpty() && m_columns > 0)
        const_cast<QSQLCipherResult *>(this)->buildRecord();
    return m_record;
}

QVariant QSQLCipherResult::handle() const
{
    return QVariant::fromValue(static_cast<void *>(m_stmt));
}

void QSQLCipherResult::detachFromResultSet()
{
    m_pendingRow = false;
    m_done = true;
    m_onEngineRow = false;
    if (m_stmt)
        sqlite3_reset(m_stmt);
}
