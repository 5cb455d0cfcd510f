#pragma once

#include <QLatin1String>

// The names of the account database's tables and columns, each spelled once.
// A column that appears in several tables has a constant in each table's
// namespace; `table` is the table's own name. The C++ keyword `class` is
// written `class_`.
namespace KorvoDBNames {

namespace Korvo_Account {
inline constexpr QLatin1String table{"Korvo_Account"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String userName{"userName"};
inline constexpr QLatin1String appID{"appID"};
inline constexpr QLatin1String nextLoginTime{"nextLoginTime"};
inline constexpr QLatin1String failedLoginCount{"failedLoginCount"};
inline constexpr QLatin1String afEnable{"afEnable"};
inline constexpr QLatin1String afSpeed{"afSpeed"};
inline constexpr QLatin1String needsBackup{"needsBackup"};
inline constexpr QLatin1String isNewUser{"isNewUser"};
inline constexpr QLatin1String connectPopup{"connectPopup"};
inline constexpr QLatin1String wasSynced{"wasSynced"};
inline constexpr QLatin1String devTest{"devTest"};
inline constexpr QLatin1String wsSeed{"wsSeed"};
inline constexpr QLatin1String defaultTTL{"defaultTTL"};
inline constexpr QLatin1String sessionTimeout{"sessionTimeout"};
inline constexpr QLatin1String vibrateEnabled{"vibrateEnabled"};
inline constexpr QLatin1String highE{"highE"};
inline constexpr QLatin1String lastAPID{"lastAPID"};
inline constexpr QLatin1String gcmID{"gcmID"};
inline constexpr QLatin1String lastScanTime{"lastScanTime"};
inline constexpr QLatin1String lastMsgId{"lastMsgId"};
inline constexpr QLatin1String nextClientMSN{"nextClientMSN"};
inline constexpr QLatin1String nextExpectedClientMSN{"nextExpectedClientMSN"};
inline constexpr QLatin1String sortMode{"sortMode"};
inline constexpr QLatin1String migrationDoneV3{"migrationDoneV3"};
inline constexpr QLatin1String migrationDoneOnDeleteCascade{"migrationDoneOnDeleteCascade"};
inline constexpr QLatin1String dbMigrationVersion{"dbMigrationVersion"};
inline constexpr QLatin1String lastLogoutTime{"lastLogoutTime"};
inline constexpr QLatin1String ePrivateKey{"ePrivateKey"};
inline constexpr QLatin1String ePrivateKeyMig{"ePrivateKeyMig"};
inline constexpr QLatin1String userSigningKey{"userSigningKey"};
inline constexpr QLatin1String bVersion{"bVersion"};
inline constexpr QLatin1String bootTime{"bootTime"};
inline constexpr QLatin1String lastEnterpriseDirectoryUpdate{"lastEnterpriseDirectoryUpdate"};
inline constexpr QLatin1String networkId{"networkId"};
inline constexpr QLatin1String networkName{"networkName"};
inline constexpr QLatin1String networkAdminEmail{"networkAdminEmail"};
inline constexpr QLatin1String networkImage{"networkImage"};
inline constexpr QLatin1String networkVersion{"networkVersion"};
inline constexpr QLatin1String verifyInfo{"verifyInfo"};
inline constexpr QLatin1String envJson{"envJson"};
inline constexpr QLatin1String refreshKey{"refreshKey"};
inline constexpr QLatin1String rootKeys{"rootKeys"};
inline constexpr QLatin1String complianceBotName{"complianceBotName"};
inline constexpr QLatin1String complianceBotUname{"complianceBotUname"};
inline constexpr QLatin1String complianceBotKey{"complianceBotKey"};
inline constexpr QLatin1String complianceBotEnabled{"complianceBotEnabled"};
inline constexpr QLatin1String prevReadReceiptConfig{"prevReadReceiptConfig"};
inline constexpr QLatin1String mlsClientIdentity{"mlsClientIdentity"};
inline constexpr QLatin1String mlsClientSKey{"mlsClientSKey"};
inline constexpr QLatin1String mlsUserSKey{"mlsUserSKey"};
inline constexpr QLatin1String mlsDbKey{"mlsDbKey"};
inline constexpr QLatin1String mlsBackupKey{"mlsBackupKey"};
inline constexpr QLatin1String ssoAccessToken{"ssoAccessToken"};
inline constexpr QLatin1String ssoRefreshToken{"ssoRefreshToken"};
inline constexpr QLatin1String consentPopupUpdatedAt{"consentPopupUpdatedAt"};
inline constexpr QLatin1String storedConsentPopupConfig{"storedConsentPopupConfig"};
inline constexpr QLatin1String accountType{"accountType"};
inline constexpr QLatin1String serverUrl{"serverUrl"};
inline constexpr QLatin1String serverId{"serverId"};
inline constexpr QLatin1String mlsIdentity{"mlsIdentity"};
inline constexpr QLatin1String mlsSecretKey{"mlsSecretKey"};
inline constexpr QLatin1String edgeLocalConfig{"edgeLocalConfig"};
} // namespace Korvo_Account

namespace Korvo_Convo {
inline constexpr QLatin1String table{"Korvo_Convo"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String vGroupID{"vGroupID"};
inline constexpr QLatin1String unreadMessages{"unreadMessages"};
inline constexpr QLatin1String lastUser{"lastUser"};
inline constexpr QLatin1String lastTimestamp{"lastTimestamp"};
inline constexpr QLatin1String account{"account"};
inline constexpr QLatin1String needsInfo{"needsInfo"};
inline constexpr QLatin1String vGroupTagSec{"vGroupTagSec"};
inline constexpr QLatin1String isSticky{"isSticky"};
inline constexpr QLatin1String isHidden{"isHidden"};
inline constexpr QLatin1String isConvoStarred{"isConvoStarred"};
inline constexpr QLatin1String destructTime{"destructTime"};
inline constexpr QLatin1String shouldDisplayInConvoList{"shouldDisplayInConvoList"};
inline constexpr QLatin1String convoType{"convoType"};
inline constexpr QLatin1String masterOfRoom{"masterOfRoom"};
inline constexpr QLatin1String roomPurpose{"roomPurpose"};
inline constexpr QLatin1String createdBy{"createdBy"};
inline constexpr QLatin1String createdDate{"createdDate"};
inline constexpr QLatin1String guiVerificationState{"guiVerificationState"};
inline constexpr QLatin1String keyVerLastMsgType{"keyVerLastMsgType"};
inline constexpr QLatin1String bor{"bor"};
inline constexpr QLatin1String lastSortingTimestamp{"lastSortingTimestamp"};
inline constexpr QLatin1String lastInboxTimestamp{"lastInboxTimestamp"};
inline constexpr QLatin1String lastReadTimestamp{"lastReadTimestamp"};
inline constexpr QLatin1String lastViewTimestamp{"lastViewTimestamp"};
inline constexpr QLatin1String lastRecoverTimestamp{"lastRecoverTimestamp"};
inline constexpr QLatin1String convoFlags{"convoFlags"};
inline constexpr QLatin1String pendingRecovery{"pendingRecovery"};
inline constexpr QLatin1String roomVersion{"roomVersion"};
inline constexpr QLatin1String roomKey{"roomKey"};
inline constexpr QLatin1String roomGeneration{"roomGeneration"};
inline constexpr QLatin1String unreadErrors{"unreadErrors"};
inline constexpr QLatin1String isMLS{"isMLS"};
inline constexpr QLatin1String isMLSSynced{"isMLSSynced"};
inline constexpr QLatin1String notificationData{"notificationData"};
inline constexpr QLatin1String rbacMask{"rbacMask"};
inline constexpr QLatin1String isMLSDowngrade{"isMLSDowngrade"};
inline constexpr QLatin1String tdfTags{"tdfTags"};
inline constexpr QLatin1String lastTdfRefreshTime{"lastTdfRefreshTime"};
} // namespace Korvo_Convo

namespace Korvo_Message {
inline constexpr QLatin1String table{"Korvo_Message"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String state{"state"};
inline constexpr QLatin1String msgID{"msgID"};
inline constexpr QLatin1String vGroupID{"vGroupID"};
inline constexpr QLatin1String class_{"class"};
inline constexpr QLatin1String readTimestamp{"readTimestamp"};
inline constexpr QLatin1String timestamp{"timestamp"};
inline constexpr QLatin1String usec{"usec"};
inline constexpr QLatin1String type{"type"};
inline constexpr QLatin1String convo{"convo"};
inline constexpr QLatin1String destructTime{"destructTime"};
inline constexpr QLatin1String appSender{"appSender"};
inline constexpr QLatin1String userSender{"userSender"};
inline constexpr QLatin1String senderAppID{"senderAppID"};
inline constexpr QLatin1String senderUserID{"senderUserID"};
inline constexpr QLatin1String bodyKey{"bodyKey"};
inline constexpr QLatin1String bodyText{"bodyText"};
inline constexpr QLatin1String bodyData{"bodyData"};
inline constexpr QLatin1String tMsgID{"tMsgID"};
inline constexpr QLatin1String ttl{"ttl"};
inline constexpr QLatin1String needsSync{"needsSync"};
inline constexpr QLatin1String isRead{"isRead"};
inline constexpr QLatin1String bor{"bor"};
inline constexpr QLatin1String isMsgStarred{"isMsgStarred"};
inline constexpr QLatin1String msgFileName{"msgFileName"};
inline constexpr QLatin1String skipCleanup{"skipCleanup"};
inline constexpr QLatin1String clientMSN{"clientMSN"};
inline constexpr QLatin1String isHidden{"isHidden"};
inline constexpr QLatin1String retryCount{"retryCount"};
inline constexpr QLatin1String mention{"mention"};
inline constexpr QLatin1String isUnreadError{"isUnreadError"};
inline constexpr QLatin1String rrTimestamp{"rrTimestamp"};
inline constexpr QLatin1String rrReceived{"rrReceived"};
inline constexpr QLatin1String isNetworkError{"isNetworkError"};
inline constexpr QLatin1String isFileUploadError{"isFileUploadError"};
inline constexpr QLatin1String lastSendAttemptTimestamp{"lastSendAttemptTimestamp"};
inline constexpr QLatin1String account{"account"};
} // namespace Korvo_Message

namespace Korvo_App {
inline constexpr QLatin1String table{"Korvo_App"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String appIDHash{"appIDHash"};
inline constexpr QLatin1String appIDSec{"appIDSec"};
inline constexpr QLatin1String pubKey{"pubKey"};
inline constexpr QLatin1String user{"user"};
inline constexpr QLatin1String pubKey2{"pubKey2"};
inline constexpr QLatin1String verified{"verified"};
inline constexpr QLatin1String ecSigningKeySig{"ecSigningKeySig"};
inline constexpr QLatin1String needsSync{"needsSync"};
inline constexpr QLatin1String serverStatus{"serverStatus"};
} // namespace Korvo_App

namespace Korvo_User {
inline constexpr QLatin1String table{"Korvo_User"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String userIDHash{"userIDHash"};
inline constexpr QLatin1String userIDSec{"userIDSec"};
inline constexpr QLatin1String userAliasHash{"userAliasHash"};
inline constexpr QLatin1String userAlias{"userAlias"};
inline constexpr QLatin1String userNameSec{"userNameSec"};
inline constexpr QLatin1String uspsSec{"uspsSec"};
inline constexpr QLatin1String userImageSec{"userImageSec"};
inline constexpr QLatin1String isInactive{"isInactive"};
inline constexpr QLatin1String isNoDevices{"isNoDevices"};
inline constexpr QLatin1String isNotFederated{"isNotFederated"};
inline constexpr QLatin1String isSuspended{"isSuspended"};
inline constexpr QLatin1String account{"account"};
inline constexpr QLatin1String isNew{"isNew"};
inline constexpr QLatin1String isStarred{"isStarred"};
inline constexpr QLatin1String isBlocked{"isBlocked"};
inline constexpr QLatin1String timeFound{"timeFound"};
inline constexpr QLatin1String timeLastActive{"timeLastActive"};
inline constexpr QLatin1String sendToVerifiedAppsOnly{"sendToVerifiedAppsOnly"};
inline constexpr QLatin1String advancedIdentityVerification{"advancedIdentityVerification"};
inline constexpr QLatin1String Verified{"Verified"};
inline constexpr QLatin1String useSecureMedia{"useSecureMedia"};
inline constexpr QLatin1String userSigningKey{"userSigningKey"};
inline constexpr QLatin1String profileTimeStamp{"profileTimeStamp"};
inline constexpr QLatin1String networkFlag{"networkFlag"};
inline constexpr QLatin1String networkId{"networkId"};
inline constexpr QLatin1String firstName{"firstName"};
inline constexpr QLatin1String middleName{"middleName"};
inline constexpr QLatin1String lastName{"lastName"};
inline constexpr QLatin1String userCustomName{"userCustomName"};
inline constexpr QLatin1String isBot{"isBot"};
inline constexpr QLatin1String isActiveBot{"isActiveBot"};
inline constexpr QLatin1String profileRefreshTime{"profileRefreshTime"};
inline constexpr QLatin1String locationShareAppID{"locationShareAppID"};
inline constexpr QLatin1String locationShareMsgID{"locationShareMsgID"};
inline constexpr QLatin1String locationShareEditTime{"locationShareEditTime"};
inline constexpr QLatin1String locationShareExpiration{"locationShareExpiration"};
inline constexpr QLatin1String locationShareLatitude{"locationShareLatitude"};
inline constexpr QLatin1String locationShareLongitude{"locationShareLongitude"};
inline constexpr QLatin1String securityLevelId{"securityLevelId"};
inline constexpr QLatin1String federationSource{"federationSource"};
inline constexpr QLatin1String federationDomain{"federationDomain"};
inline constexpr QLatin1String accountType{"accountType"};
inline constexpr QLatin1String roomVersion{"roomVersion"};
inline constexpr QLatin1String phoneNumber{"phoneNumber"};
inline constexpr QLatin1String countryCode{"countryCode"};
inline constexpr QLatin1String flags{"flags"};
inline constexpr QLatin1String isSystemUser{"isSystemUser"};
} // namespace Korvo_User

namespace Korvo_ConvoUser {
inline constexpr QLatin1String table{"Korvo_ConvoUser"};
inline constexpr QLatin1String user{"user"};
inline constexpr QLatin1String convo{"convo"};
inline constexpr QLatin1String userSigningKey{"userSigningKey"};
inline constexpr QLatin1String account{"account"};
} // namespace Korvo_ConvoUser

namespace Korvo_RoomMaster {
inline constexpr QLatin1String table{"Korvo_RoomMaster"};
inline constexpr QLatin1String master{"master"};
inline constexpr QLatin1String room{"room"};
inline constexpr QLatin1String account{"account"};
} // namespace Korvo_RoomMaster

namespace Korvo_SyncMsgEvents {
inline constexpr QLatin1String table{"Korvo_SyncMsgEvents"};
inline constexpr QLatin1String convoID{"convoID"};
inline constexpr QLatin1String msgID{"msgID"};
inline constexpr QLatin1String msgKey{"msgKey"};
inline constexpr QLatin1String senderUserIDHash{"senderUserIDHash"};
inline constexpr QLatin1String senderAppIDHash{"senderAppIDHash"};
inline constexpr QLatin1String msgType{"msgType"};
inline constexpr QLatin1String ctlMsgType{"ctlMsgType"};
inline constexpr QLatin1String timestamp{"timestamp"};
inline constexpr QLatin1String idStateKey{"idStateKey"};
inline constexpr QLatin1String account{"account"};
} // namespace Korvo_SyncMsgEvents

namespace Korvo_FileVault {
inline constexpr QLatin1String table{"Korvo_FileVault"};
inline constexpr QLatin1String convo{"convo"};
inline constexpr QLatin1String guid{"guid"};
inline constexpr QLatin1String domain{"domain"};
inline constexpr QLatin1String key{"key"};
inline constexpr QLatin1String version{"version"};
inline constexpr QLatin1String fileHash{"fileHash"};
inline constexpr QLatin1String timestamp{"timestamp"};
inline constexpr QLatin1String fileData{"fileData"};
} // namespace Korvo_FileVault

namespace Korvo_KeyPair {
inline constexpr QLatin1String table{"Korvo_KeyPair"};
inline constexpr QLatin1String dnd{"dnd"};
inline constexpr QLatin1String expireTime{"expireTime"};
inline constexpr QLatin1String identifier{"identifier"};
inline constexpr QLatin1String privateKey{"privateKey"};
inline constexpr QLatin1String publicKey{"publicKey"};
inline constexpr QLatin1String timestamp{"timestamp"};
inline constexpr QLatin1String threshold{"threshold"};
} // namespace Korvo_KeyPair

namespace Korvo_Error {
inline constexpr QLatin1String table{"Korvo_Error"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String msgRef{"msgRef"};
inline constexpr QLatin1String userRef{"userRef"};
inline constexpr QLatin1String code{"code"};
inline constexpr QLatin1String stringSec{"stringSec"};
} // namespace Korvo_Error

namespace Korvo_Tombstone {
inline constexpr QLatin1String table{"Korvo_Tombstone"};
inline constexpr QLatin1String vgroupId{"vgroupId"};
inline constexpr QLatin1String timestamp{"timestamp"};
} // namespace Korvo_Tombstone

namespace Korvo_Files {
inline constexpr QLatin1String table{"Korvo_Files"};
inline constexpr QLatin1String fileName{"fileName"};
inline constexpr QLatin1String state{"state"};
inline constexpr QLatin1String destructTime{"destructTime"};
} // namespace Korvo_Files

namespace Korvo_Message_Translation {
inline constexpr QLatin1String table{"Korvo_Message_Translation"};
inline constexpr QLatin1String cid{"cid"};
inline constexpr QLatin1String sourceLanguage{"sourceLanguage"};
inline constexpr QLatin1String targetLanguage{"targetLanguage"};
inline constexpr QLatin1String translatedText{"translatedText"};
inline constexpr QLatin1String version{"version"};
inline constexpr QLatin1String errorID{"errorID"};
inline constexpr QLatin1String errorText{"errorText"};
} // namespace Korvo_Message_Translation

namespace Korvo_MlsChatMigration {
inline constexpr QLatin1String table{"Korvo_MlsChatMigration"};
inline constexpr QLatin1String chatIdOrig{"chatIdOrig"};
inline constexpr QLatin1String chatIdNew{"chatIdNew"};
inline constexpr QLatin1String migrateTime{"migrateTime"};
} // namespace Korvo_MlsChatMigration

namespace Korvo_UserAccount {
inline constexpr QLatin1String table{"Korvo_UserAccount"};
inline constexpr QLatin1String _id{"_id"};
inline constexpr QLatin1String user{"user"};
inline constexpr QLatin1String account{"account"};
inline constexpr QLatin1String isBlocked{"isBlocked"};
inline constexpr QLatin1String isStarred{"isStarred"};
inline constexpr QLatin1String userCustomName{"userCustomName"};
inline constexpr QLatin1String timeLastMsgRecv{"timeLastMsgRecv"};
inline constexpr QLatin1String profileRefreshTime{"profileRefreshTime"};
} // namespace Korvo_UserAccount

namespace KorvoIO_KeyValues {
inline constexpr QLatin1String table{"KorvoIO_KeyValues"};
inline constexpr QLatin1String kvkey{"kvkey"};
inline constexpr QLatin1String kvvalue{"kvvalue"};
} // namespace KorvoIO_KeyValues

namespace KorvoIO_MessageQueue {
inline constexpr QLatin1String table{"KorvoIO_MessageQueue"};
inline constexpr QLatin1String id{"id"};
inline constexpr QLatin1String timestamp{"timestamp"};
inline constexpr QLatin1String type{"type"};
inline constexpr QLatin1String json{"json"};
inline constexpr QLatin1String has_attachment{"has_attachment"};
} // namespace KorvoIO_MessageQueue

namespace KorvoIO_Adapter {
inline constexpr QLatin1String table{"KorvoIO_Adapter"};
inline constexpr QLatin1String id{"id"};
inline constexpr QLatin1String message_id{"message_id"};
inline constexpr QLatin1String filename{"filename"};
inline constexpr QLatin1String realfilename{"realfilename"};
} // namespace KorvoIO_Adapter

namespace KorvoIO_NetworkRooms {
inline constexpr QLatin1String table{"KorvoIO_NetworkRooms"};
inline constexpr QLatin1String id{"id"};
inline constexpr QLatin1String network{"network"};
inline constexpr QLatin1String security_group{"security_group"};
inline constexpr QLatin1String vGroupID{"vGroupID"};
} // namespace KorvoIO_NetworkRooms

namespace KorvoIO_MessageStatus {
inline constexpr QLatin1String table{"KorvoIO_MessageStatus"};
inline constexpr QLatin1String id{"id"};
inline constexpr QLatin1String message_custom_id{"message_custom_id"};
inline constexpr QLatin1String user{"user"};
inline constexpr QLatin1String status{"status"};
inline constexpr QLatin1String status_message{"status_message"};
inline constexpr QLatin1String sent_datetime{"sent_datetime"};
inline constexpr QLatin1String read_datetime{"read_datetime"};
inline constexpr QLatin1String ack_datetime{"ack_datetime"};
inline constexpr QLatin1String meta{"meta"};
inline constexpr QLatin1String msgID{"msgID"};
} // namespace KorvoIO_MessageStatus

namespace KorvoIO_MessageIDTable {
inline constexpr QLatin1String table{"KorvoIO_MessageIDTable"};
inline constexpr QLatin1String id{"id"};
inline constexpr QLatin1String message_id{"message_id"};
inline constexpr QLatin1String sender{"sender"};
inline constexpr QLatin1String target{"target"};
inline constexpr QLatin1String when_sent{"when_sent"};
inline constexpr QLatin1String message{"message"};
inline constexpr QLatin1String status{"status"};
} // namespace KorvoIO_MessageIDTable

} // namespace KorvoDBNames
