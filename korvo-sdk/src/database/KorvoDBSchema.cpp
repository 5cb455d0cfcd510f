#include "database/KorvoDBSchema.h"

#include "database/KorvoDBNames.h"

namespace N = KorvoDBNames;

namespace {

// Columns that would read as "STRING" in older schemas are declared TEXT:
// SQLite gives STRING numeric affinity, which turns a text such as "007"
// into the number 7.
const std::vector<KorvoDBSchema::Table> kTables = {
    {N::Korvo_Account::table, {
        {N::Korvo_Account::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_Account::userName, "BLOB", ""},
        {N::Korvo_Account::appID, "BLOB", ""},
        {N::Korvo_Account::nextLoginTime, "BIGINT", ""},
        {N::Korvo_Account::failedLoginCount, "INTEGER", ""},
        {N::Korvo_Account::afEnable, "INTEGER", ""},
        {N::Korvo_Account::afSpeed, "INTEGER", ""},
        {N::Korvo_Account::needsBackup, "INTEGER", ""},
        {N::Korvo_Account::isNewUser, "INTEGER", ""},
        {N::Korvo_Account::connectPopup, "INTEGER", ""},
        {N::Korvo_Account::wasSynced, "INTEGER", ""},
        {N::Korvo_Account::devTest, "BLOB", ""},
        {N::Korvo_Account::wsSeed, "BLOB", ""},
        {N::Korvo_Account::defaultTTL, "BLOB", ""},
        {N::Korvo_Account::sessionTimeout, "BLOB", ""},
        {N::Korvo_Account::vibrateEnabled, "INTEGER", ""},
        {N::Korvo_Account::highE, "INTEGER", ""},
        {N::Korvo_Account::lastAPID, "INTEGER", ""},
        {N::Korvo_Account::gcmID, "TEXT", ""},
        {N::Korvo_Account::lastScanTime, "INTEGER", ""},
        {N::Korvo_Account::lastMsgId, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Account::nextClientMSN, "INTEGER", "DEFAULT 1"},
        {N::Korvo_Account::nextExpectedClientMSN, "INTEGER", "DEFAULT 1"},
        {N::Korvo_Account::sortMode, "INTEGER", ""},
        {N::Korvo_Account::migrationDoneV3, "INTEGER", "default 1"},
        {N::Korvo_Account::migrationDoneOnDeleteCascade, "INTEGER", "default 1"},
        {N::Korvo_Account::dbMigrationVersion, "INTEGER", "default 1"},
        {N::Korvo_Account::lastLogoutTime, "TEXT", ""},
        {N::Korvo_Account::ePrivateKey, "BLOB", ""},
        {N::Korvo_Account::ePrivateKeyMig, "INTEGER", "DEFAULT 1"},
        {N::Korvo_Account::userSigningKey, "BLOB", ""},
        {N::Korvo_Account::bVersion, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Account::bootTime, "BIGINT", "DEFAULT 0"},
        {N::Korvo_Account::lastEnterpriseDirectoryUpdate, "BIGINT", "DEFAULT 0"},
        {N::Korvo_Account::networkId, "TEXT", ""},
        {N::Korvo_Account::networkName, "TEXT", ""},
        {N::Korvo_Account::networkAdminEmail, "TEXT", ""},
        {N::Korvo_Account::networkImage, "BLOB", ""},
        {N::Korvo_Account::networkVersion, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Account::verifyInfo, "BLOB", ""},
        {N::Korvo_Account::envJson, "BLOB", ""},
        {N::Korvo_Account::refreshKey, "BLOB", ""},
        {N::Korvo_Account::rootKeys, "BLOB", ""},
        {N::Korvo_Account::complianceBotName, "BLOB", ""},
        {N::Korvo_Account::complianceBotUname, "BLOB", ""},
        {N::Korvo_Account::complianceBotKey, "BLOB", ""},
        {N::Korvo_Account::complianceBotEnabled, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Account::prevReadReceiptConfig, "TEXT", ""},
        {N::Korvo_Account::mlsClientIdentity, "BLOB", ""},
        {N::Korvo_Account::mlsClientSKey, "BLOB", ""},
        {N::Korvo_Account::mlsUserSKey, "BLOB", ""},
        {N::Korvo_Account::mlsDbKey, "BLOB", ""},
        {N::Korvo_Account::mlsBackupKey, "BLOB", ""},
        {N::Korvo_Account::ssoAccessToken, "TEXT", ""},
        {N::Korvo_Account::ssoRefreshToken, "TEXT", ""},
        {N::Korvo_Account::consentPopupUpdatedAt, "BIGINT", "DEFAULT 0"},
        {N::Korvo_Account::storedConsentPopupConfig, "TEXT", ""},
        {N::Korvo_Account::accountType, "INTEGER", "NOT NULL DEFAULT 1"},
        {N::Korvo_Account::serverUrl, "TEXT", ""},
        {N::Korvo_Account::serverId, "TEXT", ""},
        {N::Korvo_Account::mlsIdentity, "BLOB", ""},
        {N::Korvo_Account::mlsSecretKey, "BLOB", ""},
        {N::Korvo_Account::edgeLocalConfig, "BLOB", ""},
    }, {"UNIQUE(serverId)"}, false},
    {N::Korvo_Convo::table, {
        {N::Korvo_Convo::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_Convo::vGroupID, "TEXT", ""},
        {N::Korvo_Convo::unreadMessages, "INTEGER", ""},
        {N::Korvo_Convo::lastUser, "INTEGER", ""},
        {N::Korvo_Convo::lastTimestamp, "INTEGER", ""},
        {N::Korvo_Convo::account, "INTEGER", "DEFAULT 1"},
        {N::Korvo_Convo::needsInfo, "INTEGER", ""},
        {N::Korvo_Convo::vGroupTagSec, "BLOB", ""},
        {N::Korvo_Convo::isSticky, "INTEGER", ""},
        {N::Korvo_Convo::isHidden, "INTEGER", ""},
        {N::Korvo_Convo::isConvoStarred, "INTEGER", ""},
        {N::Korvo_Convo::destructTime, "INTEGER", ""},
        {N::Korvo_Convo::shouldDisplayInConvoList, "INTEGER", ""},
        {N::Korvo_Convo::convoType, "INTEGER", ""},
        {N::Korvo_Convo::masterOfRoom, "INTEGER", ""},
        {N::Korvo_Convo::roomPurpose, "VARCHAR(150)", ""},
        {N::Korvo_Convo::createdBy, "INTEGER", ""},
        {N::Korvo_Convo::createdDate, "VARCHAR(35)", ""},
        {N::Korvo_Convo::guiVerificationState, "INTEGER", ""},
        {N::Korvo_Convo::keyVerLastMsgType, "INTEGER", ""},
        {N::Korvo_Convo::bor, "INTEGER", "DEFAULT -1"},
        {N::Korvo_Convo::lastSortingTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::lastInboxTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::lastReadTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::lastViewTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::lastRecoverTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::convoFlags, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::pendingRecovery, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::roomVersion, "INTEGER", "DEFAULT 1"},
        {N::Korvo_Convo::roomKey, "BLOB", ""},
        {N::Korvo_Convo::roomGeneration, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::unreadErrors, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::isMLS, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::isMLSSynced, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::notificationData, "BLOB", ""},
        {N::Korvo_Convo::rbacMask, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::isMLSDowngrade, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Convo::tdfTags, "BLOB", ""},
        {N::Korvo_Convo::lastTdfRefreshTime, "INTEGER", "DEFAULT 0"},
    }, {"FOREIGN KEY(lastUser) REFERENCES Korvo_User(_id)", "FOREIGN KEY(account) REFERENCES Korvo_Account(_id) ON DELETE CASCADE", "UNIQUE(vGroupID, account)"}, false},
    {N::Korvo_Message::table, {
        {N::Korvo_Message::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_Message::state, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::msgID, "text", ""},
        {N::Korvo_Message::vGroupID, "TEXT", ""},
        {N::Korvo_Message::class_, "INTEGER", ""},
        {N::Korvo_Message::readTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::timestamp, "INTEGER", ""},
        {N::Korvo_Message::usec, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::type, "TEXT", ""},
        {N::Korvo_Message::convo, "INTEGER", ""},
        {N::Korvo_Message::destructTime, "INTEGER", ""},
        {N::Korvo_Message::appSender, "INTEGER", ""},
        {N::Korvo_Message::userSender, "INTEGER", ""},
        {N::Korvo_Message::senderAppID, "TEXT", ""},
        {N::Korvo_Message::senderUserID, "TEXT", ""},
        {N::Korvo_Message::bodyKey, "BLOB", ""},
        {N::Korvo_Message::bodyText, "TEXT", ""},
        {N::Korvo_Message::bodyData, "BLOB", ""},
        {N::Korvo_Message::tMsgID, "TEXT", ""},
        {N::Korvo_Message::ttl, "INTEGER", ""},
        {N::Korvo_Message::needsSync, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::isRead, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::bor, "INTEGER", "DEFAULT -1"},
        {N::Korvo_Message::isMsgStarred, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::msgFileName, "TEXT", "DEFAULT NULL"},
        {N::Korvo_Message::skipCleanup, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::clientMSN, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::isHidden, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::retryCount, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::mention, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::isUnreadError, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::rrTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::rrReceived, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::isNetworkError, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::isFileUploadError, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::lastSendAttemptTimestamp, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message::account, "INTEGER", "DEFAULT 1"},
    }, {"FOREIGN KEY(convo) REFERENCES Korvo_Convo(_id)", "FOREIGN KEY(appSender) REFERENCES Korvo_App(_id)", "FOREIGN KEY(userSender) REFERENCES Korvo_User(_id)"}, false},
    {N::Korvo_App::table, {
        {N::Korvo_App::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_App::appIDHash, "TEXT", "UNIQUE"},
        {N::Korvo_App::appIDSec, "BLOB", ""},
        {N::Korvo_App::pubKey, "BLOB", ""},
        {N::Korvo_App::user, "TEXT", ""},
        {N::Korvo_App::pubKey2, "BLOB", ""},
        {N::Korvo_App::verified, "INTEGER", ""},
        {N::Korvo_App::ecSigningKeySig, "BLOB", ""},
        {N::Korvo_App::needsSync, "INTEGER", ""},
        {N::Korvo_App::serverStatus, "INTEGER", "DEFAULT 0"},
    }, {"FOREIGN KEY(user) REFERENCES Korvo_User(userIDHash)"}, false},
    {N::Korvo_User::table, {
        {N::Korvo_User::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_User::userIDHash, "TEXT", "UNIQUE"},
        {N::Korvo_User::userIDSec, "BLOB", ""},
        {N::Korvo_User::userAliasHash, "TEXT", ""},
        {N::Korvo_User::userAlias, "BLOB", ""},
        {N::Korvo_User::userNameSec, "BLOB", ""},
        {N::Korvo_User::uspsSec, "BLOB", ""},
        {N::Korvo_User::userImageSec, "BLOB", ""},
        {N::Korvo_User::isInactive, "INTEGER", ""},
        {N::Korvo_User::isNoDevices, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::isNotFederated, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::isSuspended, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::account, "INTEGER", ""},
        {N::Korvo_User::isNew, "INTEGER", ""},
        {N::Korvo_User::isStarred, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::isBlocked, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::timeFound, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::timeLastActive, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::sendToVerifiedAppsOnly, "INTEGER", ""},
        {N::Korvo_User::advancedIdentityVerification, "INTEGER", ""},
        {N::Korvo_User::Verified, "INTEGER", ""},
        {N::Korvo_User::useSecureMedia, "INTEGER", ""},
        {N::Korvo_User::userSigningKey, "BLOB", ""},
        {N::Korvo_User::profileTimeStamp, "INTEGER", ""},
        {N::Korvo_User::networkFlag, "INTEGER", ""},
        {N::Korvo_User::networkId, "TEXT", ""},
        {N::Korvo_User::firstName, "VARCHAR(36)", ""},
        {N::Korvo_User::middleName, "VARCHAR(36)", ""},
        {N::Korvo_User::lastName, "VARCHAR(36)", ""},
        {N::Korvo_User::userCustomName, "TEXT", ""},
        {N::Korvo_User::isBot, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::isActiveBot, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::profileRefreshTime, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::locationShareAppID, "TEXT", ""},
        {N::Korvo_User::locationShareMsgID, "TEXT", ""},
        {N::Korvo_User::locationShareEditTime, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::locationShareExpiration, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::locationShareLatitude, "DOUBLE", "DEFAULT 0"},
        {N::Korvo_User::locationShareLongitude, "DOUBLE", "DEFAULT 0"},
        {N::Korvo_User::securityLevelId, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::federationSource, "VARCHAR(24)", "DEFAULT NULL"},
        {N::Korvo_User::federationDomain, "VARCHAR(256)", "DEFAULT NULL"},
        {N::Korvo_User::accountType, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::roomVersion, "INTEGER", "DEFAULT 1"},
        {N::Korvo_User::phoneNumber, "VARCHAR(14)", "DEFAULT NULL"},
        {N::Korvo_User::countryCode, "VARCHAR(3)", "DEFAULT NULL"},
        {N::Korvo_User::flags, "INTEGER", "DEFAULT 0"},
        {N::Korvo_User::isSystemUser, "INTEGER", "DEFAULT 0"},
    }, {"FOREIGN KEY(account) REFERENCES Korvo_account(_id)"}, false},
    {N::Korvo_ConvoUser::table, {
        {N::Korvo_ConvoUser::user, "INTEGER", ""},
        {N::Korvo_ConvoUser::convo, "INTEGER", ""},
        {N::Korvo_ConvoUser::userSigningKey, "BLOB", ""},
        {N::Korvo_ConvoUser::account, "INTEGER", "DEFAULT 1"},
    }, {"FOREIGN KEY(user) REFERENCES Korvo_User(_id) ON DELETE CASCADE", "FOREIGN KEY(convo) REFERENCES Korvo_Convo(_id) ON DELETE CASCADE", "FOREIGN KEY(account) REFERENCES Korvo_Account(_id) ON DELETE CASCADE", "UNIQUE(user, convo, account)"}, false},
    {N::Korvo_RoomMaster::table, {
        {N::Korvo_RoomMaster::master, "INTEGER", ""},
        {N::Korvo_RoomMaster::room, "INTEGER", ""},
        {N::Korvo_RoomMaster::account, "INTEGER", "DEFAULT 1"},
    }, {"FOREIGN KEY(master) REFERENCES Korvo_User(_id)", "FOREIGN KEY(room) REFERENCES Korvo_Convo(_id) ON DELETE CASCADE", "FOREIGN KEY(account) REFERENCES Korvo_Account(_id) ON DELETE CASCADE", "UNIQUE(master, room, account)"}, false},
    {N::Korvo_SyncMsgEvents::table, {
        {N::Korvo_SyncMsgEvents::convoID, "INTEGER", ""},
        {N::Korvo_SyncMsgEvents::msgID, "TEXT", ""},
        {N::Korvo_SyncMsgEvents::msgKey, "BLOB", ""},
        {N::Korvo_SyncMsgEvents::senderUserIDHash, "TEXT", ""},
        {N::Korvo_SyncMsgEvents::senderAppIDHash, "TEXT", ""},
        {N::Korvo_SyncMsgEvents::msgType, "TEXT", ""},
        {N::Korvo_SyncMsgEvents::ctlMsgType, "TEXT", ""},
        {N::Korvo_SyncMsgEvents::timestamp, "INTEGER", ""},
        {N::Korvo_SyncMsgEvents::idStateKey, "BLOB", ""},
        {N::Korvo_SyncMsgEvents::account, "INTEGER", "DEFAULT 1"},
    }, {"FOREIGN KEY(convoID) REFERENCES Korvo_Convo(_id) ON DELETE CASCADE", "UNIQUE(convoID, msgID)"}, false},
    {N::Korvo_FileVault::table, {
        {N::Korvo_FileVault::convo, "INTEGER", ""},
        {N::Korvo_FileVault::guid, "TEXT", ""},
        {N::Korvo_FileVault::domain, "TEXT", ""},
        {N::Korvo_FileVault::key, "BLOB", ""},
        {N::Korvo_FileVault::version, "INTEGER", ""},
        {N::Korvo_FileVault::fileHash, "TEXT", ""},
        {N::Korvo_FileVault::timestamp, "INTEGER", ""},
        {N::Korvo_FileVault::fileData, "BLOB", ""},
    }, {"FOREIGN KEY(convo) REFERENCES Korvo_Convo(_id) ON DELETE CASCADE"}, false},
    {N::Korvo_KeyPair::table, {
        {N::Korvo_KeyPair::dnd, "INTEGER", ""},
        {N::Korvo_KeyPair::expireTime, "INTEGER", ""},
        {N::Korvo_KeyPair::identifier, "INTEGER", ""},
        {N::Korvo_KeyPair::privateKey, "BLOB", ""},
        {N::Korvo_KeyPair::publicKey, "BLOB", ""},
        {N::Korvo_KeyPair::timestamp, "INTEGER", ""},
        {N::Korvo_KeyPair::threshold, "INTEGER", ""},
    }, {}, false},
    {N::Korvo_Error::table, {
        {N::Korvo_Error::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_Error::msgRef, "INTEGER", ""},
        {N::Korvo_Error::userRef, "TEXT", ""},
        {N::Korvo_Error::code, "INTEGER", ""},
        {N::Korvo_Error::stringSec, "BLOB", ""},
    }, {"FOREIGN KEY(msgRef) REFERENCES Korvo_Message(_id) ON DELETE CASCADE", "FOREIGN KEY(userRef) REFERENCES Korvo_User(userIDHash) ON DELETE CASCADE"}, false},
    {N::Korvo_Tombstone::table, {
        {N::Korvo_Tombstone::vgroupId, "VARCHAR(100)", "UNIQUE"},
        {N::Korvo_Tombstone::timestamp, "INTEGER", ""},
    }, {}, false},
    {N::Korvo_Files::table, {
        {N::Korvo_Files::fileName, "TEXT", "UNIQUE"},
        {N::Korvo_Files::state, "INTEGER", ""},
        {N::Korvo_Files::destructTime, "INTEGER", "DEFAULT 0"},
    }, {}, false},
    {N::Korvo_Message_Translation::table, {
        {N::Korvo_Message_Translation::cid, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_Message_Translation::sourceLanguage, "VARCHAR(5)", ""},
        {N::Korvo_Message_Translation::targetLanguage, "VARCHAR(5)", ""},
        {N::Korvo_Message_Translation::translatedText, "TEXT", ""},
        {N::Korvo_Message_Translation::version, "INTEGER", ""},
        {N::Korvo_Message_Translation::errorID, "INTEGER", "DEFAULT 0"},
        {N::Korvo_Message_Translation::errorText, "TEXT", ""},
    }, {"FOREIGN KEY(cid) REFERENCES Korvo_Message(_id) ON DELETE CASCADE"}, false},
    {N::Korvo_MlsChatMigration::table, {
        {N::Korvo_MlsChatMigration::chatIdOrig, "TEXT", "PRIMARY KEY"},
        {N::Korvo_MlsChatMigration::chatIdNew, "TEXT", ""},
        {N::Korvo_MlsChatMigration::migrateTime, "INTEGER", ""},
    }, {}, false},
    {N::Korvo_UserAccount::table, {
        {N::Korvo_UserAccount::_id, "INTEGER", "PRIMARY KEY"},
        {N::Korvo_UserAccount::user, "INTEGER", ""},
        {N::Korvo_UserAccount::account, "INTEGER", ""},
        {N::Korvo_UserAccount::isBlocked, "INTEGER", "DEFAULT 0"},
        {N::Korvo_UserAccount::isStarred, "INTEGER", "DEFAULT 0"},
        {N::Korvo_UserAccount::userCustomName, "TEXT", ""},
        {N::Korvo_UserAccount::timeLastMsgRecv, "INTEGER", "DEFAULT 0"},
        {N::Korvo_UserAccount::profileRefreshTime, "INTEGER", "DEFAULT 0"},
    }, {"FOREIGN KEY(user) REFERENCES Korvo_User(_id) ON DELETE CASCADE", "FOREIGN KEY(account) REFERENCES Korvo_Account(_id) ON DELETE CASCADE", "UNIQUE(user, account)"}, false},
    {N::KorvoIO_KeyValues::table, {
        {N::KorvoIO_KeyValues::kvkey, "TEXT", "UNIQUE"},
        {N::KorvoIO_KeyValues::kvvalue, "TEXT", ""},
    }, {}, true},
    {N::KorvoIO_MessageQueue::table, {
        {N::KorvoIO_MessageQueue::id, "int", "primary key"},
        {N::KorvoIO_MessageQueue::timestamp, "int", "NOT NULL"},
        {N::KorvoIO_MessageQueue::type, "int", ""},
        {N::KorvoIO_MessageQueue::json, "text", "NOT NULL"},
        {N::KorvoIO_MessageQueue::has_attachment, "int", ""},
    }, {}, true},
    {N::KorvoIO_Adapter::table, {
        {N::KorvoIO_Adapter::id, "int", "primary key"},
        {N::KorvoIO_Adapter::message_id, "int", "NOT NULL"},
        {N::KorvoIO_Adapter::filename, "text", "NOT NULL"},
        {N::KorvoIO_Adapter::realfilename, "text", "NOT NULL"},
    }, {"FOREIGN KEY (message_id) REFERENCES KorvoIO_MessageQueue(id) ON DELETE CASCADE"}, true},
    {N::KorvoIO_NetworkRooms::table, {
        {N::KorvoIO_NetworkRooms::id, "int", "primary key"},
        {N::KorvoIO_NetworkRooms::network, "text", "NOT NULL"},
        {N::KorvoIO_NetworkRooms::security_group, "text", ""},
        {N::KorvoIO_NetworkRooms::vGroupID, "text", "NOT NULL"},
    }, {"FOREIGN KEY (vGroupID) REFERENCES Korvo_Convo(vGroupID) ON DELETE CASCADE"}, true},
    {N::KorvoIO_MessageStatus::table, {
        {N::KorvoIO_MessageStatus::id, "int", "primary key"},
        {N::KorvoIO_MessageStatus::message_custom_id, "text", "NOT NULL"},
        {N::KorvoIO_MessageStatus::user, "text", "NOT NULL"},
        {N::KorvoIO_MessageStatus::status, "integer", ""},
        {N::KorvoIO_MessageStatus::status_message, "text", ""},
        {N::KorvoIO_MessageStatus::sent_datetime, "BIGINT", ""},
        {N::KorvoIO_MessageStatus::read_datetime, "BIGINT", ""},
        {N::KorvoIO_MessageStatus::ack_datetime, "BIGINT", ""},
        {N::KorvoIO_MessageStatus::meta, "text", ""},
        {N::KorvoIO_MessageStatus::msgID, "text", ""},
    }, {}, true},
    {N::KorvoIO_MessageIDTable::table, {
        {N::KorvoIO_MessageIDTable::id, "int", "primary key"},
        {N::KorvoIO_MessageIDTable::message_id, "TEXT", "NOT NULL UNIQUE"},
        {N::KorvoIO_MessageIDTable::sender, "TEXT", "NOT NULL"},
        {N::KorvoIO_MessageIDTable::target, "TEXT", ""},
        {N::KorvoIO_MessageIDTable::when_sent, "TEXT", ""},
        {N::KorvoIO_MessageIDTable::message, "TEXT", ""},
        {N::KorvoIO_MessageIDTable::status, "INTEGER", "DEFAULT 0"},
    }, {}, true},
};

QString indexStatement(const char *index, QLatin1String table, const QStringList &columns)
{
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(QLatin1String(index), table, columns.join(QStringLiteral(", ")));
}

} // namespace

const std::vector<KorvoDBSchema::Table> &KorvoDBSchema::tables()
{
    return kTables;
}

const KorvoDBSchema::Table *KorvoDBSchema::table(QLatin1String name)
{
    for (const Table &t : kTables) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QString KorvoDBSchema::createTableStatement(const Table &table)
{
    QStringList parts;
    for (const Column &column : table.columns) {
        QString part = column.name + QLatin1Char(' ') + QLatin1String(column.type);
        if (*column.constraint)
            part += QLatin1Char(' ') + QLatin1String(column.constraint);
        parts << part;
    }
    for (const char *constraint : table.constraints)
        parts << QLatin1String(constraint);
    // The integration message queue has never had a blank before its column list.
    const QLatin1String open = table.name == N::KorvoIO_MessageQueue::table ? QLatin1String("(")
                                                                           : QLatin1String(" (");
    return QStringLiteral("CREATE TABLE ") + table.name + open + parts.join(QStringLiteral(", "))
         + QLatin1Char(')');
}

QStringList KorvoDBSchema::createTableStatements(bool integrationClient)
{
    QStringList statements;
    for (const Table &table : kTables) {
        if (!table.integrationOnly || integrationClient)
            statements << createTableStatement(table);
    }
    return statements;
}

QStringList KorvoDBSchema::createIndexStatements(bool integrationClient)
{
    QStringList statements = {
        indexStatement("Korvo_KeyPair_ident_Index", N::Korvo_KeyPair::table,
                       {N::Korvo_KeyPair::identifier}),
        indexStatement("Korvo_Convo_lastTimestamp", N::Korvo_Convo::table,
                       {N::Korvo_Convo::lastTimestamp}),
        indexStatement("Korvo_Message_msgID_Index", N::Korvo_Message::table,
                       {N::Korvo_Message::msgID}),
        indexStatement("Korvo_Message_vGroupID_Index", N::Korvo_Message::table,
                       {N::Korvo_Message::vGroupID}),
        indexStatement("Korvo_Message_convo_Index", N::Korvo_Message::table,
                       {N::Korvo_Message::convo}),
        // Two blanks before ON, as databases created earlier store it.
        QStringLiteral("CREATE INDEX Korvo_Message_time_Index  ON %1 (%2, %3)")
            .arg(N::Korvo_Message::table, N::Korvo_Message::timestamp, N::Korvo_Message::usec),
        indexStatement("Korvo_Message_unread_Index", N::Korvo_Message::table,
                       {N::Korvo_Message::convo, N::Korvo_Message::class_,
                        N::Korvo_Message::timestamp, N::Korvo_Message::usec}),
        // A conversation's messages in time order: the pages, ranges and
        // boundaries of one conversation read only their own rows.
        indexStatement("Korvo_Message_convo_time_Index", N::Korvo_Message::table,
                       {N::Korvo_Message::convo, N::Korvo_Message::timestamp, N::Korvo_Message::usec}),
        // Only the received messages not yet read: the unread counts of every
        // conversation in one pass over a few rows.
        QStringLiteral("CREATE INDEX Korvo_Message_unreadRows_Index ON %1 (%2, %3, %4) WHERE %5 = 1 AND %6 = 0 "
                       "AND %7 = 0")
            .arg(N::Korvo_Message::table, N::Korvo_Message::convo, N::Korvo_Message::timestamp,
                 N::Korvo_Message::usec, N::Korvo_Message::class_, N::Korvo_Message::isRead,
                 N::Korvo_Message::isHidden),
        // Only the rows sent from this device carry a temporary id or a
        // client sequence number: a lookup by either reads one row, not the
        // whole conversation or table, and received rows cost them nothing.
        QStringLiteral("CREATE INDEX Korvo_Message_tMsgID_Index ON %1 (%2) WHERE %2 IS NOT NULL")
            .arg(N::Korvo_Message::table, N::Korvo_Message::tMsgID),
        QStringLiteral("CREATE INDEX Korvo_Message_clientMSN_Index ON %1 (%2) WHERE %2 > 0")
            .arg(N::Korvo_Message::table, N::Korvo_Message::clientMSN),
        QStringLiteral("CREATE INDEX Korvo_Message_msgFileName_Index ON %1 (%2)")
            .arg(N::Korvo_Message::table, N::Korvo_Message::msgFileName),
        // Only the messages that expire: the expiry pass at every login and
        // tick finds its rows without reading the whole message table.
        QStringLiteral("CREATE INDEX Korvo_Message_destructTime_Index ON %1 (%2) WHERE %2 > 0")
            .arg(N::Korvo_Message::table, N::Korvo_Message::destructTime),
        indexStatement("Korvo_App_user_Index", N::Korvo_App::table, {N::Korvo_App::user}),
        indexStatement("Korvo_ConvoUser_convo_user_Index", N::Korvo_ConvoUser::table,
                       {N::Korvo_ConvoUser::convo, N::Korvo_ConvoUser::user}),
        // A room's moderators, read for every room and group at each login.
        indexStatement("Korvo_RoomMaster_room_Index", N::Korvo_RoomMaster::table, {N::Korvo_RoomMaster::room}),
        QStringLiteral("CREATE INDEX Korvo_UserAliasHash ON %1 (%2)")
            .arg(N::Korvo_User::table, N::Korvo_User::userAliasHash),
    };
    if (integrationClient) {
        statements << indexStatement("messages_time_index", N::KorvoIO_MessageQueue::table,
                                     {N::KorvoIO_MessageQueue::timestamp})
                   << indexStatement("message_status_index", N::KorvoIO_MessageStatus::table,
                                     {N::KorvoIO_MessageStatus::message_custom_id,
                                      N::KorvoIO_MessageStatus::user})
                   << indexStatement("message_id_table_index", N::KorvoIO_MessageIDTable::table,
                                     {N::KorvoIO_MessageIDTable::message_id});
    }
    return statements;
}
