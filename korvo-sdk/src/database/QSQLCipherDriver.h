#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;
class QSQLCipherResult;

// Qt SQL driver over the encrypted SQL engine's C interface. It opens one
// engine connection per driver; the statements run through QSQLCipherResult.
// Keying is left to the caller (PRAGMA key or keyRaw), so the same driver also
// serves a plain file.
class QSQLCipherDriver : public QSqlDriver
{
    Q_OBJECT

public:
    explicit QSQLCipherDriver(QObject *parent = nullptr);
    ~QSQLCipherDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &db, const QString &user, const QString &password,
              const QString &host, int port, const QString &connOpts) override;
    void close() override;
    QSqlResult *createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString &tableName) const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QVariant handle() const override;

    // The engine connection while open, else null.
    sqlite3 *nativeHandle() const;
    // Keys the open connection with a key text as the engine takes it (for a
    // raw key "x'<hex>'"). The text never passes through a statement, so it
    // cannot reach a statement log. Returns the engine's result code.
    int keyRaw(const QByteArray &keyText);

    // Once on (the key is known to be right), a statement that fails because
    // the engine failed a page check (a page whose HMAC does not match) is
    // reported as a damaged database: native code 11, with the engine's own
    // text kept. The engine itself answers such a failure with "SQL logic
    // error" and then "out of memory" for every later statement.
    void setPageFailureWatch(bool on);
    // Whether the engine failed a page check on this connection; it stays
    // unusable until it is closed.
    bool pageCheckFailed() const;
    // The error of a failed engine call with result code `rc`, read from the
    // connection and translated as above.
    QSqlError engineError(const QString &driverText, QSqlError::ErrorType type, int rc) const;

    // The engine's own page check of the whole file ("PRAGMA
    // cipher_integrity_check"): one text per failing page, empty when every
    // page passes. Needs a keyed connection.
    QStringList pageCheckFailures() const;

    // How many statements the engine has compiled on this driver since it
    // was made. Data statements (SELECT, INSERT, UPDATE, DELETE, REPLACE,
    // WITH) are compiled once per connection: a finished one waits, reset
    // and with its values cleared, for the next query of the same text.
    int statementsCompiled() const;

private:
    friend class QSQLCipherResult;
    bool execSimple(const char *sql, const QString &what);
    void attach(QSQLCipherResult *result) const;
    void detach(QSQLCipherResult *result) const;

    bool codecFailed() const;

    // A compiled statement that no query holds, with its column record once
    // one was built.
    struct IdleStatement
    {
        sqlite3_stmt *stmt = nullptr;
        QSqlRecord record;
        int recordCompiled = 0;
    };
    static bool isReusable(const QByteArray &sql);
    // Hands out the idle statement of that text (and drops it from the
    // idle set), or compiles a new one; null with `rc` set on failure.
    sqlite3_stmt *statementFor(const QByteArray &sql, QSqlRecord *record, int *recordCompiled,
                               int *rc, const char **tail) const;
    // Takes back a statement a query no longer needs.
    void releaseStatement(const QByteArray &sql, sqlite3_stmt *stmt, const QSqlRecord &record,
                          int recordCompiled) const;
    void dropIdleStatements() const;

    sqlite3 *m_db = nullptr;
    bool m_watchPages = false;
    bool m_keyed = false;
    mutable bool m_pageCheckFailed = false;
    mutable QList<QSQLCipherResult *> m_results;
    mutable QHash<QByteArray, IdleStatement> m_idle;
    mutable QList<QByteArray> m_idleOrder; // oldest first
    mutable int m_compiled = 0;
};
