#include "database/KorvoDBAdapter.h"

#include "database/KorvoDBCaches.h"
#include "database/KorvoDBKeyCrypto.h"
#include "database/KorvoDBAccountKeyCrypto.h"
#include "database/KorvoDBSchema.h"
#include "database/QSQLCipherDriver.h"
#include "database/QSQLCipherDriverPlugin.h"
#include "database/korvoDBEvent.h"
#include "process/KorvoAppContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString kDefaultFileName = QStringLiteral("korvo_db.sqlite");
const QString kKeyFileSuffix = QStringLiteral(".kor");
const QString kRedacted = QStringLiteral("<redacted>");

struct Connection
{
    QString name;
    std::unique_ptr<QSqlDatabase> db;
    std::thread::id owner;
};

// The connection registry: thread slots, the connection map and the next
// connection number, under its own recursive mutex. Connections of other
// threads that closeDB() took out of use wait in `retired` until their own
// thread closes them: a connection is only ever closed by the thread that
// opened it.
struct Registry
{
    QRecursiveMutex mutex;
    std::map<int, Connection> live;
    std::vector<Connection> retired;
    int next = 1;
    // The database key, wrapped while the database is open.
    QByteArray wrappingKey;
    QByteArray wrappedKey;
    bool keyReady = false;
};

struct Settings
{
    QRecursiveMutex adapterMutex;
    QString dataDirectory;
    QString fileName = kDefaultFileName;
    std::atomic<bool> encrypted{true};
    std::atomic<bool> redact{true};
    std::atomic<bool> integrationClient{false};
    std::unique_ptr<KorvoDBKeyCrypto> crypto = std::make_unique<KorvoDBAccountKeyCrypto>();
    std::function<void(const QSqlError &)> corruptionReporter;
    KorvoDBAdapter::OpenSteps steps;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

Settings &settings()
{
    static Settings instance;
    return instance;
}

void closeAndForget(Connection &connection)
{
    if (connection.db) {
        connection.db->close();
        connection.db.reset();
    }
    QSqlDatabase::removeDatabase(connection.name);
}

// Closes the connections of the calling thread that closeDB() retired.
// The caller holds the registry mutex.
void closeRetiredOfThisThread()
{
    auto &retired = registry().retired;
    const std::thread::id self = std::this_thread::get_id();
    for (auto it = retired.begin(); it != retired.end();) {
        if (it->owner == self) {
            closeAndForget(*it);
            it = retired.erase(it);
        } else {
            ++it;
        }
    }
}

// Closes every connection the calling thread still has, live or retired.
void releaseThisThread(bool present, int number)
{
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    closeRetiredOfThisThread();
    auto it = reg.live.find(number);
    if (present && it != reg.live.end() && it->second.owner == std::this_thread::get_id()) {
        closeAndForget(it->second);
        reg.live.erase(it);
    }
}

// SQLCipher frees its private heap in an exit handler it registers when the
// engine starts, at the first open. A connection still registered then (one
// of a pooled thread that outlives the application object, or a retired one
// whose thread never came back) would be closed afterwards by the registry's
// own destructor, inside freed memory. Exit handlers run in the reverse order
// of their registration, so this one, registered after the engine started,
// closes them while the engine is still whole.
void closeLeftoversAtExit()
{
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    for (auto &entry : reg.live)
        closeAndForget(entry.second);
    reg.live.clear();
    for (Connection &connection : reg.retired)
        closeAndForget(connection);
    reg.retired.clear();
}

void closeLeftoversBeforeEngineShutdown()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(closeLeftoversAtExit); });
}

// The calling thread's slot: the number of its connection (0 = none). Plain
// data without a destructor, so the finished hook below may still read it
// after the thread's other thread-local objects are gone.
struct ThreadSlot
{
    bool present = false;
    int number = 0;
    bool hooked = false; // closes its connections when its QThread finishes
};

thread_local ThreadSlot t_slot;
thread_local int t_quietDepth = 0;

// Last resort for threads that end without a finishing QThread: closes the
// thread's connections as its thread-local objects are destroyed.
struct ThreadSlotRelease
{
    ~ThreadSlotRelease()
    {
        releaseThisThread(t_slot.present, t_slot.number);
        t_slot.present = false;
        t_slot.number = 0;
    }
};

thread_local ThreadSlotRelease t_slotRelease;

void releaseWhenThreadEnds()
{
    // Taking the address constructs the thread's object, which registers
    // its destructor for the end of this thread.
    static_cast<void>(&t_slotRelease);
}

QString connectionPrefix()
{
    QThread *thread = QThread::currentThread();
    return thread ? thread->objectName() : QStringLiteral("<unassigned>");
}

// A worker's connection closes on the worker itself as its QThread finishes,
// before anyone waiting for the thread goes on. The hook's context object is
// the application, never the thread itself: a connection holds on to the
// data of its context's thread, and for a thread Qt did not start (a plain
// std::thread that asked for its QThread) that data is freed only once
// nothing holds it, so a connection kept by the thread's own object would
// keep the thread's data, its object and the connection alive for ever.
// The hook still runs on the finishing thread (a direct connection).
void closeWhenThreadFinishes()
{
    releaseWhenThreadEnds();
    QThread *thread = QThread::currentThread();
    QCoreApplication *app = QCoreApplication::instance();
    if (t_slot.hooked || !thread || !app || thread == app->thread())
        return;
    t_slot.hooked = true;
    QObject::connect(thread, &QThread::finished, app, [] {
        releaseThisThread(t_slot.present, t_slot.number);
        t_slot.number = 0;
    }, Qt::DirectConnection);
}

// The database key text is the account's serialised local cipher key in
// hexadecimal: the cipher id byte and 32 key bytes, 66 digits. Anything else
// is refused before it reaches the engine.
constexpr int kDatabaseKeyDigits = 66;

bool isDatabaseKeyText(const QString &key)
{
    if (key.size() != kDatabaseKeyDigits)
        return false;
    for (const QChar c : key) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                      || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                      || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

void runIgnoringResult(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    query.exec(statement);
}

} // namespace

// --- Set-up ---

void KorvoDBAdapter::setDataDirectory(const QString &path)
{
    QMutexLocker lock(&dbMutex());
    settings().dataDirectory = path;
}

QString KorvoDBAdapter::dataDirectory()
{
    QMutexLocker lock(&dbMutex());
    return settings().dataDirectory;
}

void KorvoDBAdapter::setEncrypted(bool encrypted)
{
    settings().encrypted = encrypted;
}

bool KorvoDBAdapter::isEncrypted()
{
    return settings().encrypted;
}

void KorvoDBAdapter::setLogRedaction(bool redact)
{
    settings().redact = redact;
}

void KorvoDBAdapter::setIntegrationClient(bool integrationClient)
{
    settings().integrationClient = integrationClient;
}

void KorvoDBAdapter::setKeyCrypto(std::unique_ptr<KorvoDBKeyCrypto> crypto)
{
    QMutexLocker lock(&dbMutex());
    QMutexLocker registryLock(&registry().mutex);
    settings().crypto = crypto ? std::move(crypto) : std::make_unique<KorvoDBAccountKeyCrypto>();
}

void KorvoDBAdapter::setCorruptionReporter(std::function<void(const QSqlError &)> reporter)
{
    QMutexLocker lock(&dbMutex());
    settings().corruptionReporter = std::move(reporter);
}

void KorvoDBAdapter::setOpenSteps(OpenSteps steps)
{
    QMutexLocker lock(&dbMutex());
    settings().steps = std::move(steps);
}

QRecursiveMutex &KorvoDBAdapter::dbMutex()
{
    return settings().adapterMutex;
}

// --- Connections ---

bool KorvoDBAdapter::initializeDB(const QString &key, bool *lockFailed, korvoDBEvent *observer,
                                  KorvoCore::KorvoSession *session)
{
    QMutexLocker lock(&dbMutex());
    Settings &config = settings();
    qInfo() << "DATABASE CONNECT: initializeDB, encrypted is" << bool(config.encrypted);
    if (lockFailed)
        *lockFailed = false;

    if (isConnectionOpen()) {
        qWarning() << "DATABASE CONNECT: Database is already open, this is an error";
        return false;
    }

    // An empty file (left by an opening that failed before anything was
    // written) is a new database too.
    const bool isNew = !dbFileExists() || QFileInfo(dbFilePath()).size() == 0;
    QSqlDatabase *db = lookupThreadConnection();
    bool usable = db != nullptr;
    if (!db) {
        db = openConnection();
        usable = db && keyConnection(db, key, isNew, lockFailed, true);
    }
    if (!usable) {
        qCritical() << "DATABASE CONNECT: Can't get access to the database";
        return false;
    }

    {
        // Keep the key only wrapped under a fresh in-memory key.
        QByteArray plain = key.toUtf8();
        Registry &reg = registry();
        QMutexLocker registryLock(&reg.mutex);
        reg.wrappingKey = config.crypto->generateWrappingKey();
        reg.wrappedKey = config.crypto->wrapKey(reg.wrappingKey, plain);
        reg.keyReady = !plain.isEmpty() && !reg.wrappedKey.isEmpty();
        plain.fill('\0');
    }

    if (config.steps.foreignKeyCheck)
        config.steps.foreignKeyCheck(*db);
    createIndexes(*db, true);

    int version = -1;
    QSqlQuery versionQuery = execQuery(QStringLiteral("PRAGMA user_version"), *db);
    if (versionQuery.next()) {
        bool ok = false;
        const int stored = versionQuery.value(0).toInt(&ok);
        if (ok) {
            version = stored;
            qDebug() << "Database version:" << version;
        }
    }
    versionQuery.finish();

    if (version >= 0 && version < KorvoDBSchema::currentVersion) {
        if (config.steps.migrate) {
            if (config.steps.migrate(*db, version, observer) && observer)
                observer->dbEvent(false);
        } else {
            qCritical() << "MIGRATION: no migration is installed for schema version" << version;
        }
    }

    if (session && config.steps.reapplyPolicy)
        config.steps.reapplyPolicy(session);
    if (config.steps.storageReport)
        config.steps.storageReport();
    return true;
}

QSqlDatabase KorvoDBAdapter::getConnection()
{
    Registry &reg = registry();
    QByteArray wrappingKey;
    QByteArray wrappedKey;
    bool ready = false;
    {
        QMutexLocker lock(&reg.mutex);
        closeRetiredOfThisThread();
        wrappingKey = reg.wrappingKey;
        wrappedKey = reg.wrappedKey;
        ready = reg.keyReady;
    }
    if (!ready) {
        qCritical() << "DATABASE CONNECT GET: failed, primary connection has not yet been opened via initializeDB().";
        return QSqlDatabase();
    }
    if (QSqlDatabase *db = lookupThreadConnection()) {
        const auto *driver = qobject_cast<const QSQLCipherDriver *>(db->driver());
        if (!driver || !driver->pageCheckFailed())
            return *db;
        // The engine fails every statement of a connection that failed a page
        // check; a new connection reads every page that is still sound.
        qWarning().noquote() << "DATABASE CONNECT GET: reopening" << db->connectionName()
                             << "after a failed page check";
        closeConnection();
    }

    QSqlDatabase *db = openConnection();
    if (!db)
        return QSqlDatabase();
    QByteArray plain;
    {
        QMutexLocker lock(&dbMutex());
        plain = settings().crypto->unwrapKey(wrappingKey, wrappedKey);
    }
    QString key = QString::fromUtf8(plain);
    plain.fill('\0');
    bool lockFailed = false;
    const bool keyed = keyConnection(db, key, false, &lockFailed, false);
    key.fill(QLatin1Char('\0'));
    if (!keyed)
        return QSqlDatabase();
    {
        // The database may have been closed while this connection was keyed.
        QMutexLocker lock(&reg.mutex);
        if (!reg.keyReady) {
            closeConnection();
            return QSqlDatabase();
        }
    }
    return *db;
}

QSqlDatabase *KorvoDBAdapter::openConnection()
{
    QSQLCipherDriverPlugin::registerDriver();
    const QString path = dbFilePath();
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    closeRetiredOfThisThread();

    const QString name = connectionPrefix() + QLatin1Char('_') + QString::number(reg.next);
    auto db = std::make_unique<QSqlDatabase>(
        QSqlDatabase::addDatabase(QSQLCipherDriverPlugin::driverKey(), name));
    bool opened = false;
    if (path.isEmpty()) {
        qCritical().noquote().nospace() << "DATABASE CONNECT (" << name
                                        << "): Error opening database, (0) no data directory is set";
    } else {
        db->setDatabaseName(path);
        opened = db->open();
        if (!opened) {
            const QSqlError error = db->lastError();
            qCritical().noquote().nospace() << "DATABASE CONNECT (" << name
                                            << "): Error opening database, ("
                                            << error.nativeErrorCode() << ") " << error.text();
        }
    }
    if (!opened) {
        db.reset();
        QSqlDatabase::removeDatabase(name);
        return nullptr;
    }

    closeLeftoversBeforeEngineShutdown();
    const int number = reg.next++;
    t_slot.present = true;
    t_slot.number = number;
    closeWhenThreadFinishes();
    QSqlDatabase *handle = db.get();
    reg.live[number] = Connection{name, std::move(db), std::this_thread::get_id()};
    return handle;
}

void KorvoDBAdapter::logPasswordOrKeyError(const char *what, const QSqlDatabase &db,
                                           const QSqlError &error)
{
    qCritical().noquote().nospace() << "DATABASE CONNECT (" << db.connectionName() << "): " << what
                                    << ", (" << error.nativeErrorCode() << ") " << error.text();
}

// A wrong key fails the page check of page 1 and of every other page; a
// damaged file keyed with the right key still has pages that pass. The first
// pages are copied aside and checked by the engine there, so that a wrong key
// costs a few pages, not a pass over the whole file.
KorvoDBAdapter::OpeningFailure KorvoDBAdapter::classifyOpeningFailure(const QString &path,
                                                                      const QString &key,
                                                                      QString *reason)
{
    constexpr qint64 kSamplePages = 16;
    constexpr qint64 kPageSize = 1024; // cipher_compatibility = 3
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return OpeningFailure::WrongKey;
    const qint64 size = source.size();
    const QByteArray head = source.read(kSamplePages * kPageSize);
    source.close();
    if (size < 2 * kPageSize) {
        *reason = QStringLiteral("the file holds no page to check beyond the first");
        return OpeningFailure::WrongKey;
    }

    QTemporaryDir aside;
    const QString samplePath = aside.filePath(QStringLiteral("sample"));
    QFile sample(samplePath);
    if (!aside.isValid() || !sample.open(QIODevice::WriteOnly)
        || sample.write(head.left(head.size() - head.size() % kPageSize)) <= 0) {
        *reason = QStringLiteral("the first pages could not be set aside for checking");
        return OpeningFailure::WrongKey;
    }
    sample.close();

    const QString name = QStringLiteral("page-check-%1").arg(quintptr(&aside), 0, 16);
    QStringList failures;
    qint64 pages = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QSQLCipherDriverPlugin::driverKey(), name);
        db.setDatabaseName(samplePath);
        auto *driver = qobject_cast<QSQLCipherDriver *>(db.driver());
        if (db.open() && driver) {
            QByteArray keyText = "x'" + key.toLatin1() + '\'';
            driver->keyRaw(keyText);
            keyText.fill('\0');
            runIgnoringResult(db, QStringLiteral("PRAGMA cipher_compatibility = 3;"));
            failures = driver->pageCheckFailures();
            pages = QFileInfo(samplePath).size() / kPageSize;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    const bool pageOneFails = !failures.isEmpty()
        && failures.first().endsWith(QLatin1String(" page 1"));
    if (pages > 0 && failures.size() >= pages) {
        *reason = QStringLiteral("%1, and none of the first %2 pages passes").arg(failures.first()).arg(pages);
        return OpeningFailure::WrongKey;
    }
    if (failures.isEmpty())
        *reason = QStringLiteral("the first %1 pages pass their check; the damage lies further in").arg(pages);
    else
        *reason = failures.join(QStringLiteral("; "))
                + (pageOneFails ? QStringLiteral(" (later pages pass: the key is right)") : QString());
    return OpeningFailure::Damaged;
}

void KorvoDBAdapter::reportOpeningFailure(const QSqlDatabase &db, const QString &key,
                                          const QSqlError &error)
{
    QString reason;
    const OpeningFailure kind = classifyOpeningFailure(db.databaseName(), key, &reason);
    if (kind == OpeningFailure::WrongKey) {
        logPasswordOrKeyError("Password error opening database", db, error);
        qCritical().noquote().nospace() << "DATABASE CONNECT (" << db.connectionName()
                                        << "): engine: " << reason;
        return;
    }
    logPasswordOrKeyError("Damaged database file", db, error);
    qCritical().noquote().nospace() << "DATABASE CONNECT (" << db.connectionName()
                                    << "): engine: " << reason;
    checkSqlError(QSqlError(QStringLiteral("Damaged database file"),
                            QStringLiteral("database disk image is malformed: ") + reason,
                            QSqlError::ConnectionError, QStringLiteral("11")));
}

bool KorvoDBAdapter::keyConnection(QSqlDatabase *db, const QString &key, bool createSchema,
                                   bool *lockFailed, bool primary)
{
    QMutexLocker lock(&dbMutex());
    if (lockFailed)
        *lockFailed = false;
    if (!db)
        return false;
    QString cipherVersion;

    if (settings().encrypted) {
        // The key goes to the engine as x'<66 digits>', straight through its
        // C interface: no statement text holds it, so no log can. The engine
        // takes x'...' as a raw key only at 64 or 96 digits; at 66 it treats
        // the text as a passphrase and runs it through PBKDF2 on every new
        // connection. Every existing database was keyed that way, so the text
        // must stay exactly as it is.
        auto *driver = qobject_cast<QSQLCipherDriver *>(db->driver());
        const bool wellFormed = isDatabaseKeyText(key);
        int rc = 21; // the engine's "misuse"
        if (driver && wellFormed) {
            QByteArray keyText;
            keyText.reserve(key.size() + 3);
            keyText.append("x'").append(key.toLatin1()).append('\'');
            rc = driver->keyRaw(keyText);
            keyText.fill('\0');
        }
        if (rc != 0) {
            const QSqlError error = driver && wellFormed
                ? db->lastError()
                : QSqlError(QStringLiteral("The key is not 66 hexadecimal digits"), QString(),
                            QSqlError::ConnectionError, QString::number(rc));
            logPasswordOrKeyError("Error setting key for the database", *db, error);
            closeConnection();
            return false;
        }
        QSqlQuery version(*db);
        if (version.exec(QStringLiteral("PRAGMA cipher_version")) && version.next())
            cipherVersion = version.value(0).toString();
        version.finish();
        runIgnoringResult(*db, QStringLiteral("PRAGMA cipher_compatibility = 3;"));
    }

    runIgnoringResult(*db, QStringLiteral("PRAGMA journal_mode = WAL"));
    runIgnoringResult(*db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    runIgnoringResult(*db, QStringLiteral("PRAGMA temp_store = MEMORY"));

    if (createSchema)
        createTables(*db, primary);

    if (settings().encrypted) {
        QSqlError error;
        bool opens = false;
        {
            QSqlQuery test(*db);
            test.exec(QStringLiteral("SELECT COUNT(*) from Korvo_User"));
            opens = test.isActive();
            error = test.lastError();
        }
        if (!opens) {
            reportOpeningFailure(*db, key, error);
            closeConnection();
            return false;
        }
    }
    if (auto *driver = qobject_cast<QSQLCipherDriver *>(db->driver()))
        driver->setPageFailureWatch(true);

    QString line = QStringLiteral("DATABASE CONNECT");
    if (primary)
        line += QStringLiteral(" (primary)");
    line += QStringLiteral(": (") + db->connectionName() + QStringLiteral(", sqlCipher ") + cipherVersion;
    for (const char *pragma : {"locking_mode", "journal_mode", "synchronous", "temp_store"})
        line += QStringLiteral(", ") + queryPragma(QLatin1String(pragma), *db);
    line += QLatin1Char(')');
    qDebug().noquote() << line;

    runIgnoringResult(*db, QStringLiteral("PRAGMA foreign_keys = ON"));
    return true;
}

QSqlDatabase *KorvoDBAdapter::lookupThreadConnection()
{
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    closeRetiredOfThisThread();
    if (!t_slot.present) {
        t_slot.present = true;
        t_slot.number = 0;
    }
    auto it = reg.live.find(t_slot.number);
    return it == reg.live.end() ? nullptr : it->second.db.get();
}

bool KorvoDBAdapter::isConnectionOpen()
{
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    closeRetiredOfThisThread();
    if (!t_slot.present)
        return false;
    auto it = reg.live.find(t_slot.number);
    if (it == reg.live.end()) {
        qDebug() << "DATABASE CONNECTION ISOPEN: Connection not found.";
        return false;
    }
    return it->second.db->isOpen();
}

void KorvoDBAdapter::closeConnection()
{
    Registry &reg = registry();
    QMutexLocker lock(&reg.mutex);
    closeRetiredOfThisThread();
    if (!t_slot.present) {
        qDebug() << "DATABASE CONNECT CLOSE: Connection not found, no thread local data found.";
        return;
    }
    auto it = reg.live.find(t_slot.number);
    if (it == reg.live.end()) {
        qDebug() << "DATABASE CONNECT CLOSE: Connection not found.";
        return;
    }
    runIgnoringResult(*it->second.db, QStringLiteral("PRAGMA analysis_limit=400"));
    runIgnoringResult(*it->second.db, QStringLiteral("PRAGMA optimize"));
    qDebug().noquote() << "DATABASE CONNECT CLOSE: Connection removed -" << it->second.name;
    closeAndForget(it->second);
    t_slot.number = 0;
    reg.live.erase(it);
}

void KorvoDBAdapter::closeDB()
{
    QMutexLocker lock(&dbMutex());
    KorvoDBCaches::emptyAll();

    Registry &reg = registry();
    QMutexLocker registryLock(&reg.mutex);
    const std::thread::id self = std::this_thread::get_id();
    for (auto &[number, connection] : reg.live) {
        qDebug().noquote() << "DATABASE CONNECTION CLOSE: Connection removed -" << connection.name;
        if (connection.owner == self)
            closeAndForget(connection);
        else
            reg.retired.push_back(std::move(connection));
    }
    reg.live.clear();
    reg.wrappingKey.fill('\0');
    reg.wrappingKey.clear();
    reg.wrappedKey.clear();
    reg.keyReady = false;
}

// --- Statements ---

QSqlQuery KorvoDBAdapter::forwardQuery(const QSqlDatabase &db)
{
    QSqlQuery query(db.isValid() ? db : getConnection());
    query.setForwardOnly(true);
    return query;
}

qint32 KorvoDBAdapter::nextRowId(const QString &table, const QSqlDatabase &db)
{
    QSqlQuery max = forwardQuery(db);
    if (max.exec(QStringLiteral("SELECT MAX(_id) from %1").arg(table)) && max.next())
        return max.value(0).toInt() + 1;
    return 1;
}

QSqlQuery KorvoDBAdapter::execQuery(const QString &statement, const QSqlDatabase &db)
{
    QSqlQuery query = forwardQuery(db);
    query.exec(statement);
    if (t_quietDepth > 0)
        return query;
    const QSqlError error = query.lastError();
    if (error.type() != QSqlError::NoError) {
        qCritical().noquote() << "DATABASE QUERY: failed query = '"
                                     + (settings().redact ? kRedacted : statement)
                                     + QStringLiteral("', error = ") + error.text();
        checkSqlError(error);
    }
    return query;
}

bool KorvoDBAdapter::execStatement(const QString &statement, const QSqlDatabase &db)
{
    const QSqlQuery query = execQuery(statement, db);
    const QSqlError error = query.lastError();
    if (error.type() == QSqlError::NoError)
        return true;
    checkSqlError(error);
    return false;
}

void KorvoDBAdapter::checkSqlError(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    const bool corrupt = (numeric && code == 11) || error.text().contains(QLatin1String("malformed"));
    if (!corrupt)
        return;
    std::function<void(const QSqlError &)> reporter;
    {
        QMutexLocker lock(&dbMutex());
        reporter = settings().corruptionReporter;
    }
    if (reporter)
        reporter(error);
}

QString KorvoDBAdapter::queryPragma(const QString &name, const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("PRAGMA %1").arg(name)) || !query.exec()) {
        qWarning().noquote() << "DATABASE PRAGMA: failed to query pragma" << name;
        checkSqlError(query.lastError());
        return QString();
    }
    QString report = name + QLatin1Char('=');
    if (query.size() != 0) {
        if (query.next()) {
            const QVariant value = query.value(0);
            report += value.canConvert<QString>() ? value.toString()
                                                  : QStringLiteral("[UnknownDataType]");
        } else {
            report += QStringLiteral("[NoResult]");
        }
    }
    return report;
}

void KorvoDBAdapter::setSchemaVersion(const QSqlDatabase &db, int version)
{
    const QSqlQuery query =
        execQuery(QStringLiteral("PRAGMA user_version = %1;").arg(version), db);
    if (query.lastError().type() != QSqlError::NoError)
        checkSqlError(query.lastError());
}

void KorvoDBAdapter::setQuietQueries(bool quiet)
{
    t_quietDepth += quiet ? 1 : -1;
    if (t_quietDepth < 0)
        t_quietDepth = 0;
}

// --- Schema ---

void KorvoDBAdapter::createTables(const QSqlDatabase &db, bool primary)
{
    setSchemaVersion(db, KorvoDBSchema::currentVersion);
    for (const KorvoDBSchema::Table &table : KorvoDBSchema::tables()) {
        if (table.integrationOnly)
            continue;
        const QSqlQuery query = execQuery(KorvoDBSchema::createTableStatement(table), db);
        if (query.lastError().type() != QSqlError::NoError)
            checkSqlError(query.lastError());
    }
    if (settings().integrationClient) {
        for (const KorvoDBSchema::Table &table : KorvoDBSchema::tables()) {
            if (table.integrationOnly)
                execStatement(KorvoDBSchema::createTableStatement(table), db);
        }
    }
    createIndexes(db, primary);
}

void KorvoDBAdapter::createIndexes(const QSqlDatabase &db, bool)
{
    QMutexLocker lock(&dbMutex());
    setQuietQueries(true);
    for (const QString &statement : KorvoDBSchema::createIndexStatements(settings().integrationClient)) {
        const QSqlQuery query = execQuery(statement, db);
        if (query.lastError().type() != QSqlError::NoError)
            checkSqlError(query.lastError());
    }
    setQuietQueries(false);
}

// --- Files ---

QString KorvoDBAdapter::dbFileName()
{
    QMutexLocker lock(&dbMutex());
    return settings().fileName;
}

bool KorvoDBAdapter::setDBFileName(const QString &name)
{
    QMutexLocker lock(&dbMutex());
    if (isConnectionOpen()) {
        qWarning() << "DATABASE: You can NOT change the name on the database if it's open!";
        return false;
    }
    settings().fileName = name;
    return true;
}

QString KorvoDBAdapter::dbFilePath()
{
    QMutexLocker lock(&dbMutex());
    const Settings &config = settings();
    if (!config.dataDirectory.isEmpty())
        return QDir(config.dataDirectory).filePath(config.fileName);
    // The data directory of the run, once the runtime has chosen it.
    if (KorvoAppContext::dataDirectory() != QLatin1String("/"))
        return KorvoAppContext::dataPath(config.fileName);
    return QString();
}

bool KorvoDBAdapter::dbFileExists()
{
    const QString path = dbFilePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString KorvoDBAdapter::dbKeyFilePath()
{
    const QString path = dbFilePath();
    return path.isEmpty() ? QString() : path + kKeyFileSuffix;
}

QString KorvoDBAdapter::openKeyFileBytes(const QByteArray &sealed, const QString &password)
{
    QMutexLocker lock(&dbMutex());
    QByteArray key = settings().crypto->openSealedKey(sealed, password);
    const QString text = QString::fromLatin1(key.toHex());
    key.fill('\0');
    return text;
}

// Writes the bytes to the path atomically: they go to a temporary file beside
// it, readable by the owner only before the first byte, and replace the file
// in one rename once every write and the flush succeeded. On any failure the
// previous file stays as it was.
bool KorvoDBAdapter::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty()) {
        qCritical() << "DATABASE KEY FILE: no data directory is set";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "DATABASE KEY FILE: cannot create the key file:" << file.errorString();
        return false;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCritical().noquote() << "DATABASE KEY FILE: cannot restrict the key file:" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qCritical().noquote() << "DATABASE KEY FILE: cannot write the key file:" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCritical().noquote() << "DATABASE KEY FILE: cannot replace the key file:" << file.errorString();
        return false;
    }
    return true;
}

QString KorvoDBAdapter::writeDBKeyFile(const QByteArray &sealedKey, const QString &password)
{
    if (!writeFileAtomically(dbKeyFilePath(), sealedKey))
        return QString();
    return openKeyFileBytes(sealedKey, password);
}

namespace {
std::atomic<bool> g_readStagedKeyFile{false};
} // namespace

void KorvoDBAdapter::setReadStagedDBKeyFile(bool staged)
{
    g_readStagedKeyFile = staged;
}

QString KorvoDBAdapter::stagedDBKeyFilePath()
{
    const QString path = dbKeyFilePath();
    return path.isEmpty() ? QString() : path + QStringLiteral(".staged");
}

QString KorvoDBAdapter::stageDBKeyFile(const QByteArray &sealedKey, const QString &password)
{
    const QString key = openKeyFileBytes(sealedKey, password);
    if (key.isEmpty()) {
        qCritical() << "DATABASE KEY FILE: the staged key does not open with the password";
        return QString();
    }
    if (!writeFileAtomically(stagedDBKeyFilePath(), sealedKey))
        return QString();
    return key;
}

bool KorvoDBAdapter::commitStagedDBKeyFile()
{
    g_readStagedKeyFile = false;
    QFile staged(stagedDBKeyFilePath());
    if (!staged.open(QIODevice::ReadOnly)) {
        qCritical() << "DATABASE KEY FILE: there is no staged key file to commit";
        return false;
    }
    const QByteArray bytes = staged.readAll();
    staged.close();
    if (bytes.isEmpty() || !writeFileAtomically(dbKeyFilePath(), bytes))
        return false;
    QFile::remove(stagedDBKeyFilePath());
    return true;
}

void KorvoDBAdapter::discardStagedDBKeyFile()
{
    g_readStagedKeyFile = false;
    const QString path = stagedDBKeyFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
}

QByteArray KorvoDBAdapter::readDBKeyFileRaw()
{
    QFile file(g_readStagedKeyFile ? stagedDBKeyFilePath() : dbKeyFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray KorvoDBAdapter::readDBKeyFileData(const QString &password, const QString &, bool legacy)
{
    const QByteArray raw = readDBKeyFileRaw();
    if (!legacy || raw.isEmpty())
        return raw;
    QMutexLocker lock(&dbMutex());
    return settings().crypto->removeLegacyLayer(raw, password);
}

QString KorvoDBAdapter::readDBKeyFile(const QString &password, const QString &deviceId, bool legacy)
{
    if (!QFileInfo::exists(dbKeyFilePath()))
        return QString();
    const QByteArray sealed = readDBKeyFileData(password, deviceId, legacy);
    if (sealed.isEmpty()) {
        qCritical() << "DATABASE KEY FILE:" << "the key file is empty or cannot be read";
        return QString();
    }
    return openKeyFileBytes(sealed, password);
}

void KorvoDBAdapter::removeDBKeyFile()
{
    const QString path = dbKeyFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
}
