#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>

class KorvoDBKeyCrypto;
class QSqlError;
class korvoDBEvent;
namespace KorvoCore {
class KorvoSession;
}

// The static layer over the account's encrypted database (no instances).
// Every thread reaches the database through its own connection, opened and
// keyed on its first getConnection() once initializeDB() has opened the
// primary one; statements run through execQuery(), which logs failures and
// reports a damaged database.
//
// Lock order: dbMutex() before the connection registry's own mutex.
class KorvoDBAdapter
{
public:
    KorvoDBAdapter() = delete;

    // Steps of the first opening that other parts of the database layer
    // provide; an empty step is skipped.
    struct OpenSteps
    {
        std::function<void(QSqlDatabase &db)> foreignKeyCheck;
        // Brings a stored schema version (0..33) to the current one.
        std::function<bool(QSqlDatabase &db, int version, korvoDBEvent *observer)> migrate;
        // Applies again the network policy stored with the signed-in account.
        std::function<void(KorvoCore::KorvoSession *session)> reapplyPolicy;
        // Computes and logs the storage report (outside production).
        std::function<void()> storageReport;
    };

    // --- Set up by the runtime before the first opening ---
    // The folder of the database file; when unset, the run's data directory
    // (KorvoAppContext) is used once it has been chosen.
    static void setDataDirectory(const QString &path);
    static QString dataDirectory();
    // Whether connections are keyed (off only for the non-production "nocrypt").
    static void setEncrypted(bool encrypted);
    static bool isEncrypted();
    // Statement texts in failure logs become "<redacted>" while on (default on).
    static void setLogRedaction(bool redact);
    // Creates the integration client's tables and indexes too.
    static void setIntegrationClient(bool integrationClient);
    static void setKeyCrypto(std::unique_ptr<KorvoDBKeyCrypto> crypto);
    // Told of every SQL error that means a damaged database.
    static void setCorruptionReporter(std::function<void(const QSqlError &)> reporter);
    static void setOpenSteps(OpenSteps steps);

    // The process-wide recursive mutex that serialises the database work.
    static QRecursiveMutex &dbMutex();

    // --- Connections ---
    static bool initializeDB(const QString &key, bool *lockFailed, korvoDBEvent *observer,
                             KorvoCore::KorvoSession *session);
    static QSqlDatabase getConnection();
    static QSqlDatabase *openConnection();
    static bool keyConnection(QSqlDatabase *db, const QString &key, bool createSchema,
                              bool *lockFailed, bool primary);
    static QSqlDatabase *lookupThreadConnection();
    static bool isConnectionOpen();
    static void closeConnection();
    static void closeDB();

    // --- Statements ---
    // A forward-only query on the connection, or on the calling thread's one
    // when the handle is invalid: it holds only the current row, where a
    // scrollable query would keep every row it stepped over.
    static QSqlQuery forwardQuery(const QSqlDatabase &db = QSqlDatabase());
    // The _id a new row of the table takes: one past the largest, 1 for an
    // empty table or a failed read. Callers hold the database mutex until the
    // row is written. The table name is one of the schema's, never outside text.
    static qint32 nextRowId(const QString &table, const QSqlDatabase &db = QSqlDatabase());
    // Runs the statement on a forward-only query (see forwardQuery).
    static QSqlQuery execQuery(const QString &statement, const QSqlDatabase &db = QSqlDatabase());
    // Runs a statement through execQuery; an error goes to the corruption check
    // once more. True when it ran without error.
    static bool execStatement(const QString &statement, const QSqlDatabase &db);
    static void checkSqlError(const QSqlError &error);
    static QString queryPragma(const QString &name, const QSqlDatabase &db);
    static void setSchemaVersion(const QSqlDatabase &db, int version);
    // While on, execQuery on the calling thread neither logs nor checks
    // failures. Calls nest.
    static void setQuietQueries(bool quiet);

    // --- Schema ---
    static void createTables(const QSqlDatabase &db, bool primary);
    static void createIndexes(const QSqlDatabase &db, bool primary);

    // --- Files ---
    static QString dbFileName();
    static bool setDBFileName(const QString &name);
    static QString dbFilePath();
    static bool dbFileExists();
    static QString dbKeyFilePath();

    // Replaces the key file atomically (owner-only) and returns the key the
    // bytes open to with the password; empty when the file could not be
    // written, in which case the previous key file is untouched.
    static QString writeDBKeyFile(const QByteArray &sealedKey, const QString &password);
    // A key file written aside, for a password change: the current key file
    // stays valid until commitStagedDBKeyFile() replaces it (once the server
    // accepted the change) or discardStagedDBKeyFile() drops the staged one.
    // stageDBKeyFile returns the new key text, empty on failure.
    static QString stageDBKeyFile(const QByteArray &sealedKey, const QString &password);
    static bool commitStagedDBKeyFile();
    static void discardStagedDBKeyFile();
    static QString stagedDBKeyFilePath();
    // While set, the key-file reads (the session's import of its storage
    // keys) see the staged file instead of the current one: a login after a
    // password change builds its session on keys not yet put in place. Only
    // this process's flag selects it, so a staged file left by an interrupted
    // run is never read. Cleared by commit and discard.
    static void setReadStagedDBKeyFile(bool staged);
    static QString readDBKeyFile(const QString &password, const QString &deviceId, bool legacy);
    static QByteArray readDBKeyFileData(const QString &password, const QString &deviceId, bool legacy);
    static QByteArray readDBKeyFileRaw();
    static void removeDBKeyFile();

private:
    enum class OpeningFailure { WrongKey, Damaged };
    static OpeningFailure classifyOpeningFailure(const QString &path, const QString &key,
                                                 QString *reason);
    static void reportOpeningFailure(const QSqlDatabase &db, const QString &key,
                                     const QSqlError &error);
    static bool writeFileAtomically(const QString &path, const QByteArray &bytes);
    static QString openKeyFileBytes(const QByteArray &sealed, const QString &password);
    static void logPasswordOrKeyError(const char *what, const QSqlDatabase &db, const QSqlError &error);
};
