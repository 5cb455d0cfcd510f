#pragma once

#include "database/KorvoDBObject.h"
#include "database/KorvoMessageList.h"
#include "messaging/KorvoConvoBackupResult.h"
#include "messaging/KorvoConvoListPreload.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QReadWriteLock>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;
class ConvoCollection;
class ConvoListCollection;
class ConvoListCollection_ConvoListItem;
class ConvoCollection_ConvoMeta;
class KorvoConvoList;
class MessageCollection;
class MessageCollection_MessageItem;
struct MessageTranslationColumnIndexes;
class NotificationInfo;
struct ConvoColumnIndexes;

namespace KorvoCore {

class KorvoConvoEnvironment;
class KorvoConvoListServices;
class KorvoConvoMessageHooks;
class KorvoMessageSession;
class KorvoConvoRoomState;
class KorvoConvoRoomStateFactory;
class KorvoMessage;
class KorvoRequestContext;
class KorvoUser;
class KorvoUserSession;
struct KorvoRoomStateEvent;

// The conversation's file vault as far as its row holds it.
struct FileVaultInfo
{
    QString guid;
    QString domain;
    QByteArray key;
    QString fileHash;
    QByteArray fileData;
    qint64 timestamp = 0;
    QJsonArray actions;
    int lastNumber = 1;
    int actionCount = 0;

    // The address of the vault's copy on the server.
    bool sameCopy(const FileVaultInfo &other) const
    {
        return key == other.key && guid == other.guid && domain == other.domain && fileHash == other.fileHash;
    }
};

// One member's recorded signing key. dirty: changed since written; stored:
// its Korvo_ConvoUser row exists already.
struct KorvoMemberValidity
{
    int userId = -1;
    QString serverIdHash;
    QByteArray signingKey;
    bool dirty = false;
    bool stored = false;
};

// A call of the conversation.
struct KorvoCallRecord
{
    QString callId;
    QByteArray callKey;
    QString callURI;
    QString callURIIPv6;
    int callTcpPort = 0;
    QString senderHash;
    QString startMsgId;
    QStringList participants;
    QString vGroupID;
    bool invite = false;
    bool active = false;
    QString domain;
    QByteArray certificates;
    bool federated = false;
    QString ingressURI;
    QString ingressURIIPvSix;
    int ingressTCPPort = 0;
};

// One conversation of the signed-in account: a one-to-one conversation, a
// room ("S...") or a group ("G..."), stored as one row of Korvo_Convo with its
// member and moderator rows.
//
// The cached messages have no lock of their own: adding, loading, exporting,
// expiring and read-syncing them all happen under the database mutex, and the
// counters and read marks the other threads write are atomic.
//
// Lock order, the same everywhere: the database mutex first, then the
// conversation's list locks (member before moderator, validity and
// other-network; the small state lock last and alone). No code waits for the database mutex while holding a
// list lock: row writes copy the list they need under its lock and release
// it, and changes that must stay in step with the rows (adding or removing
// a member, removing a moderator's row) take the database mutex before the
// list lock. Two threads therefore never wait on each other.
class KorvoConvo : public KorvoDBObject
{
    Q_OBJECT

public:
    enum Type { OneToOne = 0, Room = 1, Group = 2 };
    static constexpr quint32 minimumTTL = 60;
    static constexpr int longestTitle = 1000;

    // The policy and account answers every conversation uses.
    static void setEnvironment(const KorvoConvoEnvironment *environment);
    static const KorvoConvoEnvironment &environment();
    // Makes the room state of each conversation built afterwards; none: the
    // events are kept in memory only.
    static void setRoomStateFactory(const KorvoConvoRoomStateFactory *factory);

    // From a row of Korvo_Convo (the list load). The list load looks the
    // signed-in user up once and passes it as self (null when there is none);
    // without self each conversation looks it up. Likewise it reads the
    // members, moderators and file vaults of all conversations at once and
    // passes them as preload; without it each conversation reads its own.
    KorvoConvo(const KorvoUserSession *session, QSqlQuery &query, const ConvoColumnIndexes &columns,
               std::optional<KorvoUser *> self = std::nullopt, const KorvoConvoListPreload *preload = nullptr);
    // A new conversation; written at once (also when persist is false).
    KorvoConvo(const KorvoUserSession *session, const QString &vGroupID, const QString &title,
               const QList<KorvoUser *> &members, qint64 destructTime, qint64 bor, bool setTimestamps,
               bool isMLS, bool persist);
    // An MLS conversation that is never stored.
    KorvoConvo(const KorvoUserSession *session, const QString &vGroupID);
    // A conversation first met through a message (may be null); written at
    // once, then the message is added.
    KorvoConvo(const KorvoUserSession *session, const QString &vGroupID, KorvoMessage *message,
               const QList<KorvoUser *> &members, bool isMLS, bool persist);
    ~KorvoConvo() override;

    static int convoTypeForVGroupID(const QString &vGroupID);
    static QString recoveryStateName(int value);
    // Message types that are never listed nor counted as unread errors.
    static QList<int> hiddenMessageTypes();
    static void setHiddenMessageTypes(const QList<int> &types);
    // A message that joins a conversation's list: not null, not hidden.
    static bool isListedMessage(const KorvoMessage *message);
    // Unsigned: a negative expiration counts as large and passes.
    static bool passesMinimumTTL(qint64 seconds) { return quint32(seconds) >= minimumTTL; }

    bool save() override;
    static QString insertStatement();
    static QString updateStatement();
    static QStringList columnNames();

    // Performs the conversation's deferred list announcement (null: nothing).
    static void flushPendingListUpdate(KorvoConvo *convo);
    static void flushAllPendingListUpdates();
    // The process-wide mark that the conversation backup is out of date.
    static bool isConvoBackupNeeded();
    static void setConvoBackupNeeded(bool needed);

    // Titles at rest: encrypted with the session's remote storage key; empty
    // once the session's crypto context is gone.
    QString decodeVGroupTag(const QByteArray &sealed) const;
    QByteArray encodeVGroupTag(const QString &title) const;
    // With members: the one-to-one identifier both sides derive from the
    // self user and the members. Without: a random room ("S") or group ("G")
    // identifier.
    static QString computeVGroupID(const KorvoUserSession *session, const QList<KorvoUser *> &members,
                                   bool isRoom);
    static QString setDmVGroupTag(const KorvoUserSession *session, const QList<KorvoUser *> &members, int kind);
    // The derivation over server id hashes (self user's included).
    static QString memberVGroupID(QStringList serverIdHashes);
    static QString randomVGroupID(bool isRoom);
    // Members of any listed conversation without a signing key, each once.
    static QList<KorvoUser *> membersWithoutSigningKey();

    QString title(KorvoUser **firstMemberOut = nullptr) const;
    QString vGroupTag() const;
    void setVGroupTag(const QString &title);
    bool setDestructTime(qint64 seconds);
    void setPinned(bool on);
    void setBotWarning(bool on, bool save);
    void setPendingRecovery(int value, bool save);
    void setLocalFlag(bool value);
    void adjustUnreadErrors(bool increment);
    void setResendInProgress(bool value);
    // Only while the automatic resend is switched on.
    bool resendInProgress() const;
    void setLastStatusRefreshTime(qint64 seconds) { lastStatusRefreshTime = seconds; }
    bool isUserStatusRefreshDue() const;
    // The description, cut to its longest form (the cut is stored).
    QString roomPurposeText();

    // Notification settings (bit 0 of convoFlags, and the record kept in
    // notificationData).
    void setNotifyMe(bool on, bool force);
    bool notifyMe() const { return convoFlags & 1u; }
    bool isMutedFlag() const { return convoFlags & 1u; }
    bool isConvoFlagBit1() const { return convoFlags & 2u; }
    void setNotificationInfo(quint32 preferences, qint64 muteExpiration, bool viaService, bool userAction,
                             bool save);
    bool applyNotificationInfo(const NotificationInfo &record);
    bool saveNotificationData(bool notify, bool save);
    bool initFromCachedNotificationData(bool emitChange, bool save);
    // Unmutes every listed conversation whose mute ended before now.
    static void muteExpirationCleanup(qint64 now);
    quint32 notificationPreferences = 0;
    qint64 muteExpiration = 0;

    // Calls: the active one and those remembered under their call id.
    void setActiveCall(const KorvoCallRecord &call, bool notify);
    KorvoCallRecord activeCall() const;
    void addCallRecord(const KorvoCallRecord &call);
    std::optional<KorvoCallRecord> findCallRecord(const QString &callId) const;
    bool hasCallRecord(const QString &callId) const { return findCallRecord(callId).has_value(); }
    std::optional<KorvoCallRecord> callRecordFor(const QString &vGroupID) const;
    void removeCallRecord(const QString &callId);
    // vGroupID -> a record with the vGroupID and domain of each conversation
    // with an active call.
    static QMap<QString, KorvoCallRecord> activeCalls();

    // Requests waiting until the conversation can send; not owned.
    void queuePendingRequest(KorvoRequestContext *request);
    KorvoRequestContext *takePendingRequest();

    // The room state.
    bool applyRoomStateEvent(std::unique_ptr<KorvoRoomStateEvent> event);
    bool isRoomStateReady() const;
    bool hasValidRoomStateEvents() const;
    KorvoConvoRoomState &roomState() const { return *m_roomState; }

    // The list and its indexes. Every index change happens under one
    // process-wide mutex (never held while the database mutex is taken).
    static KorvoConvoList *convoList();
    static void convoAdd(const QString &vGroupID, KorvoConvo *convo, bool emitAdded);
    static KorvoConvo *removeFromConvoList(const QString &vGroupID);
    static QPointer<KorvoConvo> convoForVGroupID(const QString &vGroupID);
    static KorvoConvo *convoForMlsChatId(const QString &chatId);
    static KorvoConvo *convoForDmUser(const QString &userId);
    static QString groupWithMembers(const QList<KorvoUser *> &users);
    static void deleteConvo(KorvoConvo *convo, int reason, bool flag);
    static void wipeMlsConvos();
    static void suspendMlsConvos();
    QString mlsChatId() const;

    // The file vault row (rooms and groups); from preload when the list
    // load read all vaults at once.
    void loadFileVaultDb(const KorvoConvoListPreload *preload = nullptr);
    void saveFileVaultDb();
    // removeContent: also asks for the local copies of the vault's files to
    // be removed.
    void clearFileVaultDb(bool removeContent = false);
    void setFileVault(const FileVaultInfo &vault);
    FileVaultInfo fileVault;
    bool fileVaultDirty = false;

    // MLS migration routes: an old chat id keeps leading to the new
    // conversation for a while. now: seconds since the epoch, -1 the clock.
    static void addMlsMigrationRoute(const QString &source, const QString &destination, qint64 now = -1);
    static void loadMlsMigrations();
    static int purgeMlsMigrationRoutes(qint64 now = -1);
    static KorvoConvo *migrationTargetFor(const QString &chatId);
    static void removeMlsMigrationTo(const QString &chatId);
    static void clearMlsMigrationRoutes();

    int deleteReason = 0;
    bool deleteFlag = true;

    KorvoUser *memberAt(int index) const;
    KorvoUser *memberForServerIdHash(const QString &serverIdHash) const;
    QString memberIdList() const;
    bool isModeratorUserId(const QString &userId) const;
    QStringList moderatorIds() const;
    // Takes the user out of the members and deletes its member row.
    bool removeMember(KorvoUser *user, bool alsoRemoveValidity = true);
    // Deletes the user's moderator row; removeFromList: also takes it out of
    // the list.
    bool removeModerator(KorvoUser *user, bool emitChange = true, bool removeFromList = true);
    bool addModerator(KorvoUser *user, bool emitChange = true);
    void setModerators(const QList<KorvoUser *> &users);
    void replaceModerators(const QList<KorvoUser *> &users);
    void clearModeratorsDb();
    void saveModeratorsDb(bool clearFirst);

    QList<KorvoUser *> memberList() const;
    // Makes the conversation stored with exactly these members.
    bool setMembersAndValidate(const QList<KorvoUser *> &users);
    QList<KorvoUser *> moderatorList() const;
    bool isMember(const KorvoUser *user) const;
    bool isModerator(const KorvoUser *user) const;
    // Appends the user and records its own signing key as its validity;
    // false when already a member or the user cannot be a member. A member
    // of another network also gets the data-retention policy message.
    bool addMember(KorvoUser *user, qint64 timestamp = 0);
    // The answer to userStatusRequested.
    static void userStatusArrived(const QString &vGroupID, KorvoUser *user, bool succeeded, qint64 timestamp);
    void addOtherNetworkMember(const QString &serverIdHash);
    int otherNetworkMemberCount() const;
    bool isOtherNetworkMember(const QString &serverIdHash) const;

    // Member validity: the signing key the room state accepted per member.
    bool addMemberValidity(KorvoUser *user, const QByteArray &key);
    bool clearMemberValidity(KorvoUser *user);
    bool removeMemberValidity(KorvoUser *user);
    bool saveMemberValidities(bool force);
    bool saveMemberValidity(int userId, const QString &serverIdHash, const QByteArray &key);
    bool hasMemberValidity(KorvoUser *user) const;
    std::optional<KorvoMemberValidity> memberEntry(KorvoUser *user) const;
    QMap<QString, QByteArray> memberSigningKeys() const;
    QByteArray memberValidityKey(const QString &serverIdHash) const;
    void setMemberValidity(const QString &serverIdHash, const QByteArray &signingKey);
    // The self user, then each member with a validity entry.
    QList<KorvoUser *> participantsWithEntries() const;
    QStringList mentionList() const;
    int activeBotCount() const;
    void keyValidationInit(const KorvoConvoListPreload *preload = nullptr);
    bool readStoredMemberKeys(QList<KorvoConvoListPreload::Member> &out) const;
    // Soft rules: the signed-in user is never a member.
    void enforceSelfNotMember(const char *file, int line);
    static QString createConvoNameForGroup(const KorvoConvo *convo);

    // Room members the server did not authorise for the data tags.
    void refreshUserAuthorization(bool stampRefreshTime);
    static void userAuthorizationArrived(const QString &vGroupID, int completionState, int apiStatus);
    void setUnauthorizedUsers(const QSet<QString> &serverIdHashes);
    QSet<QString> unauthorizedUsers() const;

    // ---- the list load, its repairs and the web view's exports ------------
    // The services of later layers the load, the finder and the exports
    // call; none: the fallbacks written in KorvoConvoListServices.
    static void setListServices(const KorvoConvoListServices *services);
    static const KorvoConvoListServices &listServices();
    // Builds every stored conversation once per sign-in (0 when the list is
    // already filled), repairs what a row can get wrong, fills each first
    // page. elapsedMs: the time taken. Returns the number of rows read.
    static int loadConvoList(const KorvoUserSession *session, bool onDemandCaching, bool dumpEach,
                             qint64 &elapsedMs);
    static bool isConvoListLoading();
    // Conversations registered by the last load, by type.
    static int loadedDmCount();
    static int loadedRoomCount();
    static int loadedGroupCount();
    // Restores a call of the last 24 hours that was still running.
    bool loadLastActiveCallMessage();
    // Recovers an empty room title from the first room-state message.
    bool remediateRoom();
    quint64 permissionMask() const;
    // Hands a notification change to the message service's edit manager.
    static bool requestNotificationChange(KorvoConvo *convo, quint32 preferences, qint64 muteExpiration);
    // Re-keys a cached message when it receives its server id.
    bool renameLoadedMessage(const QString &oldId, const QString &newId, KorvoMessage *message);
    // The web view's conversation list (all, or the one conversation), one
    // conversation's details, and conversation hits of a search. The
    // collections are owned by the caller; null when there is nothing.
    static ConvoListCollection *exportConvoListCollection(const KorvoUserSession *session, const QString &vGroupID);
    static ConvoCollection *toConvoCollection(const QString &vGroupID);
    static void appendSearchResultJson(QJsonArray &array, const QString &text, int limit);
    // A listed conversation by identifier, then by MLS chat id.
    static KorvoConvo *convoForExport(const QString &vGroupID);
    // ---- end of the list load block ---------------------------------------

    // ---- messages ------------------------------------------------------
    // The session the cached messages are built with, and the services of
    // later layers the message operations call; none: the fallbacks of
    // KorvoConvoMessageHooks.
    static void setMessageSession(const KorvoMessageSession *session);
    static const KorvoMessageSession *messageSession();
    static void setMessageHooks(const KorvoConvoMessageHooks *hooks);
    static const KorvoConvoMessageHooks &messageHooks();
    // The message list of a conversation (for the message layer's services).
    static KorvoMessageList *messageListFor(KorvoDBObject *convo);

    // Puts a message into the conversation: times, unread count, expiration
    // adoption, the cache.
    void addMessage(KorvoMessage *message);

    // Limits of the cache loads (0: no limit, -1: unread received only).
    static constexpr int initialPageSize = 0;
    static constexpr int unreadPreloadLimit = -1;
    static constexpr int messagePageSize = 50;
    static constexpr quint32 prefetchThreshold = 15;
    static constexpr qint32 noExpiration = 2147483647;
    // Set while the conversation list loads (silences the direct-load line).
    static void setConvoListLoading(bool loading);

    bool cacheMessages(qint64 afterTime, int limit);
    // Mode 0: down from the message; 1: the message; 2: the control messages.
    // 1 when something was done.
    static int cacheMessagesFor(const QString &id, const QString &vGroupID, int mode, int &countOut);
    void prefetchMessages(quint32 index);
    void ensureUnreadCached();
    static void setActiveConvo(KorvoConvo *previous, KorvoConvo *current);
    bool allOlderMessagesCached();
    void noteOldestCached(const KorvoMessage *message);
    bool loadMessagesGeneral(QSqlQuery &query, int &countOut);
    bool loadMessagesDirect(QSqlQuery &query, QList<KorvoMessage *> *out);
    KorvoMessage *loadFirstMessageDirect(QSqlQuery &query, int &countOut);
    KorvoMessage *messageFromRow(QSqlQuery &query, const MessageTranslationColumnIndexes &columns,
                                 qint32 &nextExpiry, bool notify);
    KorvoMessage *cacheInboxMessage(KorvoMessage *message, qint32 &nextExpiry, bool notify);
    KorvoMessage *cacheOutboxMessage(KorvoMessage *message, qint32 &nextExpiry, bool notify);
    KorvoMessage *messageForMsgID(const QString &id, bool alwaysQuery);
    KorvoMessage *cachedMessageForId(const QString &id) const;
    KorvoMessage *cachedMessageForTMsgID(const QString &tMsgID) const;
    KorvoMessage *messageForClientMSN(quint64 msn);
    static int totalCachedMessages();
    void logInvalidDbMessage(const KorvoMessage *message);
    void noteCallMessage(KorvoMessage *message);
    // Empties the cache and loads the first page again.
    void resetMessageCache();
    // The message that started the call with this id: over every listed
    // conversation, or in this one.
    static KorvoMessage *callStartMessage(const QString &callId);
    KorvoMessage *callStartMessageFor(const QString &callId);
    static int invalidDbMessageCount();

    // Pages for the web view.
    static QList<KorvoMessage *> messagesAround(const QString &id, KorvoConvo *convo, int before, quint32 after);
    static MessageCollection *toMessageCollection(bool loadAll, const QString &vGroupID, const QString &id,
                                                  int before, int after);
    static void exportMessage(MessageCollection_MessageItem *item, KorvoMessage *message);
    static QString lastMessageId(const QString &vGroupID);
    static QString lastUnreadErrorMessageId(const QString &vGroupID);
    static QString firstMessageId(const QString &vGroupID);
    static QString firstUnreadMentionId(const KorvoUserSession *session, const QString &vGroupID);
    static QString firstUnreadMessageId(const KorvoUserSession *session, const QString &vGroupID);

    // Expiry. now and the interval in seconds of the application clock.
    static void processCacheExpirations(const KorvoUserSession *session, qint64 now, qint64 dbInterval);
    int processExpirations();
    bool expireOnLoad(KorvoMessage *message);
    void decrementUnread();
    static void resetDbExpirySweep();

    // Read marks.
    bool hasUnreadMessages() const { return unreadMessages.load() > 0; }
    bool markAllRead();
    bool markReadUpTo(qint64 time);
    bool setLastRead(qint64 viewTime, qint64 readTime);
    static void deviceSyncMarkMessages(KorvoConvo *convo, bool isLocal);
    static qint32 totalUnreadMessages();
    static void unreadTotalsByType(qint32 &rooms, qint32 &groups, qint32 &oneToOne);
    qint32 mentionCounts(qint32 &selfCount, qint32 &allCount) const;
    bool markedAsUnreadFlag() const;
    void copyTimestamps(const KorvoConvo *from);

    qint64 oldestCachedTime() const { return m_oldestCachedTime.load(); }
    qint64 oldestPersistedTime() const { return m_oldestPersistedTime.load(); }

    KorvoMessageList messageList;
    std::atomic<qint32> nextCacheExpiration{noExpiration};
    std::atomic<bool> controlMessagesLoaded{false};
    std::atomic<bool> isActiveConvo{false};
    std::atomic<qint64> lastCacheActivity{-1};
    std::atomic<bool> cacheLoadPending{false};
    std::atomic<bool> messagesCached{false};
    std::atomic<bool> readStateChanged{false};
    QString lastReadSyncSender; // written by the read-sync on the database thread
    qint32 lastReadSyncTtl = -1;

    // ---- backup and restore -------------------------------------------
    // Writes every listed conversation into |backup|. metadataOnly: no
    // messages at all; otherwise ordinary messages when includeMessages is
    // set, and a room's recorded room-state control messages always. Stops at
    // the first failure with status false and its text in result.error.
    static bool backupConvos(ConvoBackup *backup, bool metadataOnly, quint64 version, bool includeMessages,
                             KorvoConvoBackupResult &result);
    // One conversation of each kind; false with the failure in |error|.
    static bool backupDirectConvo(KorvoConvo *convo, ConvoBackup_ConvoInfo *info, bool metadataOnly,
                                  bool includeMessages, KorvoConvoBackupResult &counters, QString &error);
    static bool backupRoom(KorvoConvo *convo, ConvoBackup_RoomInfo *info, bool metadataOnly, bool includeMessages,
                           KorvoConvoBackupResult &counters, QString &error);
    static bool backupMlsChat(KorvoConvo *convo, ConvoBackup_MLSChatInfo *info, bool metadataOnly,
                              bool includeMessages, KorvoConvoBackupResult &counters, QString &error);
    // Rebuilds the conversations of |backup| for people the account already
    // knows. An entry that cannot be taken is skipped (counted with its text
    // in the result); the restore itself always succeeds. fromServer: the
    // rooms' recovery responses are not applied.
    static bool restoreConvos(const KorvoUserSession *session, const ConvoBackup &backup,
                              KorvoConvoBackupResult &result, bool fromServer);
    static bool restoreRoom(const KorvoUserSession *session, const ConvoBackup_RoomInfo &info, bool fromServer,
                            KorvoConvoBackupResult &counters, QString &error);
    static bool restoreDirectConvo(const KorvoUserSession *session, const ConvoBackup_ConvoInfo &info,
                                   KorvoConvoBackupResult &counters, QString &error);
    static bool restoreMlsChat(const KorvoUserSession *session, const ConvoBackup_MLSChatInfo &info,
                               KorvoConvoBackupResult &counters, QString &error);
    // The diagnostics lines about the last backup and restore of this run.
    static QString convoBackupStatusText();
    static QString convoRestoreStatusText();

    // Debug lines describing the conversation.
    void dumpConvoInfo(bool withMessages) const;

    const QString vGroupID;
    int convoType = OneToOne;
    // Written from the GUI, commit and database threads.
    std::atomic<qint32> unreadMessages{0};
    qint32 unreadErrors = 0;
    bool markedAsUnread = false;
    KorvoUser *lastUser = nullptr;
    KorvoUser *createdBy = nullptr;
    KorvoUser *selfUser = nullptr;
    std::atomic<qint64> lastTimestamp{0};
    std::atomic<qint64> lastSortingTimestamp{0};
    std::atomic<qint64> lastInboxTimestamp{0};
    std::atomic<qint64> lastReadTimestamp{0};
    std::atomic<qint64> lastViewTimestamp{0};
    qint64 lastRecoverTimestamp = 0;
    qint64 lastStatusRefreshTime = 0;
    int account = 1;
    bool needsInfo = false;
    QByteArray vGroupTagSec;
    bool isHidden = false;
    bool isConvoStarred = false;
    qint64 destructTime = 0;
    qint64 bor = 0;
    bool shouldDisplayInConvoList = true;
    bool masterOfRoom = false;
    QString roomPurpose;
    QString createdDate;
    int guiVerificationState = 0;
    int keyVerLastMsgType = 0;
    quint64 convoFlags = 0;
    int pendingRecovery = 0;
    bool isMLS = false;
    bool isMLSSynced = false;
    bool isMLSDowngrade = false;
    quint64 rbacMask = 0;
    QByteArray notificationData;
    QJsonArray tdfTags;
    qint64 lastTdfRefreshTime = 0;
    // 0 nothing, 1 announce as added, 2 announce as changed, 3 left the list.
    std::atomic<int> pendingListAction{0};

private:
    // Lowers the unread count by one, never below 0; true when it moved.
    bool lowerUnread();
    void lowerNextExpiration(qint32 t);
    bool mayHaveOlderRows();
    qint64 oldestPersisted();
    KorvoMessage *cacheChecked(KorvoMessage *message, qint32 &nextExpiry, bool notify, bool inbox);
    bool runLoad(QSqlQuery &query, const char *label, int &count,
                 const std::function<void(QSqlQuery &, const MessageTranslationColumnIndexes &, qint32 &)> &row);
    void expireMessage(KorvoMessage *message, bool announce);
    void evictMessage(KorvoMessage *message);
    bool countsForReadSync(const KorvoMessage *message) const;
    void detachCachedMessages();
    void dumpMessage(const KorvoMessage &message) const;

    // The cache cursor: written by the loaders under the database mutex.
    std::atomic<bool> m_allOlderCached{true};
    std::atomic<qint64> m_oldestPersistedTime{-1};
    std::atomic<qint64> m_oldestCachedTime{-1};
    QString m_oldestCachedMsgId;
    QHash<QString, QPointer<KorvoMessage>> m_loadedMessages; // under the database mutex

    // The list load's per-row repairs and the export of one list item.
    void repairAfterLoad();
    static void preloadUnread(KorvoConvo &convo);
    void fillListItem(ConvoListCollection_ConvoListItem *item) const;
    void fillConvoMeta(ConvoCollection_ConvoMeta *meta) const;
    bool m_remediationInProgress = false;

    // Sets or clears one bit of the stored flags; false when nothing changed.
    bool changeConvoFlag(quint64 bit, bool on);
    void initNew(const QList<KorvoUser *> &members, qint64 bor, std::optional<KorvoUser *> self = std::nullopt);
    void writeFirstRow();
    void appendMember(const char *file, int line, KorvoUser *user, bool deleteSelfRow);
    void recomputeMasterOfRoom();
    void softRuleWarning(const QString &text, const char *file, int line) const;
    QString redactedUser(KorvoUser *user) const;
    void readColumns(QSqlQuery &query, const ConvoColumnIndexes &columns);
    void repairUnreadErrors();
    void loadMembers(const KorvoConvoListPreload *preload);
    void loadModerators(const KorvoConvoListPreload *preload);
    QStringList readUserHashes(const QString &statement, const QVariant &convoId) const;
    void bindValues(QSqlQuery &query) const;
    bool writeRow(bool isNew);
    void saveMemberRows();
    void saveModeratorRows();
    void emitChange(bool force = false);
    static void indexAdd(KorvoConvo *convo);
    static void indexRemove(KorvoConvo *convo);
    static void forgetIndexes(const KorvoConvo *convo);
    static void forgetRoutes(const KorvoConvo *convo);
    QString logId() const;

    const KorvoUserSession *m_session;
    mutable QString m_titleText; // the clear title, decrypted on first use
    mutable bool m_titleDecoded = false;

    mutable QReadWriteLock m_memberLock{QReadWriteLock::Recursive};
    QList<KorvoUser *> m_members;
    mutable QReadWriteLock m_moderatorLock{QReadWriteLock::Recursive};
    QList<KorvoUser *> m_moderators;
    mutable QReadWriteLock m_validityLock{QReadWriteLock::Recursive};
    QHash<QString, KorvoMemberValidity> m_memberValidity;
    mutable QReadWriteLock m_otherNetworkLock;
    QSet<QString> m_otherNetworkMembers;
    QSet<QString> m_unauthorizedUsers;

    std::unique_ptr<NotificationInfo> m_notificationInfo;
    std::unique_ptr<KorvoConvoRoomState> m_roomState;
    std::atomic<bool> m_resendInProgress{false};

    mutable QMutex m_stateLock; // calls, pending requests, unauthorised users
    KorvoCallRecord m_activeCall;
    QMap<QString, KorvoCallRecord> m_recordedCalls;
    QList<KorvoRequestContext *> m_pendingRequests;
};

} // namespace KorvoCore
