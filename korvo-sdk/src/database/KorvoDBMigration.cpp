#include "database/KorvoDBMigration.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBIntegrity.h"
#include "database/KorvoDBNames.h"
#include "database/KorvoDBSchema.h"
#include "database/KorvoDBStorageReport.h"
#include "database/korvoDBEvent.h"

#include "ConvoPrivateProperties.pb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

namespace N = KorvoDBNames;

namespace {

struct Context
{
    const QSqlDatabase &db;
    korvoDBEvent *observer;
    bool integrationClient;
};

bool run(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    qCritical().noquote() << "MIGRATION: statement failed, error =" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

bool failed(const QSqlQuery &query)
{
    qCritical().noquote() << "MIGRATION: query failed, error =" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

bool hasObject(const QSqlDatabase &db, const char *type, const QString &name)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"));
    query.addBindValue(QLatin1String(type));
    query.addBindValue(name);
    return query.exec() && query.next();
}

bool hasColumn(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (query.next()) {
        if (query.value(1).toString() == column)
            return true;
    }
    return false;
}

bool addColumn(const QSqlDatabase &db, const QString &table, const QString &column,
               const QString &type)
{
    if (hasColumn(db, table, column))
        return true;
    return run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
}

bool createTable(const QSqlDatabase &db, const QString &name, const QString &statement)
{
    return hasObject(db, "table", name) || run(db, statement);
}

bool createIndex(const QSqlDatabase &db, const QString &name, const QString &statement)
{
    return hasObject(db, "index", name) || run(db, statement);
}

const KorvoDBSchema::Table &current(QLatin1String name)
{
    return *KorvoDBSchema::table(name);
}

QString copyClause(const KorvoDBSchema::Table &table)
{
    QStringList names;
    for (const KorvoDBSchema::Column &column : table.columns)
        names << QString(column.name);
    return QStringLiteral("(%1) SELECT %1").arg(names.join(QStringLiteral(", ")));
}

// Adds every column of the current definition that the table lacks, so that
// a rebuild's copy can never stop on a missing column.
bool addMissingColumns(const QSqlDatabase &db, const KorvoDBSchema::Table &table)
{
    for (const KorvoDBSchema::Column &column : table.columns) {
        QString type = QLatin1String(column.type);
        if (*column.constraint)
            type += QLatin1Char(' ') + QLatin1String(column.constraint);
        if (!addColumn(db, table.name, column.name, type))
            return false;
    }
    return true;
}

bool rebuildCurrent(const QSqlDatabase &db, QLatin1String name, bool legacyRename)
{
    const KorvoDBSchema::Table &table = current(name);
    return addMissingColumns(db, table)
        && KorvoDBIntegrity::recreateTable(db, table.name, KorvoDBSchema::createTableStatement(table),
                                           copyClause(table), legacyRename);
}

QByteArray notificationRecord(quint64 preferences, qint64 muteExpiration)
{
    NotificationInfo info;
    info.set_preferences(preferences);
    info.set_muteexpiration(muteExpiration);
    std::string bytes;
    if (!info.SerializeToString(&bytes))
        return QByteArray();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Writes a conversation's notification record; false when the update failed.
bool writeNotification(const QSqlDatabase &db, const QString &vGroupID, const QByteArray &record)
{
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                       .arg(N::Korvo_Convo::table, N::Korvo_Convo::notificationData,
                            N::Korvo_Convo::vGroupID));
    update.addBindValue(record);
    update.addBindValue(vGroupID);
    if (update.exec())
        return true;
    qCritical().noquote() << "MIGRATION: notification update failed, error ="
                          << update.lastError().text();
    KorvoDBAdapter::checkSqlError(update.lastError());
    return false;
}

// --- Steps ---

bool integrationTables(const Context &c)
{
    const QSqlDatabase &db = c.db;
    bool told = false;
    auto tell = [&](bool always) {
        if (c.observer && (always || !told))
            c.observer->dbEvent(true);
        told = true;
    };
    struct Item { QLatin1String table; const char *index; QStringList indexColumns; };
    const std::vector<Item> items = {
        {N::KorvoIO_KeyValues::table, nullptr, {}},
        {N::KorvoIO_MessageQueue::table, "messages_time_index", {N::KorvoIO_MessageQueue::timestamp}},
        {N::KorvoIO_Adapter::table, nullptr, {}},
        {N::KorvoIO_NetworkRooms::table, nullptr, {}},
        {N::KorvoIO_MessageStatus::table, "message_status_index",
         {N::KorvoIO_MessageStatus::message_custom_id, N::KorvoIO_MessageStatus::user}},
        {N::KorvoIO_MessageIDTable::table, "message_id_table_index",
         {N::KorvoIO_MessageIDTable::message_id}},
    };
    for (const Item &item : items) {
        const bool existed = hasObject(db, "table", item.table);
        if (!existed) {
            if (item.table == N::KorvoIO_KeyValues::table)
                tell(true);
            else if (item.table == N::KorvoIO_MessageQueue::table) {
                tell(true);
            } else {
                tell(false);
            }
            if (!run(db, KorvoDBSchema::createTableStatement(current(item.table))))
                return false;
            if (item.index
                && !createIndex(db, QLatin1String(item.index),
                                QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                                    .arg(QLatin1String(item.index), item.table,
                                         item.indexColumns.join(QStringLiteral(", ")))))
                return false;
        }
        if (item.table == N::KorvoIO_MessageStatus::table) {
            const QString t = item.table;
            if (!addColumn(db, t, N::KorvoIO_MessageStatus::meta, QStringLiteral("TEXT")))
                return false;
            if (!hasColumn(db, t, N::KorvoIO_MessageStatus::sent_datetime)) {
                if (!addColumn(db, t, N::KorvoIO_MessageStatus::sent_datetime, QStringLiteral("BIGINT DEFAULT 0"))
                    || !addColumn(db, t, N::KorvoIO_MessageStatus::read_datetime, QStringLiteral("BIGINT DEFAULT 0"))
                    || !addColumn(db, t, N::KorvoIO_MessageStatus::msgID, QStringLiteral("TEXT"))
                    || !addColumn(db, t, N::KorvoIO_MessageStatus::ack_datetime, QStringLiteral("BIGINT DEFAULT 0")))
                    return false;
            }
        }
        if (existed && item.table == N::KorvoIO_MessageIDTable::table
            && !addColumn(db, item.table, N::KorvoIO_MessageIDTable::status,
                          QStringLiteral("INTEGER DEFAULT 0")))
            return false;
    }
    return true;
}

bool migrateFromVersion0(const Context &c)
{
    const QSqlDatabase &db = c.db;
    if (!addColumn(db, N::Korvo_Convo::table, N::Korvo_Convo::pendingRecovery, QStringLiteral("INTEGER DEFAULT 0"))
        || !addColumn(db, N::Korvo_User::table, N::Korvo_User::securityLevelId, QStringLiteral("INTEGER DEFAULT 0")))
        return false;
    if (!hasColumn(db, N::Korvo_Account::table, N::Korvo_Account::migrationDoneOnDeleteCascade)) {
        if (!addColumn(db, N::Korvo_Account::table, N::Korvo_Account::migrationDoneOnDeleteCascade,
                       QStringLiteral("INTEGER DEFAULT 1")))
            return false;
        struct Rebuild { QLatin1String table; QString create; QString copy; const char *name; };
        const std::vector<Rebuild> rebuilds = {
            {N::Korvo_ConvoUser::table,
             QStringLiteral("CREATE TABLE Korvo_ConvoUser (user INTEGER, convo INTEGER, userSigningKey BLOB, "
                            "FOREIGN KEY(user) REFERENCES Korvo_User(_id) ON DELETE CASCADE, FOREIGN KEY(convo) "
                            "REFERENCES Korvo_Convo(_id) ON DELETE CASCADE, UNIQUE(user, convo) );"),
             QStringLiteral("(user, convo, userSigningKey) SELECT user, convo, userSigningKey"), "ConvoUser"},
            {N::Korvo_RoomMaster::table,
             QStringLiteral("CREATE TABLE Korvo_RoomMaster (master INTEGER, room INTEGER, FOREIGN KEY(master) "
                            "REFERENCES Korvo_User(_id), FOREIGN KEY(room) REFERENCES Korvo_Convo(_id) ON "
                            "DELETE CASCADE, UNIQUE(master, room) );"),
             QStringLiteral("(master, room) SELECT master, room"), "RoomMaster"},
            {N::Korvo_SyncMsgEvents::table,
             QStringLiteral("CREATE TABLE Korvo_SyncMsgEvents (convoID INTEGER, msgID TEXT, msgKey BLOB, "
                            "senderUserIDHash TEXT, senderAppIDHash TEXT, msgType TEXT, ctlMsgType TEXT, "
                            "timestamp INTEGER, idStateKey BLOB, FOREIGN KEY(convoID) REFERENCES "
                            "Korvo_Convo(_id) ON DELETE CASCADE, UNIQUE(convoID, msgID) );"),
             QStringLiteral("(convoID, msgID, msgKey, senderUserIDHash, senderAppIDHash, msgType, ctlMsgType, "
                            "timestamp, idStateKey) SELECT convoID, msgID, msgKey, senderUserIDHash, "
                            "senderAppIDHash, msgType, ctlMsgType, timestamp, idStateKey"), "SyncMsgEvents"},
            {N::Korvo_FileVault::table,
             KorvoDBSchema::createTableStatement(current(N::Korvo_FileVault::table)),
             copyClause(current(N::Korvo_FileVault::table)), "FileVault"},
        };
        for (const Rebuild &r : rebuilds) {
            if (!KorvoDBIntegrity::recreateTable(db, r.table, r.create, r.copy, false)) {
                qCritical().noquote() << QStringLiteral("MIGRATION: Failed, %1 Table not migrated.").arg(QLatin1String(r.name));
                return false;
            }
            qInfo().noquote() << QStringLiteral("MIGRATION: %1 Table migrated.").arg(QLatin1String(r.name));
        }
    }
    if (!addColumn(db, N::Korvo_App::table, N::Korvo_App::serverStatus, QStringLiteral("INTEGER DEFAULT 0"))
        || !addColumn(db, N::Korvo_Message::table, N::Korvo_Message::retryCount, QStringLiteral("INTEGER DEFAULT 0")))
        return false;
    return !c.integrationClient || integrationTables(c);
}

bool stepTo1(const Context &c)
{
    return migrateFromVersion0(c)
        && run(c.db, QStringLiteral("DROP TABLE IF EXISTS Korvo_Thumbnail"))
        && KorvoDBIntegrity::rebuildErrorTable(c.db);
}

bool addComplianceBotEnabled(const Context &c)
{
    if (hasColumn(c.db, N::Korvo_Account::table, N::Korvo_Account::complianceBotEnabled))
        return true;
    QSqlQuery query(c.db);
    bool anyName = false;
    if (query.exec(QStringLiteral("SELECT %1 from Korvo_Account").arg(N::Korvo_Account::complianceBotUname))) {
        while (query.next())
            anyName = anyName || !query.value(0).toByteArray().isEmpty();
    }
    query.finish();
    return run(c.db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT %3")
                         .arg(N::Korvo_Account::table, N::Korvo_Account::complianceBotEnabled,
                              anyName ? QStringLiteral("1") : QStringLiteral("0")));
}

bool migration23(const Context &c)
{
    if (!addColumn(c.db, N::Korvo_Convo::table, N::Korvo_Convo::notificationData, QStringLiteral("BLOB")))
        return false;
    QSqlQuery select(c.db);
    if (!select.exec(QStringLiteral("SELECT %1 FROM %2 WHERE (%3 & 1) > 0")
                         .arg(N::Korvo_Convo::vGroupID, N::Korvo_Convo::table, N::Korvo_Convo::convoFlags)))
        return failed(select);
    QStringList groups;
    while (select.next())
        groups << select.value(0).toString();
    select.finish();
    int count = 0;
    const QByteArray record = notificationRecord(1, -1);
    for (const QString &group : groups) {
        if (group.isEmpty() || record.isEmpty())
            continue;
        if (!writeNotification(c.db, group, record))
            return false;
        ++count;
    }
    if (count > 0)
        qDebug() << "migration23:" << count << "convos migrated from @Me";
    return true;
}

bool migration25(const Context &c)
{
    int count = 0;
    QSqlQuery first(c.db);
    if (!first.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %2 IS NOT NULL")
                        .arg(N::Korvo_Convo::vGroupID, N::Korvo_Convo::notificationData,
                             N::Korvo_Convo::convoFlags, N::Korvo_Convo::table)))
        return failed(first);
    std::vector<std::pair<QString, QByteArray>> writes;
    while (first.next()) {
        const QString group = first.value(0).toString();
        const QByteArray stored = first.value(1).toByteArray();
        NotificationInfo info;
        if (group.isEmpty() || !info.ParseFromArray(stored.constData(), int(stored.size()))
            || !info.has_preferences() || (info.preferences() & 8) != 0)
            continue;
        const bool muted = (first.value(2).toLongLong() & 1) != 0;
        writes.emplace_back(group, muted ? notificationRecord(1, -1) : notificationRecord(0, 0));
    }
    first.finish();
    QSqlQuery second(c.db);
    if (!second.exec(QStringLiteral("SELECT %1 FROM %2 WHERE (%3 & 1) > 0 AND %4 IS NULL")
                         .arg(N::Korvo_Convo::vGroupID, N::Korvo_Convo::table,
                              N::Korvo_Convo::convoFlags, N::Korvo_Convo::notificationData)))
        return failed(second);
    while (second.next()) {
        const QString group = second.value(0).toString();
        if (!group.isEmpty())
            writes.emplace_back(group, notificationRecord(1, -1));
    }
    second.finish();
    for (const auto &[group, record] : writes) {
        if (record.isEmpty())
            continue;
        if (!writeNotification(c.db, group, record))
            return false;
        ++count;
    }
    if (count > 0)
        qDebug() << "migration25:" << count << "convos adjusted from migration23";
    return true;
}

bool stepTo33(const Context &c)
{
    const QSqlDatabase &db = c.db;
    const QString account = N::Korvo_Account::table;
    if (!addColumn(db, account, N::Korvo_Account::accountType, QStringLiteral("INTEGER NOT NULL DEFAULT 1"))
        || !addColumn(db, account, N::Korvo_Account::serverUrl, QStringLiteral("TEXT"))
        || !addColumn(db, account, N::Korvo_Account::serverId, QStringLiteral("TEXT"))
        || !addColumn(db, account, N::Korvo_Account::mlsIdentity, QStringLiteral("BLOB"))
        || !addColumn(db, account, N::Korvo_Account::mlsSecretKey, QStringLiteral("BLOB"))
        || !addColumn(db, account, N::Korvo_Account::edgeLocalConfig, QStringLiteral("BLOB")))
        return false;
    for (QLatin1String table : {N::Korvo_ConvoUser::table, N::Korvo_RoomMaster::table,
                                N::Korvo_Message::table, N::Korvo_SyncMsgEvents::table}) {
        if (!addColumn(db, table, QStringLiteral("account"), QStringLiteral("INTEGER DEFAULT 1")))
            return false;
    }
    if (!run(db, QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %2 IS NULL")
                     .arg(N::Korvo_Convo::table, N::Korvo_Convo::account)))
        return false;
    const QLatin1String userAccount = N::Korvo_UserAccount::table;
    if (!createTable(db, userAccount, KorvoDBSchema::createTableStatement(current(userAccount))))
        return false;
    // OR IGNORE: a repeated pass finds the rows already copied.
    return run(db, QStringLiteral("INSERT OR IGNORE INTO %1 (user, account, isBlocked, isStarred, "
                                  "userCustomName, timeLastMsgRecv, profileRefreshTime) SELECT _id, "
                                  "account, isBlocked, isStarred, userCustomName, timeLastActive, "
                                  "profileRefreshTime FROM %2 WHERE account = 1")
                       .arg(userAccount, N::Korvo_User::table));
}

bool migration34(const Context &c)
{
    struct Rebuild { QLatin1String table; const char *name; };
    for (const Rebuild &r : {Rebuild{N::Korvo_Account::table, "Account"},
                             Rebuild{N::Korvo_Convo::table, "Convo"},
                             Rebuild{N::Korvo_ConvoUser::table, "ConvoUser"},
                             Rebuild{N::Korvo_RoomMaster::table, "RoomMaster"}}) {
        bool ok = rebuildCurrent(c.db, r.table, true);
        if (ok && r.table == N::Korvo_Convo::table)
            ok = createIndex(c.db, QStringLiteral("Korvo_Convo_lastTimestamp"),
                             QStringLiteral("CREATE INDEX Korvo_Convo_lastTimestamp ON Korvo_Convo (lastTimestamp)"));
        if (!ok) {
            qCritical().noquote() << QStringLiteral("MIGRATION 34: %1 table migration failed.").arg(QLatin1String(r.name));
            return false;
        }
        qInfo().noquote() << QStringLiteral("MIGRATION 34: %1 table migrated.").arg(QLatin1String(r.name));
    }
    return true;
}

// Columns once declared STRING have numeric affinity, which turns a text
// such as "007" into a number. Tables still declaring one are rebuilt under
// their current definition, which declares TEXT.
bool retypeStringColumns(const Context &c)
{
    for (const KorvoDBSchema::Table &table : KorvoDBSchema::tables()) {
        if (table.integrationOnly || !hasObject(c.db, "table", table.name))
            continue;
        QSqlQuery info(c.db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table.name)))
            return failed(info);
        bool hasString = false;
        while (info.next())
            hasString = hasString || info.value(2).toString().compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0;
        info.finish();
        if (hasString && !rebuildCurrent(c.db, table.name, true)) {
            qCritical().noquote() << "MIGRATION: Failed to retype the text columns of" << table.name;
            return false;
        }
    }
    return true;
}

bool migrateIntegrationColumns(const Context &c)
{
    return addColumn(c.db, N::Korvo_Message::table, N::Korvo_Message::isHidden, QStringLiteral("INTEGER DEFAULT 0"))
        && addColumn(c.db, N::Korvo_Account::table, N::Korvo_Account::complianceBotName, QStringLiteral("BLOB"))
        && addColumn(c.db, N::Korvo_Account::table, N::Korvo_Account::complianceBotKey, QStringLiteral("BLOB"));
}

// Indexes lost with a rebuilt table come back under their current names.
bool restoreIndexes(const Context &c)
{
    for (const QString &statement : KorvoDBSchema::createIndexStatements(c.integrationClient)) {
        const QString name = statement.section(QLatin1Char(' '), 2, 2);
        if (!createIndex(c.db, name, statement))
            return false;
    }
    return true;
}

using Step = std::function<bool(const Context &)>;

Step addColumns(QLatin1String table, std::vector<std::pair<QLatin1String, const char *>> columns)
{
    return [table, columns](const Context &c) {
        for (const auto &[column, type] : columns) {
            if (!addColumn(c.db, table, column, QLatin1String(type)))
                return false;
        }
        return true;
    };
}

Step both(Step a, Step b)
{
    return [a, b](const Context &c) { return a(c) && b(c); };
}

struct Rung { int target; Step step; };

const std::vector<Rung> &ladder()
{
    using namespace KorvoDBNames;
    static const std::vector<Rung> rungs = {
        {1, stepTo1},
        {2, [](const Context &c) { return KorvoDBIntegrity::migrateErrorTableCascade(c.db); }},
        {3, addComplianceBotEnabled},
        {4, [](const Context &c) {
             return createIndex(c.db, QStringLiteral("Korvo_UserAliasHash"),
                                QStringLiteral("CREATE INDEX Korvo_UserAliasHash ON %1 (%2)")
                                    .arg(Korvo_User::table, Korvo_User::userAliasHash));
         }},
        {5, addColumns(Korvo_User::table, {{Korvo_User::federationSource, "VARCHAR(24) DEFAULT NULL"},
                                           {Korvo_User::federationDomain, "VARCHAR(256) DEFAULT NULL"}})},
        {6, addColumns(Korvo_User::table, {{Korvo_User::accountType, "INTEGER DEFAULT 0"}})},
        {7, both(addColumns(Korvo_User::table, {{Korvo_User::roomVersion, "INTEGER DEFAULT 1"}}),
                 addColumns(Korvo_Convo::table, {{Korvo_Convo::roomVersion, "INTEGER DEFAULT 1"},
                                                 {Korvo_Convo::roomKey, "BLOB"},
                                                 {Korvo_Convo::roomGeneration, "INTEGER DEFAULT 0"}}))},
        {8, addColumns(Korvo_Message::table, {{Korvo_Message::mention, "INTEGER DEFAULT 0"}})},
        {9, addColumns(Korvo_User::table, {{Korvo_User::phoneNumber, "VARCHAR(14) DEFAULT NULL"},
                                           {Korvo_User::countryCode, "VARCHAR(3) DEFAULT NULL"}})},
        {10, both(addColumns(Korvo_Message::table, {{Korvo_Message::isUnreadError, "INTEGER DEFAULT 0"}}),
                  addColumns(Korvo_Convo::table, {{Korvo_Convo::unreadErrors, "INTEGER DEFAULT 0"}}))},
        {11, addColumns(Korvo_Message::table, {{Korvo_Message::rrTimestamp, "INTEGER DEFAULT 0"},
                                               {Korvo_Message::rrReceived, "INTEGER DEFAULT 0"}})},
        // TEXT, not the numeric-affinity type once used here.
        {12, addColumns(Korvo_Account::table, {{Korvo_Account::prevReadReceiptConfig, "TEXT"}})},
        {13, [](const Context &c) {
             const QLatin1String t = Korvo_Message_Translation::table;
             return createTable(c.db, t, KorvoDBSchema::createTableStatement(current(t)));
         }},
        {14, addColumns(Korvo_Message::table, {{Korvo_Message::isNetworkError, "INTEGER DEFAULT 0"}})},
        {15, addColumns(Korvo_Message::table, {{Korvo_Message::isFileUploadError, "INTEGER DEFAULT 0"}})},
        {16, addColumns(Korvo_User::table, {{Korvo_User::flags, "INTEGER DEFAULT 0"}})},
        {17, addColumns(Korvo_Account::table, {{Korvo_Account::mlsClientIdentity, "BLOB"},
                                               {Korvo_Account::mlsClientSKey, "BLOB"},
                                               {Korvo_Account::mlsUserSKey, "BLOB"},
                                               {Korvo_Account::mlsDbKey, "BLOB"}})},
        {18, both(addColumns(Korvo_Convo::table, {{Korvo_Convo::isMLS, "INTEGER DEFAULT 0"}}),
                  addColumns(Korvo_Account::table, {{Korvo_Account::mlsBackupKey, "BLOB"}}))},
        {19, addColumns(Korvo_User::table, {{Korvo_User::isSystemUser, "INTEGER DEFAULT 0"}})},
        {22, [](const Context &c) {
             return addColumns(Korvo_Convo::table, {{Korvo_Convo::isMLSSynced, "INTEGER DEFAULT 0"}})(c)
                 && run(c.db, QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %3 = 1")
                                  .arg(Korvo_Convo::table, Korvo_Convo::isMLSSynced, Korvo_Convo::isMLS));
         }},
        {23, migration23},
        {24, addColumns(Korvo_Convo::table, {{Korvo_Convo::rbacMask, "INTEGER DEFAULT 0"}})},
        {25, migration25},
        {26, [](const Context &c) {
             return createTable(c.db, Korvo_MlsChatMigration::table,
                                QStringLiteral("CREATE TABLE %1 (%2 TEXT PRIMARY KEY, %3 TEXT, %4 INTEGER)")
                                    .arg(Korvo_MlsChatMigration::table, Korvo_MlsChatMigration::chatIdOrig,
                                         Korvo_MlsChatMigration::chatIdNew, Korvo_MlsChatMigration::migrateTime));
         }},
        {27, addColumns(Korvo_Convo::table, {{Korvo_Convo::isMLSDowngrade, "INTEGER DEFAULT 0"}})},
        {28, addColumns(Korvo_Message::table, {{Korvo_Message::lastSendAttemptTimestamp, "INTEGER DEFAULT 0"}})},
        {29, addColumns(Korvo_Account::table, {{Korvo_Account::ssoAccessToken, "TEXT"},
                                               {Korvo_Account::ssoRefreshToken, "TEXT"}})},
        {30, addColumns(Korvo_Convo::table, {{Korvo_Convo::tdfTags, "BLOB"}})},
        {31, addColumns(Korvo_Convo::table, {{Korvo_Convo::lastTdfRefreshTime, "INTEGER DEFAULT 0"}})},
        {32, addColumns(Korvo_Account::table, {{Korvo_Account::consentPopupUpdatedAt, "BIGINT DEFAULT 0"},
                                               {Korvo_Account::storedConsentPopupConfig, "TEXT"}})},
        {33, stepTo33},
        {34, migration34},
    };
    return rungs;
}

bool runLadder(const Context &c, int version)
{
    for (const Rung &rung : ladder()) {
        if (rung.target <= version)
            continue;
        if (!rung.step(c)) {
            qCritical() << "MIGRATION: step to version" << rung.target << "failed";
            return false;
        }
    }
    if (c.integrationClient && !migrateIntegrationColumns(c)) {
        qCritical() << "MIGRATION: integration columns failed";
        return false;
    }
    return retypeStringColumns(c) && restoreIndexes(c);
}

} // namespace

bool KorvoDBMigration::migrateDB(const QSqlDatabase &db, int version, korvoDBEvent *observer,
                                 bool integrationClient, bool *succeeded)
{
    if (succeeded)
        *succeeded = false;
    if (version >= KorvoDBSchema::currentVersion || version < 0)
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    qInfo() << "Migrating DB from" << version << "to" << KorvoDBSchema::currentVersion;

    // Foreign keys cannot be switched inside a transaction; the rebuilds
    // need them off.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = OFF;"));
    bool ok = run(db, QStringLiteral("BEGIN IMMEDIATE"));
    if (ok) {
        const Context context{db, observer, integrationClient};
        ok = runLadder(context, version);
        // The version is written inside the transaction, so it moves only
        // together with everything the steps did.
        ok = ok && run(db, QStringLiteral("PRAGMA user_version = %1;").arg(KorvoDBSchema::currentVersion));
        ok = ok && run(db, QStringLiteral("COMMIT"));
        if (!ok) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            qCritical() << "MIGRATION: failed; the database stays at version" << version;
        }
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA legacy_alter_table = OFF;"));
    if (succeeded)
        *succeeded = ok;
    return true;
}

void KorvoDBMigration::addOpenSteps(KorvoDBAdapter::OpenSteps &steps, bool integrationClient, bool production)
{
    steps.foreignKeyCheck = [](QSqlDatabase &db) { KorvoDBIntegrity::foreignKeyCheck(db, false); };
    steps.migrate = [integrationClient](QSqlDatabase &db, int version, korvoDBEvent *observer) {
        return migrateDB(db, version, observer, integrationClient);
    };
    if (production)
        steps.storageReport = nullptr;
    else
        steps.storageReport = [] { KorvoDBStorageReport().logStats(); };
}
