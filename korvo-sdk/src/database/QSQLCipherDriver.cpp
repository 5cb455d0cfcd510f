#include "database/QSQLCipherDriver.h"

#include "database/QSQLCipherResult.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <mutex>

Q_DECLARE_OPAQUE_POINTER(sqlite3 *)
Q_DECLARE_METATYPE(sqlite3 *)

namespace {

// How long a statement waits for another connection's write lock before it
// fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// How many finished statements a connection keeps compiled. A sign-in runs a
// handful of statement texts many times; texts built with literal values
// come and go through the oldest places.
constexpr int kIdleStatements = 64;

// The engine's own log goes to stderr, outside the application's log; what
// it would say about a failure reaches the caller as the error. Its level is
// one value for the whole process, read by every connection's thread, so it
// is set once, on a scratch connection, before any real one opens: setting
// it with each connection wrote it while other threads were reading it.
void quietEngineLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3 *scratch = nullptr;
        if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            == SQLITE_OK)
            sqlite3_exec(scratch, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
        sqlite3_close_v2(scratch);
    });
}

} // namespace

QSQLCipherDriver::QSQLCipherDriver(QObject *parent) : QSqlDriver(parent) {}

QSQLCipherDriver::~QSQLCipherDriver()
{
    close();
    // Queries may outlive their connection; they must not call back into it.
    const QList<QSQLCipherResult *> results = m_results;
    m_results.clear();
    for (QSQLCipherResult *result : results)
        result->driverGone();
}

bool QSQLCipherDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LastInsertId:
    case FinishQuery:
        return true;
    default:
        return false;
    }
}

bool QSQLCipherDriver::open(const QString &db, const QString &, const QString &, const QString &,
                            int, const QString &)
{
    if (isOpen())
        close();
    quietEngineLog();
    const QByteArray path = db.toUtf8();
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                    : QString::fromUtf8(sqlite3_errstr(rc));
        setLastError(QSqlError(QStringLiteral("Error opening database"), text,
                               QSqlError::ConnectionError, QString::number(rc & 0xff)));
        sqlite3_close_v2(handle);
        setOpenError(true);
        return false;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    m_db = handle;
    setOpen(true);
    setOpenError(false);
    return true;
}

void QSQLCipherDriver::close()
{
    if (!m_db)
        return;
    for (QSQLCipherResult *result : std::as_const(m_results))
        result->finalize();
    dropIdleStatements();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_watchPages = false;
    m_keyed = false;
    m_pageCheckFailed = false;
    setOpen(false);
    setOpenError(false);
}

QSqlResult *QSQLCipherDriver::createResult() const
{
    return new QSQLCipherResult(this);
}

void QSQLCipherDriver::attach(QSQLCipherResult *result) const
{
    m_results.append(result);
}

void QSQLCipherDriver::detach(QSQLCipherResult *result) const
{
    m_results.removeOne(result);
}

bool QSQLCipherDriver::execSimple(const char *sql, const QString &what)
{
    if (!m_db)
        return false;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        setLastError(engineError(what, QSqlError::TransactionError, rc));
        return false;
    }
    return true;
}

// Transactions take the write lock at once, so that two connections that both
// read and then write wait for each other instead of failing as busy.
bool QSQLCipherDriver::beginTransaction()
{
    return execSimple("BEGIN IMMEDIATE", QStringLiteral("Unable to begin transaction"));
}

bool QSQLCipherDriver::commitTransaction()
{
    return execSimple("COMMIT", QStringLiteral("Unable to commit transaction"));
}

bool QSQLCipherDriver::rollbackTransaction()
{
    return execSimple("ROLLBACK", QStringLiteral("Unable to roll back transaction"));
}

QStringList QSQLCipherDriver::tables(QSql::TableType type) const
{
    QStringList names;
    if (!isOpen())
        return names;
    QStringList kinds;
    if (type & QSql::Tables)
        kinds << QStringLiteral("type = 'table'");
    if (type & QSql::Views)
        kinds << QStringLiteral("type = 'view'");
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    if (!kinds.isEmpty()
        && query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE (%1) "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name")
                          .arg(kinds.join(QStringLiteral(" OR "))))) {
        while (query.next())
            names << query.value(0).toString();
    }
    if (type & QSql::SystemTables)
        names << QStringLiteral("sqlite_master");
    return names;
}

QSqlRecord QSQLCipherDriver::record(const QString &tableName) const
{
    QSqlRecord record;
    if (!isOpen())
        return record;
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    const QString table = escapeIdentifier(tableName, TableName);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return record;
    while (query.next()) {
        const QString declared = query.value(2).toString().toUpper();
        QMetaType type = QMetaType::fromType<QString>();
        if (declared.contains(QLatin1String("INT")))
            type = QMetaType::fromType<qlonglong>();
        else if (declared.contains(QLatin1String("BLOB")))
            type = QMetaType::fromType<QByteArray>();
        else if (declared.contains(QLatin1String("REAL")) || declared.contains(QLatin1String("DOUB"))
                 || declared.contains(QLatin1String("FLOA")))
            type = QMetaType::fromType<double>();
        QSqlField field(query.value(1).toString(), type, tableName);
        field.setRequired(query.value(3).toInt() != 0);
        field.setDefaultValue(query.value(4));
        record.append(field);
    }
    return record;
}

QString QSQLCipherDriver::escapeIdentifier(const QString &identifier, IdentifierType) const
{
    QString escaped = identifier;
    if (isIdentifierEscaped(escaped, TableName))
        return escaped;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QVariant QSQLCipherDriver::handle() const
{
    return QVariant::fromValue(m_db);
}

sqlite3 *QSQLCipherDriver::nativeHandle() const
{
    return m_db;
}

int QSQLCipherDriver::keyRaw(const QByteArray &keyText)
{
    if (!m_db)
        return SQLITE_MISUSE;
    const int rc = sqlite3_key_v2(m_db, "main", keyText.constData(), int(keyText.size()));
    m_keyed = rc == SQLITE_OK;
    if (rc != SQLITE_OK) {
        setLastError(QSqlError(QStringLiteral("Unable to set the key"),
                               QString::fromUtf8(sqlite3_errmsg(m_db)),
                               QSqlError::ConnectionError, QString::number(rc & 0xff)));
    }
    return rc;
}

void QSQLCipherDriver::setPageFailureWatch(bool on)
{
    m_watchPages = on;
}

bool QSQLCipherDriver::pageCheckFailed() const
{
    return m_pageCheckFailed;
}

// The codec keeps the first page failure of the connection and fails every
// later page access with it; "PRAGMA cipher_status" reads that state without
// touching a page.
bool QSQLCipherDriver::codecFailed() const
{
    if (!m_db)
        return false;
    sqlite3_stmt *stmt = nullptr;
    bool failed = false;
    if (sqlite3_prepare_v2(m_db, "PRAGMA cipher_status", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *status = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        failed = status && status[0] == '0';
    }
    sqlite3_finalize(stmt);
    return failed;
}

QSqlError QSQLCipherDriver::engineError(const QString &driverText, QSqlError::ErrorType type,
                                        int rc) const
{
    const QString engineText = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    const int primary = rc & 0xff;
    const bool mayBePage = primary == SQLITE_ERROR || primary == SQLITE_NOMEM
                        || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    // An unkeyed connection has no page checks (and reports its codec state
    // as failed).
    if (m_watchPages && m_keyed && mayBePage && (m_pageCheckFailed || codecFailed())) {
        m_pageCheckFailed = true;
        return QSqlError(driverText,
                         QStringLiteral("database disk image is malformed: a page failed its "
                                        "check (engine: %1)").arg(engineText),
                         type, QString::number(SQLITE_CORRUPT));
    }
    return QSqlError(driverText, engineText, type, QString::number(primary));
}

QStringList QSQLCipherDriver::pageCheckFailures() const
{
    QStringList failures;
    if (!m_db)
        return failures;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA cipher_integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
        failures << QString::fromUtf8(sqlite3_errmsg(m_db));
        return failures;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        failures << QString::fromUtf8(text ? text : "");
    }
    if (rc != SQLITE_DONE)
        failures << QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(stmt);
    return failures;
}

int QSQLCipherDriver::statementsCompiled() const
{
    return m_compiled;
}

// Only data statements are kept: they are the ones run again and again, and
// a kept statement can never hold key material or change the schema.
bool QSQLCipherDriver::isReusable(const QByteArray &sql)
{
    static const char *const kinds[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"};
    qsizetype start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql.at(start))))
        ++start;
    for (const char *kind : kinds) {
        const int length = int(std::strlen(kind));
        if (sql.size() - start > length
            && sqlite3_strnicmp(sql.constData() + start, kind, length) == 0
            && !std::isalnum(static_cast<unsigned char>(sql.at(start + length))))
            return true;
    }
    return false;
}

sqlite3_stmt *QSQLCipherDriver::statementFor(const QByteArray &sql, QSqlRecord *record, int *recordCompiled, int *rc,
                                             const char **tail) const
{
    *tail = nullptr;
    const auto idle = m_idle.find(sql);
    if (idle != m_idle.end()) {
        sqlite3_stmt *stmt = idle->stmt;
        *record = idle->record;
        *recordCompiled = idle->recordCompiled;
        m_idle.erase(idle);
        m_idleOrder.removeOne(sql);
        *rc = SQLITE_OK;
        return stmt;
    }
    sqlite3_stmt *stmt = nullptr;
    *rc = sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, tail);
    ++m_compiled;
    return stmt;
}

void QSQLCipherDriver::releaseStatement(const QByteArray &sql, sqlite3_stmt *stmt,
                                        const QSqlRecord &record,
                          int recordCompiled) const
{
    if (!stmt)
        return;
    if (!m_db || !isReusable(sql) || m_idle.contains(sql) || m_pageCheckFailed) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt); // bound values (message text, keys) are not kept
    m_idle.insert(sql, IdleStatement{stmt, record, recordCompiled});
    m_idleOrder.append(sql);
    if (m_idleOrder.size() > kIdleStatements) {
        const QByteArray oldest = m_idleOrder.takeFirst();
        sqlite3_finalize(m_idle.take(oldest).stmt);
    }
}

void QSQLCipherDriver::dropIdleStatements() const
{
    for (const IdleStatement &idle : std::as_const(m_idle))
        sqlite3_finalize(idle.stmt);
    m_idle.clear();
    m_idleOrder.clear();
}
