#include "database/KorvoDBColumnIndexes.h"

#include "database/KorvoDBNames.h"

#include <QSqlRecord>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace N = KorvoDBNames;

namespace {

// The positions of the last few layouts looked up on this thread, reused
// while the next record has the same columns from the same tables in the
// same order. A load mixing statements (the page with its translation join,
// a plain message row) alternates between layouts; one kept layout would be
// looked up afresh at every switch. Records compare their values too: the
// kept layouts hold none, so a record read on a row is looked up afresh,
// which is slower but still right.
template <typename Indexes>
Indexes reusedFor(const QSqlRecord &record)
{
    struct Layout
    {
        QSqlRecord record;
        Indexes indexes;
    };
    constexpr std::size_t kept = 4;
    thread_local std::vector<Layout> layouts;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].record == record) {
            // The most recent first: the common case is a run of one layout.
            const auto hit = layouts.begin() + std::ptrdiff_t(i);
            std::rotate(layouts.begin(), hit, hit + 1);
            return layouts.front().indexes;
        }
    }
    Layout layout{record, Indexes(record, typename Indexes::Uncached{})};
    layout.record.clearValues();
    if (layouts.size() == kept)
        layouts.pop_back();
    layouts.insert(layouts.begin(), std::move(layout));
    return layouts.front().indexes;
}

} // namespace

AccountColumnIndexes::AccountColumnIndexes(const QSqlRecord &record)
    : _id(record.indexOf(N::Korvo_Account::_id))
    , userName(record.indexOf(N::Korvo_Account::userName))
    , appID(record.indexOf(N::Korvo_Account::appID))
    , afEnable(record.indexOf(N::Korvo_Account::afEnable))
    , afSpeed(record.indexOf(N::Korvo_Account::afSpeed))
    , needsBackup(record.indexOf(N::Korvo_Account::needsBackup))
    , isNewUser(record.indexOf(N::Korvo_Account::isNewUser))
    , connectPopup(record.indexOf(N::Korvo_Account::connectPopup))
    , wasSynced(record.indexOf(N::Korvo_Account::wasSynced))
    , devTest(record.indexOf(N::Korvo_Account::devTest))
    , wsSeed(record.indexOf(N::Korvo_Account::wsSeed))
    , refreshKey(record.indexOf(N::Korvo_Account::refreshKey))
    , defaultTTL(record.indexOf(N::Korvo_Account::defaultTTL))
    , sessionTimeout(record.indexOf(N::Korvo_Account::sessionTimeout))
    , vibrateEnabled(record.indexOf(N::Korvo_Account::vibrateEnabled))
    , ePrivateKey(record.indexOf(N::Korvo_Account::ePrivateKey))
    , ePrivateKeyMig(record.indexOf(N::Korvo_Account::ePrivateKeyMig))
    , highE(record.indexOf(N::Korvo_Account::highE))
    , lastAPID(record.indexOf(N::Korvo_Account::lastAPID))
    , gcmID(record.indexOf(N::Korvo_Account::gcmID))
    , lastLogoutTime(record.indexOf(N::Korvo_Account::lastLogoutTime))
    , lastScanTime(record.indexOf(N::Korvo_Account::lastScanTime))
    , lastMsgId(record.indexOf(N::Korvo_Account::lastMsgId))
    , nextClientMSN(record.indexOf(N::Korvo_Account::nextClientMSN))
    , nextExpectedClientMSN(record.indexOf(N::Korvo_Account::nextExpectedClientMSN))
    , sortMode(record.indexOf(N::Korvo_Account::sortMode))
    , migrationDoneV3(record.indexOf(N::Korvo_Account::migrationDoneV3))
    , migrationDoneOnDeleteCascade(record.indexOf(N::Korvo_Account::migrationDoneOnDeleteCascade))
    , userSigningKey(record.indexOf(N::Korvo_Account::userSigningKey))
    , bVersion(record.indexOf(N::Korvo_Account::bVersion))
    , bootTime(record.indexOf(N::Korvo_Account::bootTime))
    , lastEnterpriseDirectoryUpdate(record.indexOf(N::Korvo_Account::lastEnterpriseDirectoryUpdate))
    , networkId(record.indexOf(N::Korvo_Account::networkId))
    , networkName(record.indexOf(N::Korvo_Account::networkName))
    , networkAdminEmail(record.indexOf(N::Korvo_Account::networkAdminEmail))
    , networkImage(record.indexOf(N::Korvo_Account::networkImage))
    , networkVersion(record.indexOf(N::Korvo_Account::networkVersion))
    , verifyInfo(record.indexOf(N::Korvo_Account::verifyInfo))
    , envJson(record.indexOf(N::Korvo_Account::envJson))
    , rootKeys(record.indexOf(N::Korvo_Account::rootKeys))
    , complianceBotName(record.indexOf(N::Korvo_Account::complianceBotName))
    , complianceBotUname(record.indexOf(N::Korvo_Account::complianceBotUname))
    , complianceBotKey(record.indexOf(N::Korvo_Account::complianceBotKey))
    , complianceBotEnabled(record.indexOf(N::Korvo_Account::complianceBotEnabled))
    , prevReadReceiptConfig(record.indexOf(N::Korvo_Account::prevReadReceiptConfig))
    , consentPopupUpdatedAt(record.indexOf(N::Korvo_Account::consentPopupUpdatedAt))
    , storedConsentPopupConfig(record.indexOf(N::Korvo_Account::storedConsentPopupConfig))
    , mlsClientIdentity(record.indexOf(N::Korvo_Account::mlsClientIdentity))
    , mlsClientSKey(record.indexOf(N::Korvo_Account::mlsClientSKey))
    , mlsUserSKey(record.indexOf(N::Korvo_Account::mlsUserSKey))
    , mlsBackupKey(record.indexOf(N::Korvo_Account::mlsBackupKey))
    , mlsDbKey(record.indexOf(N::Korvo_Account::mlsDbKey))
    , ssoAccessToken(record.indexOf(N::Korvo_Account::ssoAccessToken))
    , ssoRefreshToken(record.indexOf(N::Korvo_Account::ssoRefreshToken))
    , accountType(record.indexOf(N::Korvo_Account::accountType))
    , serverUrl(record.indexOf(N::Korvo_Account::serverUrl))
    , serverId(record.indexOf(N::Korvo_Account::serverId))
    , mlsIdentity(record.indexOf(N::Korvo_Account::mlsIdentity))
    , mlsSecretKey(record.indexOf(N::Korvo_Account::mlsSecretKey))
    , edgeLocalConfig(record.indexOf(N::Korvo_Account::edgeLocalConfig))
{
}

AppColumnIndexes::AppColumnIndexes(const QSqlRecord &record)
    : _id(record.indexOf(N::Korvo_App::_id))
    , appIDHash(record.indexOf(N::Korvo_App::appIDHash))
    , appIDSec(record.indexOf(N::Korvo_App::appIDSec))
    , pubKey(record.indexOf(N::Korvo_App::pubKey))
    , pubKey2(record.indexOf(N::Korvo_App::pubKey2))
    , user(record.indexOf(N::Korvo_App::user))
    , verified(record.indexOf(N::Korvo_App::verified))
    , ecSigningKeySig(record.indexOf(N::Korvo_App::ecSigningKeySig))
    , serverStatus(record.indexOf(N::Korvo_App::serverStatus))
{
}

ConvoColumnIndexes::ConvoColumnIndexes(const QSqlRecord &record)
    : _id(record.indexOf(N::Korvo_Convo::_id))
    , vGroupID(record.indexOf(N::Korvo_Convo::vGroupID))
    , unreadMessages(record.indexOf(N::Korvo_Convo::unreadMessages))
    , lastTimestamp(record.indexOf(N::Korvo_Convo::lastTimestamp))
    , lastSortingTimestamp(record.indexOf(N::Korvo_Convo::lastSortingTimestamp))
    , lastInboxTimestamp(record.indexOf(N::Korvo_Convo::lastInboxTimestamp))
    , lastReadTimestamp(record.indexOf(N::Korvo_Convo::lastReadTimestamp))
    , lastViewTimestamp(record.indexOf(N::Korvo_Convo::lastViewTimestamp))
    , lastRecoverTimestamp(record.indexOf(N::Korvo_Convo::lastRecoverTimestamp))
    , needsInfo(record.indexOf(N::Korvo_Convo::needsInfo))
    , vGroupTagSec(record.indexOf(N::Korvo_Convo::vGroupTagSec))
    , isSticky(record.indexOf(N::Korvo_Convo::isSticky))
    , isHidden(record.indexOf(N::Korvo_Convo::isHidden))
    , isConvoStarred(record.indexOf(N::Korvo_Convo::isConvoStarred))
    , destructTime(record.indexOf(N::Korvo_Convo::destructTime))
    , shouldDisplayInConvoList(record.indexOf(N::Korvo_Convo::shouldDisplayInConvoList))
    , convoType(record.indexOf(N::Korvo_Convo::convoType))
    , masterOfRoom(record.indexOf(N::Korvo_Convo::masterOfRoom))
    , roomPurpose(record.indexOf(N::Korvo_Convo::roomPurpose))
    , createdBy(record.indexOf(N::Korvo_Convo::createdBy))
    , createdDate(record.indexOf(N::Korvo_Convo::createdDate))
    , bor(record.indexOf(N::Korvo_Convo::bor))
    , guiVerificationState(record.indexOf(N::Korvo_Convo::guiVerificationState))
    , keyVerLastMsgType(record.indexOf(N::Korvo_Convo::keyVerLastMsgType))
    , convoFlags(record.indexOf(N::Korvo_Convo::convoFlags))
    , pendingRecovery(record.indexOf(N::Korvo_Convo::pendingRecovery))
    , roomVersion(record.indexOf(N::Korvo_Convo::roomVersion))
    , roomKey(record.indexOf(N::Korvo_Convo::roomKey))
    , roomGeneration(record.indexOf(N::Korvo_Convo::roomGeneration))
    , unreadErrors(record.indexOf(N::Korvo_Convo::unreadErrors))
    , isMLS(record.indexOf(N::Korvo_Convo::isMLS))
    , isMLSSynced(record.indexOf(N::Korvo_Convo::isMLSSynced))
    , isMLSDowngrade(record.indexOf(N::Korvo_Convo::isMLSDowngrade))
    , notificationData(record.indexOf(N::Korvo_Convo::notificationData))
    , rbacMask(record.indexOf(N::Korvo_Convo::rbacMask))
    , tdfTags(record.indexOf(N::Korvo_Convo::tdfTags))
    , lastTdfRefreshTime(record.indexOf(N::Korvo_Convo::lastTdfRefreshTime))
    , account(record.indexOf(N::Korvo_Convo::account))
{
}

ErrorColumnIndexes::ErrorColumnIndexes(const QSqlRecord &record)
    : _id(record.indexOf(N::Korvo_Error::_id))
    , msgRef(record.indexOf(N::Korvo_Error::msgRef))
    , userRef(record.indexOf(N::Korvo_Error::userRef))
    , code(record.indexOf(N::Korvo_Error::code))
    , stringSec(record.indexOf(N::Korvo_Error::stringSec))
{
}

SyncMsgEventColumnIndexes::SyncMsgEventColumnIndexes(const QSqlRecord &record)
    : msgID(record.indexOf(N::Korvo_SyncMsgEvents::msgID))
    , msgKey(record.indexOf(N::Korvo_SyncMsgEvents::msgKey))
    , senderUserIDHash(record.indexOf(N::Korvo_SyncMsgEvents::senderUserIDHash))
    , senderAppIDHash(record.indexOf(N::Korvo_SyncMsgEvents::senderAppIDHash))
    , msgType(record.indexOf(N::Korvo_SyncMsgEvents::msgType))
    , ctlMsgType(record.indexOf(N::Korvo_SyncMsgEvents::ctlMsgType))
    , timestamp(record.indexOf(N::Korvo_SyncMsgEvents::timestamp))
{
}

KeyPairColumnIndexes::KeyPairColumnIndexes(const QSqlRecord &record)
    : identifier(record.indexOf(N::Korvo_KeyPair::identifier))
    , timestamp(record.indexOf(N::Korvo_KeyPair::timestamp))
    , expireTime(record.indexOf(N::Korvo_KeyPair::expireTime))
    , privateKey(record.indexOf(N::Korvo_KeyPair::privateKey))
    , publicKey(record.indexOf(N::Korvo_KeyPair::publicKey))
    , threshold(record.indexOf(N::Korvo_KeyPair::threshold))
    , dnd(record.indexOf(N::Korvo_KeyPair::dnd))
{
}

MessageMsnColumnIndexes::MessageMsnColumnIndexes(const QSqlRecord &record)
    : msgID(record.indexOf(N::Korvo_Message::msgID))
    , vGroupID(record.indexOf(N::Korvo_Message::vGroupID))
    , clientMSN(record.indexOf(N::Korvo_Message::clientMSN))
{
}

MessageColumnIndexes::MessageColumnIndexes(const QSqlRecord &record)
    : MessageColumnIndexes(reusedFor<MessageColumnIndexes>(record))
{
}

MessageColumnIndexes::MessageColumnIndexes(const QSqlRecord &record, Uncached)
    : _id(record.indexOf(N::Korvo_Message::_id))
    , state(record.indexOf(N::Korvo_Message::state))
    , msgID(record.indexOf(N::Korvo_Message::msgID))
    , vGroupID(record.indexOf(N::Korvo_Message::vGroupID))
    , class_(record.indexOf(N::Korvo_Message::class_))
    , readTimestamp(record.indexOf(N::Korvo_Message::readTimestamp))
    , timestamp(record.indexOf(N::Korvo_Message::timestamp))
    , usec(record.indexOf(N::Korvo_Message::usec))
    , rrTimestamp(record.indexOf(N::Korvo_Message::rrTimestamp))
    , rrReceived(record.indexOf(N::Korvo_Message::rrReceived))
    , type(record.indexOf(N::Korvo_Message::type))
    , convo(record.indexOf(N::Korvo_Message::convo))
    , destructTime(record.indexOf(N::Korvo_Message::destructTime))
    , appSender(record.indexOf(N::Korvo_Message::appSender))
    , userSender(record.indexOf(N::Korvo_Message::userSender))
    , senderAppID(record.indexOf(N::Korvo_Message::senderAppID))
    , senderUserID(record.indexOf(N::Korvo_Message::senderUserID))
    , bodyKey(record.indexOf(N::Korvo_Message::bodyKey))
    , bodyText(record.indexOf(N::Korvo_Message::bodyText))
    , bodyData(record.indexOf(N::Korvo_Message::bodyData))
    , tMsgID(record.indexOf(N::Korvo_Message::tMsgID))
    , ttl(record.indexOf(N::Korvo_Message::ttl))
    , bor(record.indexOf(N::Korvo_Message::bor))
    , needsSync(record.indexOf(N::Korvo_Message::needsSync))
    , isRead(record.indexOf(N::Korvo_Message::isRead))
    , isMsgStarred(record.indexOf(N::Korvo_Message::isMsgStarred))
    , msgFileName(record.indexOf(N::Korvo_Message::msgFileName))
    , skipCleanup(record.indexOf(N::Korvo_Message::skipCleanup))
    , clientMSN(record.indexOf(N::Korvo_Message::clientMSN))
    , isHidden(record.indexOf(N::Korvo_Message::isHidden))
    , retryCount(record.indexOf(N::Korvo_Message::retryCount))
    , mention(record.indexOf(N::Korvo_Message::mention))
    , isUnreadError(record.indexOf(N::Korvo_Message::isUnreadError))
    , isNetworkError(record.indexOf(N::Korvo_Message::isNetworkError))
    , isFileUploadError(record.indexOf(N::Korvo_Message::isFileUploadError))
    , lastSendAttemptTimestamp(record.indexOf(N::Korvo_Message::lastSendAttemptTimestamp))
    , account(record.indexOf(N::Korvo_Message::account))
{
}

MessageTempIdColumnIndexes::MessageTempIdColumnIndexes(const QSqlRecord &record)
    : tMsgID(record.indexOf(N::Korvo_Message::tMsgID))
    , vGroupID(record.indexOf(N::Korvo_Message::vGroupID))
{
}

MessageTranslationColumnIndexes::MessageTranslationColumnIndexes(const QSqlRecord &record)
    : MessageTranslationColumnIndexes(reusedFor<MessageTranslationColumnIndexes>(record))
{
}

MessageTranslationColumnIndexes::MessageTranslationColumnIndexes(const QSqlRecord &record, Uncached)
    : MessageColumnIndexes(record, Uncached{})
    , cid(record.indexOf(N::Korvo_Message_Translation::cid))
    , sourceLanguage(record.indexOf(N::Korvo_Message_Translation::sourceLanguage))
    , targetLanguage(record.indexOf(N::Korvo_Message_Translation::targetLanguage))
    , translatedText(record.indexOf(N::Korvo_Message_Translation::translatedText))
    , version(record.indexOf(N::Korvo_Message_Translation::version))
    , errorID(record.indexOf(N::Korvo_Message_Translation::errorID))
    , errorText(record.indexOf(N::Korvo_Message_Translation::errorText))
{
}

MlsChatMigrationColumnIndexes::MlsChatMigrationColumnIndexes(const QSqlRecord &record)
    : chatIdOrig(record.indexOf(N::Korvo_MlsChatMigration::chatIdOrig))
    , chatIdNew(record.indexOf(N::Korvo_MlsChatMigration::chatIdNew))
    , migrateTime(record.indexOf(N::Korvo_MlsChatMigration::migrateTime))
{
}

UserColumnIndexes::UserColumnIndexes(const QSqlRecord &record)
    : _id(record.indexOf(N::Korvo_User::_id))
    , userCustomName(record.indexOf(N::Korvo_User::userCustomName))
    , userIDHash(record.indexOf(N::Korvo_User::userIDHash))
    , userAliasHash(record.indexOf(N::Korvo_User::userAliasHash))
    , userIDSec(record.indexOf(N::Korvo_User::userIDSec))
    , userAlias(record.indexOf(N::Korvo_User::userAlias))
    , userNameSec(record.indexOf(N::Korvo_User::userNameSec))
    , userSigningKey(record.indexOf(N::Korvo_User::userSigningKey))
    , uspsSec(record.indexOf(N::Korvo_User::uspsSec))
    , useSecureMedia(record.indexOf(N::Korvo_User::useSecureMedia))
    , profileTimeStamp(record.indexOf(N::Korvo_User::profileTimeStamp))
    , profileRefreshTime(record.indexOf(N::Korvo_User::profileRefreshTime))
    , networkFlag(record.indexOf(N::Korvo_User::networkFlag))
    , networkId(record.indexOf(N::Korvo_User::networkId))
    , firstName(record.indexOf(N::Korvo_User::firstName))
    , middleName(record.indexOf(N::Korvo_User::middleName))
    , lastName(record.indexOf(N::Korvo_User::lastName))
    , isBlocked(record.indexOf(N::Korvo_User::isBlocked))
    , isInactive(record.indexOf(N::Korvo_User::isInactive))
    , isNoDevices(record.indexOf(N::Korvo_User::isNoDevices))
    , isNotFederated(record.indexOf(N::Korvo_User::isNotFederated))
    , isSuspended(record.indexOf(N::Korvo_User::isSuspended))
    , isStarred(record.indexOf(N::Korvo_User::isStarred))
    , isBot(record.indexOf(N::Korvo_User::isBot))
    , isActiveBot(record.indexOf(N::Korvo_User::isActiveBot))
    , locationShareAppID(record.indexOf(N::Korvo_User::locationShareAppID))
    , locationShareMsgID(record.indexOf(N::Korvo_User::locationShareMsgID))
    , locationShareEditTime(record.indexOf(N::Korvo_User::locationShareEditTime))
    , locationShareExpiration(record.indexOf(N::Korvo_User::locationShareExpiration))
    , locationShareLatitude(record.indexOf(N::Korvo_User::locationShareLatitude))
    , locationShareLongitude(record.indexOf(N::Korvo_User::locationShareLongitude))
    , timeFound(record.indexOf(N::Korvo_User::timeFound))
    , timeLastActive(record.indexOf(N::Korvo_User::timeLastActive))
    , Verified(record.indexOf(N::Korvo_User::Verified))
    , securityLevelId(record.indexOf(N::Korvo_User::securityLevelId))
    , federationSource(record.indexOf(N::Korvo_User::federationSource))
    , federationDomain(record.indexOf(N::Korvo_User::federationDomain))
    , accountType(record.indexOf(N::Korvo_User::accountType))
    , roomVersion(record.indexOf(N::Korvo_User::roomVersion))
    , phoneNumber(record.indexOf(N::Korvo_User::phoneNumber))
    , countryCode(record.indexOf(N::Korvo_User::countryCode))
    , flags(record.indexOf(N::Korvo_User::flags))
    , isSystemUser(record.indexOf(N::Korvo_User::isSystemUser))
{
}

