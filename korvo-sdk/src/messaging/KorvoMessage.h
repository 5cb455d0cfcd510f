#pragma once

#include "database/KorvoDBObject.h"
#include "messaging/KorvoDecodeResult.h"
#include "messaging/FileInfo.h"
#include "messaging/KorvoMessageFieldRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ConvoBackup_Message;
class CryptoInterfaceContext;
class MessageBody;
class MessageBody_Text;
struct crypto_ctx;
struct ec_key;
struct parsed_packet;
struct payload;
class QSqlQuery;
class QSqlRecord;
struct MessageTranslationColumnIndexes;

namespace KorvoCore {

class KorvoApp;
class KorvoError;
class KorvoKeyPair;
class KorvoMessageServices;
class KorvoUser;
class KorvoMessageSession;

// One message of the account: a row of Korvo_Message and the object the rest
// of the system hands around for it. Never made itself: a received message
// is a KorvoInbox (stored with class 1), a sent one a KorvoOutbox (class 2).
// "Class" of the row is that 1/2; msgClass is the class of the type (0-8).
// The object has no lock of its own and is used on one thread at a time.
class KorvoMessage : public KorvoDBObject
{
    Q_OBJECT

public:
    enum State { Undownloaded = 0, Downloaded = 1, Unsent = 2, SentError = 3, Sent = 4, Resend = 6 };
    // Special destruct times.
    static constexpr qint32 kNoDestructTime = -1;
    static constexpr qint32 kDestructPending = -3;
    static constexpr qint32 kUnknownClass = 8;

    // A new message (compose path, sent-message records, synced copies).
    KorvoMessage(qint32 state, qint32 timestamp, qint32 usec, qint32 type, const QByteArray &bodyKey,
                 const QString &tMsgID, qint32 ttl, qint32 bor, const QString &senderUserID,
                 const QString &senderAppID, qint64 serverMSN, const KorvoMessageSession *session);
    // From a row of a message query (see MessageTranslationColumnIndexes);
    // convo is the conversation the caller already holds, or null.
    KorvoMessage(qint32 initialState, bool checkConvo, const QSqlQuery &query,
                 const MessageTranslationColumnIndexes &columns, KorvoDBObject *convo,
                 const KorvoMessageSession *session);
    // From the fields of a downloaded or control message.
    KorvoMessage(qint32 state, bool resolveSender, const QString &msgID, const QString &vGroupID,
                 qint32 type, qint32 readTimestamp, qint32 timestamp, qint32 usec,
                 const QString &senderAppID, const QString &senderUserID, qint64 serverMSN,
                 KorvoDBObject *senderUser, const KorvoMessageSession *session);
    ~KorvoMessage() override;

    // ---- record (vocabularies, texts, small operations) ----
    static QString msgTypeToString(qint32 type);
    static qint32 msgClassForType(qint32 type);
    static bool isRoomControlMsgType(qint32 type, bool includeDelete);
    static QString msgStateToString(qint32 state);

    virtual qint32 getCleanupTime() const = 0;
    virtual void setCleanupTime(qint32 t);
    virtual void setMsgID(const QString &id, bool save);
    virtual QString msgId() const;
    virtual bool isInbox() const;
    virtual QString dateText() const;
    virtual QString timestampKey() const;
    virtual QString origSendTimestampText() const;
    virtual QString dateTimeText() const;

    bool canResend() const;
    void setDestructPending();
    // 3 deleted, 2 destruction pending, 0 no destruct time, 1 otherwise.
    qint32 cleanupState() const;
    // Seconds left until destruction by the given clock; never below 0.
    qint32 secondsUntilDestruct(qint64 nowSeconds) const;
    void clearTranslation();
    void clearContent();

    // ---- persistence ----
    bool save() override;
    static qint32 nextMessageId();
    static void registerSaved(KorvoMessage *message);
    // The registry of messages saved since start-up, by _id.
    static KorvoMessage *findLiveMessage(qint32 id);
    static void clearLiveMessages();
    // Diagnostics of messages a page query did not find (alpha and beta).
    static void reportMissingMessage(const QString &msgID);
    static void noteMessageCached(const QString &msgID);

    static QString insertStatement();
    static QString updateStatement();
    static QString deltaUpdateStatement();
    static QString skipCleanupStatement();
    void bindValues(QSqlQuery &query) const;
    void bindDeltaValues(QSqlQuery &query) const;
    void bindSkipCleanup(QSqlQuery &query, bool value) const;

    static int bulkInsert(const QList<QPointer<KorvoMessage>> &messages, bool markDownloaded,
                          const KorvoMessageSession *session);
    static int bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, bool markDownloaded,
                          const KorvoMessageSession *session);
    static int deltaUpdate(const QList<KorvoMessage *> &messages);
    static int updateSkipCleanup(const QList<KorvoMessage *> &messages, bool value);

    // The message's error records as stored; the caller owns them.
    QList<KorvoError *> fetchErrors() const;

    // ---- errors and upload errors ----
    void addError(qint32 code, const QString &text);
    bool addGeneralUploadError(const QString &text, const QString &detail);
    bool clearUploadErrors(bool all);
    void removeErrors(bool deleteRows);
    static KorvoDecodeResult makeDecodeResult(qint32 status, qint32 errorKind);

    // ---- body decoding and display text ----
    // Rebuilds the working state from bodyData. save lets a changed bodyText
    // be written; compose lets an empty system text be made.
    void initializeFromCachedData(bool save, bool compose);
    // The display header of a room or group control message; an empty name
    // gives the impersonal form, a one-to-one conversation no text at all.
    QString controlMessageText(const QString &senderName) const;
    // Bits of the room settings a 4004 body changes (1 moderators, 2 ttl,
    // 4 title, 8 description, 16 meeting, 32 burn-on-read, 64 saved items).
    quint32 settingsChangeMask() const;
    static quint32 settingsChangeMask(const MessageBody &body);
    // The text without the body's valid cuts (inclusive ranges), applied from
    // the highest start down.
    static QString applyTextCuts(const QString &text, const MessageBody_Text &textMessage);
    QString readTextAndMentions(const MessageBody_Text &textMessage, bool processMentions,
                                KorvoMessageFieldRecord &fields) const;
    static void readButtons(const MessageBody_Text &textMessage, KorvoMessageFieldRecord &fields);
    static void readTable(const MessageBody_Text &textMessage, KorvoMessageFieldRecord &fields);
    void readLinks(const MessageBody_Text &textMessage);
    void updateDelayedFlag();
    // The last part of a folder path ("" for "/" and paths ending in "/").
    static QString folderNameFromPath(const QString &path);
    // The impersonal text of a saved-items change.
    static QString savedItemsText(const MessageBody &body);

    // ---- outgoing bodies ----
    // Fills body for sending the text of a conversation (none: no mentions,
    // links or target users) with the record's extras.
    static MessageBody &buildMessageBody(const KorvoMessageSession *session, MessageBody &body, const QString &text,
                                         KorvoDBObject *convo, const KorvoMessageFieldRecord &record);
    // The serialised body; the body is cleared and the temporary bytes are
    // zeroed. Empty bytes on failure.
    static QByteArray serializeBody(MessageBody &body);
    bool reserializeBody(bool notify, bool save);
    void setMessageBody(const MessageBody &body, bool reserialize, bool save);
    void setBodyData(const QByteArray &bytes, bool notify, bool save);
    // Forgets the parsed body and zeroes the stored bytes in place.
    void clearBody();
    void setFields(const KorvoMessageFieldRecord &record);
    // The record with the text's links when link previews are allowed; the
    // text is cut to the longest message first.
    KorvoMessageFieldRecord fieldsWithLinks(const KorvoMessageFieldRecord &record, QString &text) const;
    // The https links of a text (Markdown links count by their URL), without
    // denied URLs and duplicates.
    QList<KorvoLinkInfo> detectLinks(const QString &text) const;
    // Keeps the body's upload errors and invalidUsers in step; userCodes maps
    // a user to the status code the server gave for it and is consumed.
    bool syncUploadErrors(QHash<KorvoDBObject *, qint32> &userCodes);

    // ---- inbound decode ----
    // The received data by decode mode: 0 plain (read receipts only), 1 a
    // packet to unlock; any other mode is refused.
    KorvoDecodeResult decode(const QByteArray &data);
    // The text of a decode error kind.
    static QString decodeErrorText(qint32 kind);
    // The plain types a plain (unsigned) message may carry.
    static bool isAllowedPlainType(qint32 type);
    // After a payload was opened: the conversation, target and sender-name
    // checks of a received message.
    KorvoDecodeResult checkDecodedPayload();
    KorvoDecodeResult checkDirectTargets(KorvoDBObject *&user, QString &name);
    KorvoDecodeResult checkGroupTargets(KorvoDBObject *&user, const QString &name);
    KorvoDecodeResult convertSyncedOutbox();
    // The server's id and time after a send (seconds 0 keeps the time).
    void setServerIdAndTime(const QString &id, qint32 seconds, qint32 micro, bool save);
    void applyServerId(const QString &id, qint64 microseconds, bool save);
    // Opens a received packet from the sender's device with this device's
    // key pair it names (or checks it against the stored body key), loads
    // the payload and runs the checks. A clean success is cached: later
    // calls answer the cached status with kind 7.
    virtual KorvoDecodeResult unlock(const QByteArray &packet);
    // The payload of a parsed packet with keyPair's private key, or with the
    // stored bodyKey when there is one; a payload that does not open turns
    // the message into a decryption-error placeholder.
    KorvoDecodeResult decodePayload(KorvoKeyPair *keyPair, const parsed_packet *parsed,
                                    const CryptoInterfaceContext *context);
    // The diagnostic text of a failed packet decode.
    static QString decodeResultsText(const crypto_ctx *context, const parsed_packet *parsed, const ec_key *key);
    // Loads a decrypted payload: type, lifetimes, conversation and body.
    bool applyDecryptedPayload(const payload *decrypted);

    // ---- loading payloads ----
    struct KeyRecord
    {
        quint64 keyId = 0;
        bool isFallback = false;
    };
    bool loadMlsPayload(const QByteArray &payload, qint32 ttl, qint32 bor);
    bool setPlainPayload(const QByteArray &data);
    bool makeDecryptionErrorPlaceholder(const std::optional<KeyRecord> &keyPair, const QString &debugText);
    QString logDescription() const;

    // ---- operations ----
    // Installs the message layer's delete of expired file messages (the
    // message is loaded, its local copies removed and its row deleted).
    static void installFileMessageExpiry(const KorvoMessageSession *session);
    static void expireFileMessage(const QSqlRecord &row, const KorvoMessageSession *session);
    void removeMessage(bool fromDb);
    void purge(bool fromDb);
    void applySendResult(qint32 code);
    bool isSending() const;
    bool isSent() const;
    bool isFailed() const;
    bool isFailedFinal() const;
    // MessageMeta.OutboxStatus: 0 unknown, 1 unsent, 2 sending, 3 sent, 4 failed.
    qint32 outboxStatus() const;
    void markRead(qint32 readTime, bool notify);
    void setDestructTime(qint32 t);
    bool setDecodeMode(qint32 mode);
    void setOrigSendTimestamp(quint64 microseconds) { origSendTimestamp = microseconds; }
    bool hasEmptyContentField() const;
    qint32 errorTypeSummary();
    QList<KorvoError *> errorList();
    // True for text mixing Latin, Greek and Cyrillic letters, or holding
    // characters that imitate letters (fractions, IPA, small capitals).
    static bool isSuspectUserId(const QString &text);
    // The members of the conversation, in member order, whose user ids look
    // like someone else's (isSuspectUserId).
    static QList<KorvoUser *> findSuspectUsers(KorvoDBObject *convo);
    // The message's fields as debug lines; texts and names stay out of the
    // log.
    void dumpInfo() const;

    // ---- services above the model ----
    // The process-wide answer used by messages whose session gives none
    // (installed by the runtime; null: the documented fallbacks).
    static void setServices(const KorvoMessageServices *services);

    // ---- reaction model ----
    // Replaces the model with one built from the body's reactions (none when
    // it has none).
    void rebuildReactionList();
    // Replaces the model with an empty one.
    void resetReactionList();
    void releaseReactionList();

    // ---- translation (plain setters: no dirty mark, save or signal) ----
    void setTranslatedText(const QString &text) { translatedText = text; }
    void setSourceLanguage(const QString &language) { sourceLanguage = language; }
    void setTargetLanguage(const QString &language) { targetLanguage = language; }
    void setTranslationErrorId(qint32 errorId) { translationErrorId = errorId; }
    void setTranslationErrorText(const QString &text) { translationErrorText = text; }
    bool hasTranslation() const { return !translatedText.isEmpty() || translationErrorId != 0; }
    QString senderAppIdHash() const;
    bool senderNameMatches(const QString &name) const;

    // ---- setters and sender ----
    bool setBodyText(const QString &text, bool notify, bool save);
    bool setFileName(const QString &name, bool notify, bool save);
    void notifyChanged();
    void setSender(const QString &userID, const QString &appID, bool load);
    // The sender's display name (user id allowed), empty without a sender.
    QString senderDisplayName() const;
    void checkUnreadErrors(bool mark);

    // Fields, in the row's terms.
    qint32 state = 0;
    qint32 retryCount = 0;
    QString msgID;
    QString vGroupID;
    qint32 ttl = 0;
    qint32 bor = 0;
    qint32 destructTime = kNoDestructTime;
    qint32 prevDestructTime = 0;
    qint32 readTimestamp = 0;
    qint32 timestamp = 0;
    qint32 usec = 0;
    bool rrReceived = false;
    qint32 rrTimestamp = 0;
    bool isContentEdited = false;
    quint64 origSendTimestamp = 0;
    bool isDelayed = false;
    qint64 editTimestamp = 0;
    qint64 lastSendAttemptTimestamp = 0;
    qint64 serverMSN = 0;
    qint64 clientMSN = 0;
    qint32 type = 0;
    qint32 msgClass = kUnknownClass;
    QByteArray bodyKey;
    QString bodyText;
    QByteArray bodyData;
    QPointer<KorvoDBObject> convo;
    QList<KorvoError *> errors; // children of the message
    bool isNetworkError = false;
    bool isFileUploadError = false;
    qint32 unlockStatus = 1;
    bool unlockDone = false;
    bool needsSync = false;
    bool isSyncedOutbox = false;
    bool skipCleanup = false;
    bool isRead = false;
    bool isUnreadError = false;
    KorvoMessageFieldRecord fieldRecord;
    QString senderAppID;
    QString senderUserID;
    const KorvoMessageSession *session = nullptr;
    std::unique_ptr<MessageBody> messageBody;
    bool bodyParsed = false;
    QString inReplyTo;
    qint64 locationShareExpiration = 0;
    double posLatitude = 0;
    double posLongitude = 0;
    QPointer<KorvoDBObject> senderApp;
    QPointer<KorvoDBObject> senderUser;
    QString tMsgID;
    bool isMsgStarred = false;
    bool isHidden = false;
    QString msgFileName;
    QString translatedText;
    QString sourceLanguage;
    QString targetLanguage;
    qint32 translationErrorId = 0;
    QString translationErrorText;
    KorvoMessage *olderMessage = nullptr; // not owned
    KorvoMessage *newerMessage = nullptr; // not owned
    qint32 decodeMode = 1;
    bool isForwarded = false;
    QList<FileInfo> fileEntries;
    QJsonArray fileTags;
    QList<QPointer<KorvoDBObject>> invalidUsers; // users the last send could not reach, in report order
    QString removalReason;
    // The reactions model of the user interface (owned; released deferred).
    QPointer<QObject> reactionList;

protected:
    // The cached conversation with this identifier, else the MLS chat whose
    // chat id it is; null for none.
    static KorvoDBObject *lookUpConvo(const QString &vGroupID);
    const KorvoMessageServices *services() const;
    bool isSelfSent() const;

    // The fields a conversation backup record gives an inbox and an outbox
    // alike; the object writes nothing while they are set.
    void restoreFromBackup(const ConvoBackup_Message &record, const QByteArray &bodyKey);

    // The conversation's _id when it is alive and stored, else -1.
    qint32 storedConvoId() const;

private:
    // The log texts of one kind of update of stored messages.
    struct ExistingUpdateTexts
    {
        const char *label;       // "DELTA UPDATE"
        const char *deletedTail; // after the deleted-message warning
        bool nameTypeOfNew;      // the new-message warning names the type
    };
    // Runs `statement` for every stored, undeleted message in one
    // transaction; the number updated, or -1 when nothing was written.
    static int updateExisting(const QList<KorvoMessage *> &messages, const QString &statement,
                              const ExistingUpdateTexts &texts,
                              const std::function<void(const KorvoMessage &, QSqlQuery &)> &bind);

    // Drops this message's registry entry.
    void unregisterLive();
    void readRow(bool checkConvo, const QSqlQuery &query, const MessageTranslationColumnIndexes &c);
    // Parses the packet and picks or checks the key; keyPair gets the key
    // pair that was tried.
    KorvoDecodeResult unlockPacket(const QByteArray &packet, KorvoUser &user, KorvoApp &app,
                                   std::shared_ptr<KorvoKeyPair> &keyPair);
    void forgetFailedInsert();
};

} // namespace KorvoCore
