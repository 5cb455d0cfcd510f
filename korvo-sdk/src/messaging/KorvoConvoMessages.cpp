// Adding messages to a conversation and its message cache: loaders, entry
// checks, lookups and paging.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "database/KorvoDBRowReader.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlDriver>
#include <QSqlRecord>

#include <sqlite3.h>

// The connection handle the database driver hands out.
Q_DECLARE_OPAQUE_POINTER(sqlite3 *)
Q_DECLARE_METATYPE(sqlite3 *)

namespace KorvoCore {

namespace {

const KorvoConvoMessageHooks g_defaultHooks;
std::atomic<const KorvoConvoMessageHooks *> g_hooks{nullptr};
std::atomic<const KorvoMessageSession *> g_messageSession{nullptr};
std::atomic<bool> g_convoListLoading{false};
std::atomic<int> g_invalidDbMessages{0};

constexpr int kClassKeyVerification = 2;
constexpr int kClassControl = 3;
constexpr int kClassCall = 5;

qint64 messageTime(const KorvoMessage *message)
{
    return qint64(message->timestamp) * 1000000 + message->usec;
}

int classOf(const KorvoMessage *message)
{
    return message->msgClass == KorvoMessage::kUnknownClass ? KorvoMessage::msgClassForType(message->type)
                                                            : message->msgClass;
}

qint64 epochSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

qint32 clockSeconds()
{
    const qint64 seconds = KorvoConvo::environment().applicationSeconds();
    return qint32(seconds < 0 ? -1 : seconds);
}

// Raises target to value when value is at least target; true when it moved
// or was equal (the message is at or after the mark).
bool raiseTo(std::atomic<qint64> &target, qint64 value)
{
    qint64 current = target.load();
    while (value >= current) {
        if (target.compare_exchange_weak(current, value))
            return true;
    }
    return false;
}

KorvoMessage *messageAt(const KorvoMessageList &list, const QString &key)
{
    return qobject_cast<KorvoMessage *>(list.findItem(key));
}

// The writes of one added message (its row, the conversation's row, a read
// mark) reach the database in one commit rather than one each. Inside a
// transaction the caller already holds, they simply join it.
class AddTransaction
{
public:
    AddTransaction()
        : m_db(KorvoDBAdapter::getConnection())
    {
        auto *handle = m_db.driver() ? m_db.driver()->handle().value<sqlite3 *>() : nullptr;
        m_open = handle && sqlite3_get_autocommit(handle) && m_db.transaction();
    }
    ~AddTransaction()
    {
        if (!m_open || m_db.commit())
            return;
        qCritical().noquote() << "MESSAGE SAVE: " + m_db.lastError().text();
        KorvoDBAdapter::checkSqlError(m_db.lastError());
        m_db.rollback();
    }
    AddTransaction(const AddTransaction &) = delete;
    AddTransaction &operator=(const AddTransaction &) = delete;

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

QString senderName(const KorvoMessage *message)
{
    return KorvoConvo::environment().isProduction() ? QStringLiteral("<redacted>") : message->senderUserID;
}

} // namespace

void KorvoConvo::setMessageSession(const KorvoMessageSession *session)
{
    g_messageSession.store(session);
}

const KorvoMessageSession *KorvoConvo::messageSession()
{
    return g_messageSession.load();
}

void KorvoConvo::setMessageHooks(const KorvoConvoMessageHooks *hooks)
{
    g_hooks.store(hooks);
}

const KorvoConvoMessageHooks &KorvoConvo::messageHooks()
{
    const KorvoConvoMessageHooks *hooks = g_hooks.load();
    return hooks ? *hooks : g_defaultHooks;
}

KorvoMessageList *KorvoConvo::messageListFor(KorvoDBObject *convo)
{
    auto *found = qobject_cast<KorvoConvo *>(convo);
    return found ? &found->messageList : nullptr;
}

void KorvoConvo::setConvoListLoading(bool loading)
{
    g_convoListLoading.store(loading);
}

int KorvoConvo::invalidDbMessageCount()
{
    return g_invalidDbMessages.load();
}

void KorvoConvo::lowerNextExpiration(qint32 t)
{
    if (t <= 0)
        return;
    qint32 current = nextCacheExpiration.load();
    while (t < current && !nextCacheExpiration.compare_exchange_weak(current, t)) {
    }
}

bool KorvoConvo::lowerUnread()
{
    qint32 current = unreadMessages.load();
    while (current > 0) {
        if (unreadMessages.compare_exchange_weak(current, current - 1))
            return true;
    }
    return false;
}

// ---- adding a message ---------------------------------------------------------

void KorvoConvo::addMessage(KorvoMessage *message)
{
    if (!message)
        return;
    // Messages carry no lock of their own, and the web view, the read-sync
    // and the expiry read and change the cached ones from other threads: all
    // of them work on a conversation's messages under the database mutex.
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    shouldDisplayInConvoList = true;
    const QString key = message->msgId();
    if (message->type != 4999 && messageList.contains(key) && messageList.findItem(key))
        return;
    // Committed before the mutex is released, so no other thread reads
    // between the writes.
    const AddTransaction transaction;
    if (!message->convo) {
        message->convo = this;
        if (message->vGroupID.isEmpty())
            message->vGroupID = vGroupID;
    }

    const qint64 t = messageTime(message);
    const int msgClass = classOf(message);
    bool changed = raiseTo(lastTimestamp, t);

    if (message->isInbox()) {
        qint64 zero = 0;
        if (lastSortingTimestamp.compare_exchange_strong(zero, t)) {
            changed = true;
        } else if ((msgClass != kClassControl || message->type == 4001) && msgClass != kClassCall
                   && !message->isHidden && raiseTo(lastSortingTimestamp, t)) {
            changed = true;
        }
        if (raiseTo(lastInboxTimestamp, t)) {
            lastUser = qobject_cast<KorvoUser *>(message->senderUser.data());
            changed = true;
        }
        if (msgClass == kClassControl || msgClass == kClassCall)
            message->markRead(message->timestamp, true);
        else
            messageHooks().countReceivedMessage();
        if (msgClass != kClassControl) {
            changed = true;
            if (!message->isRead) {
                if (t > lastReadTimestamp.load()) {
                    if (msgClass != kClassKeyVerification && message->type != 9200 && !message->isHidden)
                        ++unreadMessages;
                } else {
                    message->markRead(qint32(lastViewTimestamp.load()), false);
                }
            }
        }
        const qint64 maxTTL = environment().maxMessageTTL();
        const int type = message->type;
        if ((type == 1000 || type == 6000 || type == 8000 || type == 4999) && maxTTL > 0
            && (message->ttl == 0 || message->ttl > maxTTL)) {
            const qint32 now = clockSeconds();
            message->setDestructTime(qint32(now + maxTTL));
        }
    } else {
        const bool exempt = !message->fileEntries.isEmpty() && message->fileEntries.first().hasScreenshot;
        if ((msgClass != kClassControl || message->type == 4001 || message->type == 4999)
            && t >= lastSortingTimestamp.load()) {
            if (!message->isHidden) {
                lastSortingTimestamp = t;
                changed = true;
            } else {
                qint64 zero = 0;
                if (lastSortingTimestamp.compare_exchange_strong(zero, 1))
                    changed = true;
            }
        }
        if (message->type == 4014 || message->type == 4017)
            changed = false;
        const int type = message->type;
        const bool adopts = type == 1000 || type == 4999 || type == 8000 || (type == 6000 && !exempt);
        if (convoType != Room && adopts) {
            if (passesMinimumTTL(message->ttl) && destructTime != message->ttl) {
                destructTime = message->ttl;
                dirty = true;
                save();
                emitChange();
            }
            if (message->bor != bor) {
                bor = message->bor;
                dirty = true;
                save();
                emitChange();
            }
            changed = true;
        }
        if (message->isSyncedOutbox)
            message->markRead(clockSeconds(), false);
    }

    lastCacheActivity = epochSeconds();
    message->dirty = true;
    message->save();
    if (!messageList.findItem(key))
        messageList.addItem(key, message, true);
    noteOldestCached(message);
    lowerNextExpiration(message->getCleanupTime());
    if (changed) {
        dirty = true;
        save();
        emitChange();
    }
}

// ---- paging cursor --------------------------------------------------------------

qint64 KorvoConvo::oldestPersisted()
{
    if (m_oldestPersistedTime.load() == -1) {
        const qint64 oldest = KorvoDBBookkeeping::queryOldestPersistedTimestamp(id, convoType == OneToOne);
        m_oldestPersistedTime = oldest;
        if (oldest == -1) {
            m_allOlderCached = true;
            // Asked once: remember that the answer was "nothing stored".
            m_oldestPersistedTime = -2;
        }
    }
    const qint64 value = m_oldestPersistedTime.load();
    return value == -2 ? -1 : value;
}

bool KorvoConvo::allOlderMessagesCached()
{
    if (m_allOlderCached.load())
        return true;
    const qint64 persisted = oldestPersisted();
    if (persisted == -1)
        return true;
    const qint64 cached = m_oldestCachedTime.load();
    return cached != -1 && persisted >= cached;
}

bool KorvoConvo::mayHaveOlderRows()
{
    if (m_allOlderCached.load())
        return false;
    const qint64 persisted = oldestPersisted();
    if (persisted == -1)
        return false;
    const qint64 cached = m_oldestCachedTime.load();
    return cached == -1 || persisted < cached;
}

void KorvoConvo::noteOldestCached(const KorvoMessage *message)
{
    if (!message)
        return;
    const qint64 t = messageTime(message);
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const qint64 current = m_oldestCachedTime.load();
    if (current == -1 || t < current) {
        m_oldestCachedTime = t;
        m_oldestCachedMsgId = message->msgId();
    }
}

// ---- loads ------------------------------------------------------------------------

bool KorvoConvo::cacheMessages(qint64 afterTime, int limit)
{
    if (!allOlderMessagesCached()) {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query(KorvoDBAdapter::getConnection());
        if (KorvoDBMessageQueries::cacheMessagesQuery(query, id, m_oldestCachedTime.load(), afterTime, limit)) {
            int count = 0;
            loadMessagesGeneral(query, count);
        }
    }
    cacheLoadPending = false;
    messagesCached = true;
    return true;
}

int KorvoConvo::cacheMessagesFor(const QString &id, const QString &vGroupID, int mode, int &countOut)
{
    QPointer<KorvoConvo> convo = convoForVGroupID(vGroupID);
    if (!convo || convo->allOlderMessagesCached())
        return 0;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    switch (mode) {
    case 0:
        if (KorvoDBMessageQueries::cacheMessagesSinceQuery(query, convo->id, convo->m_oldestCachedTime.load(), id))
            convo->loadMessagesGeneral(query, countOut);
        return 1;
    case 1:
        if (KorvoDBMessageQueries::buildRetrieveMessageQuery(query, convo->id, id))
            convo->loadFirstMessageDirect(query, countOut);
        return 1;
    case 2:
        if (convo->controlMessagesLoaded.load())
            return 1;
        if (KorvoDBMessageQueries::buildControlMessagesQuery(query, convo->id, convo->m_oldestCachedTime.load()))
            convo->loadMessagesDirect(query, nullptr);
        convo->controlMessagesLoaded = true;
        return 1;
    default:
        return 0;
    }
}

bool KorvoConvo::runLoad(
    QSqlQuery &query, const char *label, int &count,
    const std::function<void(QSqlQuery &, const MessageTranslationColumnIndexes &, qint32 &)> &row)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    qint32 nextExpiry = nextCacheExpiration.load();
    if (!query.exec()) {
        qWarning().noquote() << QStringLiteral("MESSAGE LOAD (%1): Error executing query, lasterror=").arg(label)
                                    + query.lastError().text();
        qWarning().noquote() << QStringLiteral("MESSAGE LOAD (%1): Bad query=").arg(label) + query.lastQuery();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return false;
    }
    const MessageTranslationColumnIndexes columns(query.record());
    while (query.next())
        row(query, columns, nextExpiry);
    query.finish();
    if (count > 0) {
        lastCacheActivity = epochSeconds();
        nextCacheExpiration = nextExpiry;
    }
    return true;
}

bool KorvoConvo::loadMessagesGeneral(QSqlQuery &query, int &countOut)
{
    int count = 0;
    KorvoMessage *previous = nullptr;
    const bool ok = runLoad(query, "general", count,
                            [&](QSqlQuery &q, const MessageTranslationColumnIndexes &columns, qint32 &nextExpiry) {
        const QString key = KorvoDBRowReader(q).text(columns.msgID);
        KorvoMessage *message = nullptr;
        const QPointer<KorvoMessage> loaded = m_loadedMessages.value(key);
        if (!key.isEmpty() && loaded && !loaded->deleted && messageAt(messageList, loaded->msgId()) == loaded) {
            message = loaded;
        } else {
            message = messageFromRow(q, columns, nextExpiry, true);
            if (!message)
                return;
            noteOldestCached(message);
            ++count;
            if (!message->msgId().isEmpty())
                m_loadedMessages.insert(message->msgId(), message);
        }
        if (previous)
            previous->olderMessage = message;
        message->newerMessage = previous;
        previous = message;
    });
    if (!ok) {
        countOut = 0;
        return false;
    }
    if (count > 0) {
        countOut = count;
        qInfo().noquote().nospace() << "CACHED MESSAGES (general): " << count
                                    << " messages cached, Total Cached = " << messageList.count() << " messages.";
    }
    return true;
}

bool KorvoConvo::loadMessagesDirect(QSqlQuery &query, QList<KorvoMessage *> *out)
{
    int count = 0;
    const bool ok = runLoad(query, "direct", count,
                            [&](QSqlQuery &q, const MessageTranslationColumnIndexes &columns, qint32 &nextExpiry) {
        KorvoMessage *message = messageFromRow(q, columns, nextExpiry, true);
        if (!message)
            return;
        m_loadedMessages.insert(message->msgId(), message);
        ++count;
        if (out)
            out->append(message);
    });
    if (ok && count > 0 && !g_convoListLoading.load())
        qInfo().noquote().nospace() << "CACHED MESSAGES (direct): " << count
                                    << " messages cached, Total Cached = " << messageList.count() << " messages.";
    return ok;
}

KorvoMessage *KorvoConvo::loadFirstMessageDirect(QSqlQuery &query, int &countOut)
{
    QList<KorvoMessage *> loaded;
    loadMessagesDirect(query, &loaded);
    countOut = int(loaded.size());
    return loaded.isEmpty() ? nullptr : loaded.first();
}

KorvoMessage *KorvoConvo::messageFromRow(QSqlQuery &query, const MessageTranslationColumnIndexes &columns,
                                         qint32 &nextExpiry, bool notify)
{
    const KorvoDBRowReader row(query);
    const int rowConvo = int(row.number(columns.convo));
    const QString rowGroup = row.text(columns.vGroupID);
    if (rowConvo != id || rowGroup != vGroupID) {
        qDebug().noquote().nospace() << "CACHE CONSISTENCY CHECK: { cid = " << id << ", c-vgrp = " << logId()
                                     << ", m-cid = " << rowConvo << ", m-vgrp = " << rowGroup
                                     << ", m-txt = <redacted> }";
        return nullptr;
    }
    // A message still alive for this row (added by addMessage, or held by a
    // send in flight) is the one to cache: a second object for the same row
    // would disagree with it and its saves would overwrite each other.
    KorvoMessage *live = KorvoMessage::findLiveMessage(int(row.number(columns._id)));
    if (live && !live->deleted) {
        const QString key = live->msgId();
        if (messageAt(messageList, key) == live)
            return live;
        return live->isInbox() ? cacheInboxMessage(live, nextExpiry, notify)
                               : cacheOutboxMessage(live, nextExpiry, notify);
    }
    const int rowClass = int(row.number(columns.class_));
    const KorvoMessageSession *session = messageSession();
    KorvoMessage *result = nullptr;
    if (rowClass == 2) {
        auto *message = new KorvoOutbox(session, query, columns, this);
        result = cacheOutboxMessage(message, nextExpiry, notify);
        KorvoMessage::registerSaved(message);
    } else if (rowClass == 1) {
        const QString sender = row.text(columns.senderUserID);
        if (selfUser && !sender.isEmpty() && sender == selfUser->userIDHash) {
            qDebug().noquote() << "INBOX FROM SELF: database message flagged as inbox, but is actually from self. "
                                  "msgID = "
                                      + query.value(columns.msgID).toString();
            auto *message = new KorvoOutbox(session, query, columns, this);
            result = cacheOutboxMessage(message, nextExpiry, notify);
            KorvoMessage::registerSaved(message);
            if (result) {
                result->dirty = true;
                result->save();
            }
        } else {
            auto *message = new KorvoInbox(session, query, columns, this);
            result = cacheInboxMessage(message, nextExpiry, notify);
            KorvoMessage::registerSaved(message);
        }
    }
    return result;
}

KorvoMessage *KorvoConvo::cacheInboxMessage(KorvoMessage *message, qint32 &nextExpiry, bool notify)
{
    return cacheChecked(message, nextExpiry, notify, true);
}

KorvoMessage *KorvoConvo::cacheOutboxMessage(KorvoMessage *message, qint32 &nextExpiry, bool notify)
{
    return cacheChecked(message, nextExpiry, notify, false);
}

KorvoMessage *KorvoConvo::cacheChecked(KorvoMessage *message, qint32 &nextExpiry, bool notify, bool inbox)
{
    if (!message)
        return nullptr;
    const char *kind = inbox ? "inbox" : "outbox";
    const QString key = inbox ? message->msgID : message->msgId();
    const int before = messageList.count();
    logInvalidDbMessage(message);
    const auto describe = [&](const char *what) {
        QString text;
        QDebug d(&text);
        d.noquote().nospace() << what << " (" << kind << ", <redacted>, " << logId() << "):"
                              << "\n\tts      = " << messageTime(message) << "\n\tdbId    = " << message->id
                              << "\n\tmsgId   = " << key << "\n\tmsgType = " << message->type
                              << "\n\tsender  = " << senderName(message);
        return text;
    };
    if (message->destructTime == 0 && classOf(message) != kClassControl)
        qDebug().noquote().nospace() << describe("INVALID DESTRUCT TIME") << "\n\tdt      = " << message->destructTime;
    if (inbox && messageHooks().isSyncControlMessage(this, message))
        message->skipCleanup = true;
    if (!inbox && message->state == KorvoMessage::Unsent) {
        message->state = KorvoMessage::SentError;
        message->dirty = true;
    }
    if (expireOnLoad(message)) {
        qInfo().noquote() << (inbox ? "LOAD INBOX TO CACHE: Deleting expired message."
                                    : "LOAD OUTBOX TO CACHE: Deleting expired message.");
        return nullptr;
    }
    qint32 cleanup = 0;
    if (inbox) {
        if (message->ttl != 0) {
            cleanup = message->destructTime;
            if (message->destructTime < 0) {
                qDebug().noquote() << "ERROR: Cannot decode destruct time (in getCleanupTime()), Error ="
                                   << message->destructTime;
                cleanup = message->timestamp + 1;
            }
        }
    } else if (message->destructTime > 0) {
        cleanup = message->destructTime;
    }
    if (cleanup > 0 && cleanup < nextExpiry)
        nextExpiry = cleanup;
    noteCallMessage(message);
    KorvoDBObject *previous = messageList.findItem(key);
    messageList.addItem(key, message, notify);
    if (messageList.count() == before && previous != message)
        qDebug().noquote().nospace() << describe("DUPLICATE RECORD DETECTED");
    return message;
}

void KorvoConvo::logInvalidDbMessage(const KorvoMessage *message)
{
    static const QList<int> invalid = {0, 4006, 4007, 4011, 4012, 4013, 4014, 4015, 4016, 4017, 9000, 9100};
    if (!message || !invalid.contains(message->type))
        return;
    const int count = ++g_invalidDbMessages;
    QString name = KorvoMessage::msgTypeToString(message->type);
    if (name == QLatin1String("MsgType_Unsupported"))
        name = QString::number(message->type);
    qDebug().noquote().nospace() << "INVALID DB MESSAGE: MsgType = " << name << ", Secs = " << message->timestamp
                                 << ", Usecs = " << message->usec << ", Text = <redacted>, COUNT = " << count;
}

void KorvoConvo::noteCallMessage(KorvoMessage *message)
{
    if (!message || message->type != 7000 || message->isHidden || activeCall().active)
        return;
    const std::optional<KorvoCallControlRecord> record = messageHooks().callControlRecord(*message);
    if (!record || record->recordType != 0 || record->call.vGroupID.isEmpty())
        return;
    if (convoType == OneToOne && (record->call.vGroupID != vGroupID || !record->inviteMsgId.isEmpty()))
        return;
    KorvoCallRecord call = record->call;
    call.senderHash = message->senderUserID;
    if (call.startMsgId.isEmpty())
        call.startMsgId = message->msgId();
    call.invite = !record->inviteMsgId.isEmpty();
    call.active = true;
    setActiveCall(call, false);
}

// ---- lookups ------------------------------------------------------------------------

KorvoMessage *KorvoConvo::cachedMessageForId(const QString &wanted) const
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    for (const QString &key : messageList.keys()) {
        KorvoMessage *message = messageAt(messageList, key);
        if (message && message->msgId() == wanted)
            return message;
    }
    return nullptr;
}

KorvoMessage *KorvoConvo::cachedMessageForTMsgID(const QString &wanted) const
{
    if (wanted.isEmpty())
        return nullptr;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    for (const QString &key : messageList.keys()) {
        KorvoMessage *message = messageAt(messageList, key);
        if (message && message->tMsgID == wanted)
            return message;
    }
    return nullptr;
}

KorvoMessage *KorvoConvo::messageForMsgID(const QString &wanted, bool alwaysQuery)
{
    if (KorvoMessage *cached = cachedMessageForId(wanted))
        return cached;
    if (!alwaysQuery && !mayHaveOlderRows())
        return nullptr;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!KorvoDBMessageQueries::buildRetrieveMessageQuery(query, id, wanted))
        return nullptr;
    int count = 0;
    return loadFirstMessageDirect(query, count);
}

KorvoMessage *KorvoConvo::messageForClientMSN(quint64 msn)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    for (const QString &key : messageList.keys()) {
        KorvoMessage *message = messageAt(messageList, key);
        if (message && quint64(message->clientMSN) == msn)
            return message;
    }
    if (!mayHaveOlderRows())
        return nullptr;
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!KorvoDBMessageQueries::buildRetrieveMessageByClientMSNQuery(query, id, qint64(msn)))
        return nullptr;
    int count = 0;
    return loadFirstMessageDirect(query, count);
}

int KorvoConvo::totalCachedMessages()
{
    KorvoConvoList *list = convoList();
    int total = 0;
    for (const QString &key : list->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(list->findItem(key)))
            total += convo->messageList.count();
    }
    return total;
}

// ---- paging -------------------------------------------------------------------------

void KorvoConvo::prefetchMessages(quint32 index)
{
    if (allOlderMessagesCached() || cacheLoadPending.load())
        return;
    const int listed = messageList.count();
    int loaded = 0;
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        loaded = int(m_loadedMessages.size());
    }
    quint32 extra = quint32(listed - loaded);
    if (extra == 0)
        extra = quint32(listed);
    // Unsigned on purpose: an index at or past the end wraps and loads.
    if (extra - index - 1u >= prefetchThreshold)
        return;
    cacheLoadPending = true;
    cacheMessages(0, messagePageSize);
}

void KorvoConvo::ensureUnreadCached()
{
    int wanted = unreadMessages.load();
    if (convoType != OneToOne)
        wanted += roomState().hasEvents();
    if (messageList.count() > wanted)
        return;
    if (allOlderMessagesCached())
        return;
    cacheLoadPending = true;
    cacheMessages(0, messagePageSize);
}

void KorvoConvo::setActiveConvo(KorvoConvo *previous, KorvoConvo *current)
{
    if (previous)
        previous->isActiveConvo = false;
    if (current) {
        current->isActiveConvo = true;
        current->lastCacheActivity = epochSeconds();
    }
}

void KorvoConvo::resetMessageCache()
{
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        m_allOlderCached = false;
        m_oldestPersistedTime = -1;
        m_oldestCachedTime = -1;
        m_oldestCachedMsgId.clear();
        m_loadedMessages.clear();
    }
    messageList.reset();
    cacheMessages(0, initialPageSize);
    const int count = KorvoDBBookkeeping::queryUnreadCount(id, lastReadTimestamp.load());
    if (count != unreadMessages.load()) {
        unreadMessages = count;
        dirty = true;
        save();
    }
}

bool KorvoConvo::renameLoadedMessage(const QString &oldId, const QString &newId, KorvoMessage *message)
{
    if (oldId.isEmpty() || newId.isEmpty() || !message)
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const auto found = m_loadedMessages.constFind(oldId);
    if (found == m_loadedMessages.constEnd() || found.value().data() != message)
        return false;
    m_loadedMessages.remove(oldId);
    m_loadedMessages.insert(newId, message);
    return true;
}

// ---- calls ---------------------------------------------------------------------------

KorvoMessage *KorvoConvo::callStartMessageFor(const QString &callId)
{
    const std::optional<KorvoCallRecord> record = findCallRecord(callId);
    if (!record || record->startMsgId.isEmpty())
        return nullptr;
    return messageForMsgID(record->startMsgId, false);
}

KorvoMessage *KorvoConvo::callStartMessage(const QString &callId)
{
    KorvoConvoList *list = convoList();
    for (const QString &key : list->keys()) {
        auto *convo = qobject_cast<KorvoConvo *>(list->findItem(key));
        if (!convo)
            continue;
        const std::optional<KorvoCallRecord> record = convo->findCallRecord(callId);
        if (!record)
            continue;
        return record->startMsgId.isEmpty() ? nullptr : convo->messageForMsgID(record->startMsgId, false);
    }
    return nullptr;
}

} // namespace KorvoCore
