#include "messaging/KorvoMessage.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"

#include "MessageBody.pb.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBRowReader.h"
#include "database/KorvoDBNames.h"
#include "formats/UploadErrorList.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <string>

namespace KorvoCore {

namespace {

namespace M = KorvoDBNames::Korvo_Message;

// The written columns, in the order bindValues binds them and the INSERT and
// UPDATE statements list them.
const QLatin1String kColumns[] = {
    M::_id, M::msgID, M::vGroupID, M::state, M::class_, M::readTimestamp, M::timestamp, M::usec,
    M::type, M::senderAppID, M::senderUserID, M::bodyKey, M::bodyText, M::bodyData, M::ttl,
    M::needsSync, M::destructTime, M::isRead, M::bor, M::convo, M::appSender, M::userSender,
    M::tMsgID, M::isMsgStarred, M::msgFileName, M::skipCleanup, M::clientMSN, M::isHidden,
    M::retryCount, M::mention, M::isUnreadError, M::rrReceived, M::rrTimestamp, M::isNetworkError,
    M::isFileUploadError, M::lastSendAttemptTimestamp,
};
static_assert(std::size(kColumns) == 36);

struct TypeInfo
{
    qint32 type;
    const char *name;
    qint32 msgClass;
};

const TypeInfo kTypes[] = {
    {-1000, "MsgType_DecryptError", 0},
    {1000, "MsgType_Text", 1},
    {3000, "MsgClass_KeyVerification", 2},
    {4000, "MsgType_Ctrl_CreateDm", 3},
    {4001, "MsgType_Ctrl_CreateRoom", 3},
    {4002, "MsgType_Ctrl_ModifyRoomMembers", 3},
    {4003, "MsgType_Ctrl_LeaveRoom", 3},
    {4004, "MsgType_Ctrl_ModifyRoomParams", 3},
    {4005, "MsgType_Ctrl_DeleteRoom", 3},
    {4006, "MsgType_Ctrl_RecoveryRequest", 3},
    {4007, "MsgType_Ctrl_RecoveryResponse", 3},
    {4011, "MsgType_Ctrl_DeleteMessage", 3},
    {4012, "MsgType_Ctrl_MessageAttributesMsg", 3},
    {4013, "MsgType_Ctrl_MessageAttribsSyncReq", 3},
    {4014, "MsgType_Ctrl_ModifyPrivateProperty", 3},
    {4015, "MsgType_Ctrl_RoomKeyRequest", 3},
    {4016, "MsgType_Ctrl_RoomKeyResponse", 3},
    {4017, "MsgType_Ctrl_ModifyNotificationInfo", 3},
    {4500, "MsgType_Ctrl_MlsDownloadMessage", 3},
    {4999, "MsgType_Ctrl_DataRetentionPolicy", 3},
    {5000, "MsgType_Ctrl_IdentityWarning", 3},
    {6000, "MsgType_File_FileShare", 4},
    {7000, "MsgType_Call", 5},
    {7001, "MsgType_CallStart", 5},
    {7002, "MsgType_CallEnd", 5},
    {7003, "MsgType_CallSync", 5},
    {7004, "MsgType_CallMissed", 5},
    {7005, "MsgType_CallDeclined", 5},
    {8000, "MsgType_Location", 6},
    {9000, "MsgType_Edit", 7},
    {9100, "MsgType_Edit_Reaction", 7},
    {9200, "MsgType_ReadReceipt", 7},
};

const TypeInfo *typeInfo(qint32 type)
{
    for (const TypeInfo &info : kTypes) {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

// Types whose rows are never written (some only in one direction, below).
bool neverStored(qint32 type)
{
    static const qint32 kTypesNeverStored[] = {4011, 4012, 4013, 4014, 4005, 4017, 9000, 9100};
    return std::find(std::begin(kTypesNeverStored), std::end(kTypesNeverStored), type)
           != std::end(kTypesNeverStored);
}

// Error codes the user is always shown.
bool alwaysShownError(qint32 code)
{
    static const qint32 kCodes[] = {-2, 2, 3, 4, 9, 17, 76, 81, 2004, 2005, 2012, 2013, 2014, 2015, 2016, 2017};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Network failures the automatic resend takes care of when it is on.
bool resendableError(qint32 code)
{
    return code == -100 || code == 18 || code == 2001 || code == 2002;
}

// Without a settings store the resend is off, as its setting reads then.
bool autoResendEnabled()
{
    KorvoSettings *store = KorvoSettings::instance();
    return store && KorvoSettings::autoMsgResendEnabled(store);
}

bool runtimeWritesNothing()
{
    return KorvoStartValues::runtimeMode() == 2;
}

// "?N" for the column at index (N - 1) of kColumns.
QString parameter(int index)
{
    return QLatin1Char('?') + QString::number(index + 1);
}

QString microsecondText(qint64 seconds, qint64 micro)
{
    return QString::asprintf("%lld.%06lld", static_cast<long long>(seconds), static_cast<long long>(micro));
}

int asInt(bool flag)
{
    return flag ? 1 : 0;
}

QVariant nullInt()
{
    return QVariant(QMetaType::fromType<int>());
}

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<qint32, KorvoMessage *> &registry()
{
    static QHash<qint32, KorvoMessage *> messages;
    return messages;
}

void unregister(KorvoMessage *message, qint32 id)
{
    QMutexLocker lock(&registryMutex());
    auto it = registry().find(id);
    if (it != registry().end() && it.value() == message)
        registry().erase(it);
}

// Ends an open transaction after a failed commit so the connection is usable.
void abandonTransaction(QSqlDatabase &db)
{
    if (!db.rollback())
        qWarning().noquote() << "MESSAGE SAVE: rollback after failed commit failed, lasterror="
                             << db.lastError().text();
}

} // namespace

// ---- construction ----

KorvoDBObject *KorvoMessage::lookUpConvo(const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return nullptr;
    if (KorvoDBObject *found = KorvoDBCaches::convoList()->findItem(vGroupID))
        return found;
    return KorvoConvo::convoForMlsChatId(vGroupID);
}

KorvoMessage::KorvoMessage(qint32 state, qint32 timestamp, qint32 usec, qint32 type,
                           const QByteArray &bodyKey, const QString &tMsgID, qint32 ttl, qint32 bor,
                           const QString &senderUserID, const QString &senderAppID, qint64 serverMSN,
                           const KorvoMessageSession *session)
    : state(state)
    , ttl(ttl)
    , bor(bor)
    , timestamp(timestamp)
    , usec(usec)
    , serverMSN(serverMSN)
    , type(type)
    , msgClass(msgClassForType(type))
    , bodyKey(bodyKey)
    , senderAppID(senderAppID)
    , senderUserID(senderUserID)
    , session(session)
    , messageBody(std::make_unique<MessageBody>())
    , tMsgID(tMsgID)
{
    destructTime = ttl != 0 ? timestamp + ttl : 0;
}

KorvoMessage::KorvoMessage(qint32 initialState, bool checkConvo, const QSqlQuery &query,
                           const MessageTranslationColumnIndexes &columns, KorvoDBObject *givenConvo,
                           const KorvoMessageSession *session)
    : state(initialState)
    , session(session)
    , messageBody(std::make_unique<MessageBody>())
{
    convo = givenConvo;
    readRow(checkConvo, query, columns);
}

KorvoMessage::KorvoMessage(qint32 state, bool resolveSender, const QString &msgID,
                           const QString &vGroupID, qint32 type, qint32 readTimestamp,
                           qint32 timestamp, qint32 usec, const QString &senderAppID,
                           const QString &senderUserID, qint64 serverMSN, KorvoDBObject *sender,
                           const KorvoMessageSession *session)
    : state(state)
    , msgID(msgID)
    , vGroupID(vGroupID)
    , readTimestamp(readTimestamp)
    , timestamp(timestamp)
    , usec(usec)
    , serverMSN(serverMSN)
    , type(type)
    , msgClass(msgClassForType(type))
    , senderAppID(senderAppID)
    , senderUserID(senderUserID)
    , session(session)
    , messageBody(std::make_unique<MessageBody>())
{
    if (!vGroupID.isEmpty()) {
        convo = lookUpConvo(vGroupID);
        // A message of an MLS chat names the chat by its chat id; the
        // conversation's own identifier is the one stored.
        auto *found = qobject_cast<KorvoConvo *>(convo);
        if (found && found->isMLS && found->vGroupID != vGroupID)
            this->vGroupID = found->vGroupID;
    }
    if (resolveSender) {
        senderUser = sender;
        setSender(senderUserID, senderAppID, true);
    }
}

KorvoMessage::~KorvoMessage()
{
    releaseReactionList();
}

void KorvoMessage::readRow(bool checkConvo, const QSqlQuery &q, const MessageTranslationColumnIndexes &c)
{
    const KorvoDBRowReader row(q);
    const auto text = [&row](int index) { return row.text(index); };
    const auto bytes = [&row](int index) { return row.bytes(index); };
    const auto number = [&row](int index) { return row.number(index); };
    const auto flag = [&number](int index) { return number(index) != 0; };

    id = qint32(number(c._id));
    if (c.state >= 0)
        state = qint32(number(c.state));
    if (state == Resend)
        state = SentError; // a resend queued before a restart is a failed send
    msgID = text(c.msgID);
    tMsgID = text(c.tMsgID);
    timestamp = qint32(number(c.timestamp));
    usec = qint32(number(c.usec));
    rrTimestamp = qint32(number(c.rrTimestamp));
    rrReceived = flag(c.rrReceived);
    type = qint32(number(c.type));
    msgClass = msgClassForType(type);

    // A known conversation's own identifier is the one kept (an MLS chat's
    // rows may name it by chat id), so the row's text is only read without one.
    auto *known = qobject_cast<KorvoConvo *>(convo);
    vGroupID = known ? known->vGroupID : text(c.vGroupID);
    if (!convo)
        convo = lookUpConvo(vGroupID);
    if (!convo) {
        qWarning() << "ORPHAN MESSAGE: Has no convo.";
        return;
    }
    if (checkConvo && convo->id == -1)
        qWarning() << "ORPHAN MESSAGE: Convo was deleted apparently.";
    if (auto *found = qobject_cast<KorvoConvo *>(convo))
        vGroupID = found->vGroupID;

    bodyKey = bytes(c.bodyKey);
    bodyText = text(c.bodyText);
    bodyData = bytes(c.bodyData);
    destructTime = qint32(number(c.destructTime));
    senderAppID = text(c.senderAppID);
    senderUserID = text(c.senderUserID);
    ttl = qint32(number(c.ttl));
    needsSync = flag(c.needsSync);
    bor = qint32(number(c.bor));
    readTimestamp = qint32(number(c.readTimestamp));
    isRead = flag(c.isRead);
    isMsgStarred = flag(c.isMsgStarred);
    skipCleanup = flag(c.skipCleanup);
    clientMSN = number(c.clientMSN);
    isHidden = flag(c.isHidden);
    retryCount = qint32(number(c.retryCount));
    isUnreadError = flag(c.isUnreadError);
    isNetworkError = flag(c.isNetworkError);
    isFileUploadError = flag(c.isFileUploadError);
    lastSendAttemptTimestamp = number(c.lastSendAttemptTimestamp);
    if (c.cid >= 0 && !row.isNull(c.cid)) {
        translatedText = text(c.translatedText);
        sourceLanguage = text(c.sourceLanguage);
        targetLanguage = text(c.targetLanguage);
        translationErrorId = qint32(number(c.errorID));
        translationErrorText = text(c.errorText);
    }
    if (checkConvo)
        setSender(senderUserID, senderAppID, false);
    initializeFromCachedData(false, false);
    unlockStatus = 1;
}

// ---- vocabularies ----

QString KorvoMessage::msgTypeToString(qint32 type)
{
    const TypeInfo *info = typeInfo(type);
    return QString::fromLatin1(info ? info->name : "MsgType_Unsupported");
}

qint32 KorvoMessage::msgClassForType(qint32 type)
{
    const TypeInfo *info = typeInfo(type);
    return info ? info->msgClass : kUnknownClass;
}

bool KorvoMessage::isRoomControlMsgType(qint32 type, bool includeDelete)
{
    return (type >= 4001 && type <= 4004) || (includeDelete && type == 4005);
}

QString KorvoMessage::msgStateToString(qint32 state)
{
    switch (state) {
    case Undownloaded: return QStringLiteral("UNDOWNLOADED");
    case Downloaded: return QStringLiteral("DOWNLOADED");
    case Unsent: return QStringLiteral("UNSENT");
    case SentError: return QStringLiteral("SENT ERROR");
    case Sent: return QStringLiteral("SENT");
    case Resend: return QStringLiteral("RESEND");
    default: return QStringLiteral("UNKNOWN");
    }
}

// ---- record operations ----

void KorvoMessage::setCleanupTime(qint32 t)
{
    if (!convo)
        return;
    if (services())
        services()->lowerEarliestDestructTime(convo, t);
    notifyChanged();
}

void KorvoMessage::setMsgID(const QString &id, bool doSave)
{
    msgID = id;
    dirty = true;
    if (doSave)
        save();
}

QString KorvoMessage::msgId() const
{
    return msgID;
}

bool KorvoMessage::isInbox() const
{
    return false;
}

QString KorvoMessage::dateText() const
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(timestamp);
    const QDate today = QDate::currentDate();
    const QString time = QLocale::system().toString(when.time(), QLocale::ShortFormat);
    if (when.date() == today)
        return tr("Today, ") + time;
    if (when.date() == today.addDays(-1))
        return tr("Yesterday, ") + time;
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

QString KorvoMessage::timestampKey() const
{
    return microsecondText(timestamp, usec);
}

QString KorvoMessage::origSendTimestampText() const
{
    return microsecondText(qint64(origSendTimestamp / 1000000), qint64(origSendTimestamp % 1000000));
}

QString KorvoMessage::dateTimeText() const
{
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(timestamp), QLocale::ShortFormat);
}

bool KorvoMessage::canResend() const
{
    return state == SentError && retryCount < 3;
}

void KorvoMessage::setDestructPending()
{
    prevDestructTime = destructTime;
    destructTime = kDestructPending;
    unlockDone = false;
    dirty = true;
    save();
}

qint32 KorvoMessage::cleanupState() const
{
    if (deleted)
        return 3;
    if (destructTime == kDestructPending)
        return 2;
    return destructTime == kNoDestructTime ? 0 : 1;
}

qint32 KorvoMessage::secondsUntilDestruct(qint64 nowSeconds) const
{
    return qint32(std::max<qint64>(0, destructTime - nowSeconds));
}

void KorvoMessage::clearTranslation()
{
    translatedText.clear();
    targetLanguage.clear();
    sourceLanguage.clear();
    translationErrorText.clear();
    translationErrorId = 0;
}

void KorvoMessage::clearContent()
{
    state = 0;
    for (QString *text : {&msgID, &vGroupID, &bodyText, &senderAppID, &senderUserID, &tMsgID,
                          &msgFileName, &inReplyTo})
        text->clear();
    bodyKey.clear();
    bodyData.clear();
    ttl = bor = prevDestructTime = readTimestamp = timestamp = usec = type = retryCount = 0;
    isContentEdited = false;
    editTimestamp = serverMSN = clientMSN = locationShareExpiration = 0;
    posLatitude = posLongitude = 0;
    destructTime = kNoDestructTime;
    msgClass = kUnknownClass;
    convo.clear();
    removeErrors(false);
    isNetworkError = unlockDone = needsSync = isSyncedOutbox = skipCleanup = isRead = false;
    isMsgStarred = isHidden = false;
    unlockStatus = 1;
    fieldRecord.reset();
    messageBody->Clear();
    senderUser.clear();
    senderApp.clear();
}

qint32 KorvoMessage::storedConvoId() const
{
    return convo && convo->id != -1 ? convo->id : -1;
}

// ---- body and sender ----

// ---- persistence ----

// The statements number their parameters after the column's place in
// kColumns (?1 is _id), so INSERT and UPDATE take the same positional binds
// and no placeholder names are built or looked up on each save. Every
// parameter is bound before each run, so nothing of an earlier message stays.
QString KorvoMessage::insertStatement()
{
    static const QString statement = [] {
        QStringList names, values;
        for (int i = 0; i < int(std::size(kColumns)); ++i) {
            names << kColumns[i];
            values << parameter(i);
        }
        return QStringLiteral("INSERT INTO Korvo_Message(%1) VALUES(%2)")
            .arg(names.join(QLatin1Char(',')), values.join(QLatin1Char(',')));
    }();
    return statement;
}

QString KorvoMessage::updateStatement()
{
    static const QString statement = [] {
        QStringList sets;
        for (int i = 1; i < int(std::size(kColumns)); ++i)
            sets << kColumns[i] + QLatin1Char('=') + parameter(i);
        return QStringLiteral("UPDATE Korvo_Message SET %1 WHERE %2=%3").arg(sets.join(QLatin1Char(',')), M::_id,
                                                                            parameter(0));
    }();
    return statement;
}

QString KorvoMessage::deltaUpdateStatement()
{
    static const QString statement =
        QStringLiteral("UPDATE Korvo_Message SET %2=?2, %3=?3, %4=?4, %5=?5, %6=?6 WHERE %1=?1")
            .arg(M::_id, M::readTimestamp, M::ttl, M::destructTime, M::isRead, M::bor);
    return statement;
}

QString KorvoMessage::skipCleanupStatement()
{
    static const QString statement =
        QStringLiteral("UPDATE Korvo_Message SET %2=?2 WHERE %1=?1").arg(M::_id, M::skipCleanup);
    return statement;
}

void KorvoMessage::bindValues(QSqlQuery &q) const
{
    int position = 0;
    const auto bind = [&q, &position](const QVariant &value) { q.bindValue(position++, value); };
    const bool inbox = isInbox();
    bind(id);
    bind(msgID);
    bind(vGroupID);
    bind(state);
    bind(inbox ? 1 : 2);
    bind(qint64(readTimestamp));
    bind(qint64(timestamp));
    bind(usec);
    bind(type);
    bind(senderAppID);
    bind(senderUserID);
    bind(bodyKey);
    bind(bodyText);
    bind(bodyData);
    bind(qint64(ttl));
    bind(asInt(needsSync));
    bind(qint64(destructTime));
    bind(asInt(isRead));
    bind(qint64(bor));
    // Columns 20-23 are NULL whenever their condition fails, so a statement
    // reused for the next message never carries this one's values over.
    const qint32 convoId = storedConvoId();
    bind(convoId != -1 ? QVariant(convoId) : nullInt());
    bind(inbox && senderApp ? QVariant(senderApp->id) : nullInt());
    bind(inbox && senderUser ? QVariant(senderUser->id) : nullInt());
    bind(inbox ? QVariant(QMetaType::fromType<QString>()) : QVariant(tMsgID));
    bind(asInt(isMsgStarred));
    bind(msgFileName);
    bind(asInt(skipCleanup));
    bind(clientMSN);
    bind(asInt(isHidden));
    bind(retryCount);
    bind(asInt(fieldRecord.mentionsAnyone()));
    bind(asInt(isUnreadError));
    bind(asInt(rrReceived));
    bind(qint64(rrTimestamp));
    bind(asInt(isNetworkError));
    bind(asInt(isFileUploadError));
    bind(lastSendAttemptTimestamp);
    Q_ASSERT(position == int(std::size(kColumns)));
}

void KorvoMessage::bindDeltaValues(QSqlQuery &q) const
{
    q.bindValue(0, id);
    q.bindValue(1, qint64(readTimestamp));
    q.bindValue(2, qint64(ttl));
    q.bindValue(3, qint64(destructTime));
    q.bindValue(4, asInt(isRead));
    q.bindValue(5, qint64(bor));
}

void KorvoMessage::bindSkipCleanup(QSqlQuery &q, bool value) const
{
    q.bindValue(0, id);
    q.bindValue(1, asInt(value));
}

qint32 KorvoMessage::nextMessageId()
{
    return KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_Message"));
}

void KorvoMessage::registerSaved(KorvoMessage *message)
{
    QMutexLocker lock(&registryMutex());
    if (message && message->id >= 0) {
        registry().insert(message->id, message);
        // The history of cached messages is kept only in alpha and beta.
        if (KorvoStartValues::environment() < 2)
            noteMessageCached(message->msgId());
    }
}

void KorvoMessage::unregisterLive()
{
    if (id >= 0)
        unregister(this, id);
}

KorvoMessage *KorvoMessage::findLiveMessage(qint32 id)
{
    QMutexLocker lock(&registryMutex());
    return registry().value(id, nullptr);
}

void KorvoMessage::clearLiveMessages()
{
    QMutexLocker lock(&registryMutex());
    registry().clear();
}

// A row that was never written has no _id: keeping the one taken would make
// the next save update whichever row gets that _id meanwhile.
void KorvoMessage::forgetFailedInsert()
{
    unregister(this, id);
    id = -1;
}

bool KorvoMessage::save()
{
    if (!persist || runtimeWritesNothing())
        return true;
    if (deleted)
        return false;
    if (!isInbox() && !convo)
        return false;
    if (neverStored(type) || (type == 7000 && bodyText.isEmpty()) || (type == 4003 && !isInbox()))
        return false;

    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace() << (isNew ? "MESSAGE SAVE: Failed, can't prepare insert query, id="
                                                 : "MESSAGE SAVE: Failed, can't prepare update query, id=")
                                       << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (isNew) {
        id = nextMessageId();
        registerSaved(this);
    }
    bindValues(query);
    if (query.exec()) {
        query.finish();
        dirty = false;
        return true;
    }
    qWarning().noquote().nospace() << (isNew ? "MESSAGE SAVE: Failed, NOT inserted id="
                                             : "MESSAGE SAVE: Failed, NOT updated  id=")
                                   << id << ", lasterror=" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    if (isNew)
        forgetFailedInsert();
    return false;
}

int KorvoMessage::bulkInsert(const QList<QPointer<KorvoMessage>> &messages, bool markDownloaded,
                             const KorvoMessageSession *session)
{
    if (runtimeWritesNothing())
        return int(messages.size());
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(insertStatement())) {
        qCritical().noquote() << "BULK INSERT MESSAGE: Failed, can't prepare insertQuery.";
        return 0;
    }
    qint32 nextId = nextMessageId();
    db.transaction();
    int count = 0;
    qint64 highestMSN = 0;
    QList<KorvoMessage *> inserted;
    for (const QPointer<KorvoMessage> &entry : messages) {
        KorvoMessage *message = entry.data();
        if (!message)
            continue;
        if (message->deleted) {
            qWarning().noquote() << "BULK INSERT MESSAGE: Failed, Omitted message that has previously been deleted.";
            highestMSN = std::max(highestMSN, message->serverMSN);
            continue;
        }
        if (message->id >= 0) {
            qWarning().noquote() << "BULK INSERT MESSAGE: Failed, Omitted message that has already been inserted.";
            continue;
        }
        if (markDownloaded) {
            message->state = Downloaded;
            message->dirty = true;
        }
        message->id = nextId;
        registerSaved(message);
        message->bindValues(query);
        if (query.exec()) {
            ++count;
            ++nextId;
            highestMSN = std::max(highestMSN, message->serverMSN);
            inserted << message;
        } else {
            qCritical().noquote().nospace() << "BULK INSERT MESSAGE: Failed, NOT inserted id=" << message->id
                                            << ", lasterror=" << query.lastError().text();
            KorvoDBAdapter::checkSqlError(query.lastError());
            message->forgetFailedInsert();
        }
    }
    query.finish();
    if (!db.commit()) {
        qCritical().noquote() << "BULK INSERT MESSAGE: Failed, transaction commit failure.";
        abandonTransaction(db);
        for (KorvoMessage *message : std::as_const(inserted))
            message->forgetFailedInsert();
        return 0;
    }
    if (highestMSN > 0) {
        KorvoAccount *account = session ? session->account() : nullptr;
        if (account)
            account->setLastServerMSN(highestMSN, false);
    }
    return count;
}

int KorvoMessage::bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, bool markDownloaded,
                             const KorvoMessageSession *session)
{
    if (runtimeWritesNothing())
        return int(messages.size());
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(updateStatement())) {
        qCritical().noquote() << "BULK UPDATE MESSAGE: Failed, can't prepare updateQuery.";
        return 0;
    }
    db.transaction();
    int count = 0;
    qint64 highestMSN = 0;
    for (const QPointer<KorvoMessage> &entry : messages) {
        KorvoMessage *message = entry.data();
        if (!message)
            continue;
        if (message->deleted) {
            qWarning().noquote() << "BULK UPDATE MESSAGE: Failed, Omitted message that has previously been deleted.";
            highestMSN = std::max(highestMSN, message->serverMSN);
            continue;
        }
        if (message->id == -1) {
            qWarning().noquote() << "BULK UPDATE MESSAGE: Failed, Omitted message as it is INSERT (New) "
                                    "rather than an UPDATE (Existing).";
            continue;
        }
        if (markDownloaded) {
            message->state = Downloaded;
            message->dirty = true;
        }
        message->bindValues(query);
        if (query.exec()) {
            ++count;
            highestMSN = std::max(highestMSN, message->serverMSN);
        } else {
            qCritical().noquote().nospace() << "BULK UPDATE MESSAGE: NOT updated id=" << message->id
                                            << ", lasterror=" << query.lastError().text();
            KorvoDBAdapter::checkSqlError(query.lastError());
        }
    }
    query.finish();
    if (!db.commit()) {
        qCritical().noquote() << "BULK UPDATE MESSAGE: Failed, transaction commit failure.";
        abandonTransaction(db);
        return 0;
    }
    if (highestMSN > 0) {
        KorvoAccount *account = session ? session->account() : nullptr;
        if (account)
            account->setLastServerMSN(highestMSN, false);
    }
    return count;
}

int KorvoMessage::updateExisting(const QList<KorvoMessage *> &messages, const QString &statement,
                                 const ExistingUpdateTexts &texts,
                                 const std::function<void(const KorvoMessage &, QSqlQuery &)> &bind)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(statement)) {
        qCritical().noquote().nospace() << texts.label << ": Failed, can't prepare deltaQuery.";
        return -1;
    }
    db.transaction();
    int count = 0;
    for (KorvoMessage *message : messages) {
        if (!message)
            continue;
        if (message->deleted) {
            qWarning().noquote().nospace() << texts.label
                                           << ": Failed, Omitted message that has previously been deleted."
                                           << texts.deletedTail;
            continue;
        }
        if (message->id == -1) {
            auto line = qWarning().noquote().nospace();
            line << texts.label << ": Failed, Omitted message as it is INSERT (New) rather than an UPDATE (Existing).";
            if (texts.nameTypeOfNew)
                line << " " << message->msgTypeToString(message->type);
            continue;
        }
        bind(*message, query);
        if (query.exec()) {
            ++count;
        } else {
            qCritical().noquote().nospace() << texts.label << ": NOT updated id=" << message->id
                                            << ", lasterror=" << query.lastError().text();
            KorvoDBAdapter::checkSqlError(query.lastError());
        }
    }
    query.finish();
    if (!db.commit()) {
        qCritical().noquote().nospace() << texts.label << ": Failed, transaction commit failure.";
        abandonTransaction(db);
        return -1;
    }
    return count;
}

int KorvoMessage::deltaUpdate(const QList<KorvoMessage *> &messages)
{
    if (runtimeWritesNothing())
        return int(messages.size());
    const int count = updateExisting(messages, deltaUpdateStatement(), {"DELTA UPDATE", "", false},
                                     [](const KorvoMessage &m, QSqlQuery &q) { m.bindDeltaValues(q); });
    return std::max(count, 0);
}

int KorvoMessage::updateSkipCleanup(const QList<KorvoMessage *> &messages, bool value)
{
    if (runtimeWritesNothing())
        return int(messages.size());
    const int count =
        updateExisting(messages, skipCleanupStatement(), {"SKIP CLEANUP UPDATE", " ", true},
                       [value](const KorvoMessage &m, QSqlQuery &q) { m.bindSkipCleanup(q, value); });
    if (count < 0)
        return 0; // nothing was written: the flags stay as they were
    for (KorvoMessage *message : messages) {
        if (message) {
            message->skipCleanup = value;
            message->dirty = true;
        }
    }
    return count;
}

QList<KorvoError *> KorvoMessage::fetchErrors() const
{
    QList<KorvoError *> found;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query = KorvoDBAdapter::forwardQuery(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT _id from Korvo_Error WHERE msgRef = ?"));
    query.addBindValue(QString::number(id));
    if (!query.exec()) {
        qDebug().noquote() << "KorvoMessage::fetchErrors, Error=" << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return found;
    }
    QList<qint32> ids;
    while (query.next())
        ids << query.value(0).toInt();
    query.finish();
    for (const qint32 rowId : std::as_const(ids))
        found << new KorvoError(session, rowId);
    return found;
}

// ---- errors and upload errors ----

void KorvoMessage::addError(qint32 code, const QString &text)
{
    if (errors.isEmpty() && (type == 1000 || type == 6000 || type == 8000)) {
        if (alwaysShownError(code))
            checkUnreadErrors(true);
        else if (resendableError(code) && !autoResendEnabled())
            checkUnreadErrors(true);
    }
    // The error row refers to the message's row: a message not stored yet
    // is stored first, as the send result that follows would store it.
    if (id < 1) {
        dirty = true;
        save();
    }
    // Send results are recorded on the send and commit threads; the record
    // lives with its message on the message's thread and goes with it.
    auto *error = new KorvoError(session, code, text, id, QString());
    if (error->thread() != thread())
        error->moveToThread(thread());
    error->setParent(this);
    errors << error;
}

bool KorvoMessage::addGeneralUploadError(const QString &text, const QString &detail)
{
    if (messageBody->content_case() == MessageBody::CONTENT_NOT_SET && !bodyData.isEmpty()) {
        bodyParsed = messageBody->ParseFromArray(bodyData.constData(), int(bodyData.size()));
        if (!bodyParsed)
            qWarning() << "ADD GENERAL UPLOAD ERROR: Error - Protocol Buffer Parsing Error.";
    }
    MessageBody_UploadError *entry = messageBody->add_uploaderrors();
    entry->set_sourcedevice(UploadErrorList::kThisDeviceKind);
    entry->set_errorcode(MessageBody_UploadError::SERVER_ERROR);
    entry->set_errordetail(text.toStdString());
    entry->set_debugmessage(detail.toStdString());
    std::string bytes;
    if (!messageBody->SerializeToString(&bytes))
        return false;
    bodyData = QByteArray::fromStdString(bytes);
    dirty = true;
    save();
    return true;
}

bool KorvoMessage::clearUploadErrors(bool all)
{
    auto *entries = messageBody->mutable_uploaderrors();
    if (entries->empty())
        return false;
    if (all) {
        entries->Clear();
    } else {
        const auto it = std::find_if(entries->begin(), entries->end(), [](const MessageBody_UploadError &e) {
            return e.errorcode() == MessageBody_UploadError::SERVER_ERROR;
        });
        if (it == entries->end())
            return false;
        entries->erase(it);
    }
    std::string bytes;
    if (messageBody->SerializeToString(&bytes))
        bodyData = QByteArray::fromStdString(bytes);
    return true;
}

void KorvoMessage::removeErrors(bool deleteRows)
{
    while (!errors.isEmpty()) {
        std::unique_ptr<KorvoError> error(errors.takeFirst());
        if (deleteRows)
            error->remove();
    }
}

KorvoDecodeResult KorvoMessage::makeDecodeResult(qint32 status, qint32 errorKind)
{
    return KorvoDecodeResult{status, 0, errorKind, QString()};
}

} // namespace KorvoCore
