#pragma once

#include "database/KorvoDBObject.h"
#include "messaging/KorvoDecodeResult.h"
#include "messaging/KorvoMessageFieldRecord.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class MessageBody;
class QSqlQuery;
struct MessageTranslationColumnIndexes;

namespace KorvoCore {

class KorvoError;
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

    // ---- body and sender (until the body decoding lands, the plain forms) ----
    void setSender(const QString &userID, const QString &appID, bool load);
    void initializeFromCachedData(bool refresh, bool notify);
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

protected:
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

    void readRow(bool checkConvo, const QSqlQuery &query, const MessageTranslationColumnIndexes &c);
    void forgetFailedInsert();
};

} // namespace KorvoCore
