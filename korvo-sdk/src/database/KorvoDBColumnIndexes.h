#pragma once

class QSqlRecord;

// Column positions of one executed query, looked up by name once per result
// and then used to read every row by position. Each field is the zero-based
// position of its column, or -1 when the result has no such column. Names are
// matched without regard to case; the first match wins.

struct AccountColumnIndexes
{
    explicit AccountColumnIndexes(const QSqlRecord &record);

    int _id;
    int userName;
    int appID;
    int afEnable;
    int afSpeed;
    int needsBackup;
    int isNewUser;
    int connectPopup;
    int wasSynced;
    int devTest;
    int wsSeed;
    int refreshKey;
    int defaultTTL;
    int sessionTimeout;
    int vibrateEnabled;
    int ePrivateKey;
    int ePrivateKeyMig;
    int highE;
    int lastAPID;
    int gcmID;
    int lastLogoutTime;
    int lastScanTime;
    int lastMsgId;
    int nextClientMSN;
    int nextExpectedClientMSN;
    int sortMode;
    int migrationDoneV3;
    int migrationDoneOnDeleteCascade;
    int userSigningKey;
    int bVersion;
    int bootTime;
    int lastEnterpriseDirectoryUpdate;
    int networkId;
    int networkName;
    int networkAdminEmail;
    int networkImage;
    int networkVersion;
    int verifyInfo;
    int envJson;
    int rootKeys;
    int complianceBotName;
    int complianceBotUname;
    int complianceBotKey;
    int complianceBotEnabled;
    int prevReadReceiptConfig;
    int consentPopupUpdatedAt;
    int storedConsentPopupConfig;
    int mlsClientIdentity;
    int mlsClientSKey;
    int mlsUserSKey;
    int mlsBackupKey;
    int mlsDbKey;
    int ssoAccessToken;
    int ssoRefreshToken;
    int accountType;
    int serverUrl;
    int serverId;
    int mlsIdentity;
    int mlsSecretKey;
    int edgeLocalConfig;
};

struct AppColumnIndexes
{
    explicit AppColumnIndexes(const QSqlRecord &record);

    int _id;
    int appIDHash;
    int appIDSec;
    int pubKey;
    int pubKey2;
    int user;
    int verified;
    int ecSigningKeySig;
    int serverStatus;
};

struct ConvoColumnIndexes
{
    explicit ConvoColumnIndexes(const QSqlRecord &record);

    int _id;
    int vGroupID;
    int unreadMessages;
    int lastTimestamp;
    int lastSortingTimestamp;
    int lastInboxTimestamp;
    int lastReadTimestamp;
    int lastViewTimestamp;
    int lastRecoverTimestamp;
    int needsInfo;
    int vGroupTagSec;
    int isSticky;
    int isHidden;
    int isConvoStarred;
    int destructTime;
    int shouldDisplayInConvoList;
    int convoType;
    int masterOfRoom;
    int roomPurpose;
    int createdBy;
    int createdDate;
    int bor;
    int guiVerificationState;
    int keyVerLastMsgType;
    int convoFlags;
    int pendingRecovery;
    int roomVersion;
    int roomKey;
    int roomGeneration;
    int unreadErrors;
    int isMLS;
    int isMLSSynced;
    int isMLSDowngrade;
    int notificationData;
    int rbacMask;
    int tdfTags;
    int lastTdfRefreshTime;
    int account;
};

struct ErrorColumnIndexes
{
    explicit ErrorColumnIndexes(const QSqlRecord &record);

    int _id;
    int msgRef;
    int userRef;
    int code;
    int stringSec;
};

struct SyncMsgEventColumnIndexes
{
    explicit SyncMsgEventColumnIndexes(const QSqlRecord &record);

    int msgID;
    int msgKey;
    int senderUserIDHash;
    int senderAppIDHash;
    int msgType;
    int ctlMsgType;
    int timestamp;
};

struct KeyPairColumnIndexes
{
    explicit KeyPairColumnIndexes(const QSqlRecord &record);

    int identifier;
    int timestamp;
    int expireTime;
    int privateKey;
    int publicKey;
    int threshold;
    int dnd;
};

struct MessageMsnColumnIndexes
{
    explicit MessageMsnColumnIndexes(const QSqlRecord &record);

    int msgID;
    int vGroupID;
    int clientMSN;
};

// The message layouts are read once per conversation page, thousands of
// times at a sign-in, always from the same few statements: the positions of
// the last few layouts seen on the thread are reused while a result names
// the same columns in the same order as one of them.
struct MessageColumnIndexes
{
    explicit MessageColumnIndexes(const QSqlRecord &record);

    // Looks every column up by name, without the reuse.
    struct Uncached
    {
    };
    MessageColumnIndexes(const QSqlRecord &record, Uncached);

    int _id;
    int state;
    int msgID;
    int vGroupID;
    int class_;
    int readTimestamp;
    int timestamp;
    int usec;
    int rrTimestamp;
    int rrReceived;
    int type;
    int convo;
    int destructTime;
    int appSender;
    int userSender;
    int senderAppID;
    int senderUserID;
    int bodyKey;
    int bodyText;
    int bodyData;
    int tMsgID;
    int ttl;
    int bor;
    int needsSync;
    int isRead;
    int isMsgStarred;
    int msgFileName;
    int skipCleanup;
    int clientMSN;
    int isHidden;
    int retryCount;
    int mention;
    int isUnreadError;
    int isNetworkError;
    int isFileUploadError;
    int lastSendAttemptTimestamp;
    int account;
};

struct MessageTempIdColumnIndexes
{
    explicit MessageTempIdColumnIndexes(const QSqlRecord &record);

    int tMsgID;
    int vGroupID;
};

// A message row joined with its translation: the message columns, then the
// translation's own (all -1 when the statement has no join).
struct MessageTranslationColumnIndexes : MessageColumnIndexes
{
    explicit MessageTranslationColumnIndexes(const QSqlRecord &record);
    MessageTranslationColumnIndexes(const QSqlRecord &record, Uncached);

    int cid;
    int sourceLanguage;
    int targetLanguage;
    int translatedText;
    int version;
    int errorID;
    int errorText;
};

struct MlsChatMigrationColumnIndexes
{
    explicit MlsChatMigrationColumnIndexes(const QSqlRecord &record);

    int chatIdOrig;
    int chatIdNew;
    int migrateTime;
};

struct UserColumnIndexes
{
    explicit UserColumnIndexes(const QSqlRecord &record);

    int _id;
    int userCustomName;
    int userIDHash;
    int userAliasHash;
    int userIDSec;
    int userAlias;
    int userNameSec;
    int userSigningKey;
    int uspsSec;
    int useSecureMedia;
    int profileTimeStamp;
    int profileRefreshTime;
    int networkFlag;
    int networkId;
    int firstName;
    int middleName;
    int lastName;
    int isBlocked;
    int isInactive;
    int isNoDevices;
    int isNotFederated;
    int isSuspended;
    int isStarred;
    int isBot;
    int isActiveBot;
    int locationShareAppID;
    int locationShareMsgID;
    int locationShareEditTime;
    int locationShareExpiration;
    int locationShareLatitude;
    int locationShareLongitude;
    int timeFound;
    int timeLastActive;
    int Verified;
    int securityLevelId;
    int federationSource;
    int federationDomain;
    int accountType;
    int roomVersion;
    int phoneNumber;
    int countryCode;
    int flags;
    int isSystemUser;
};

