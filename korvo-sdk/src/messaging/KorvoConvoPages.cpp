// Pages of a conversation's messages for the web view: windows around a
// message, the collection the view reads, and the landmark ids.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "formats/MessageCollectionRules.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoMessageHooks.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"

#include "MessageBody.pb.h"
#include "MessageCollection.pb.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace KorvoCore {

namespace {

qint64 messageTime(const KorvoMessage *message)
{
    return qint64(message->timestamp) * 1000000 + message->usec;
}

bool needsBodyFields(const KorvoMessage *message)
{
    return message->bodyText.isEmpty() || !message->bodyParsed;
}

// Walks the neighbour links from the anchor; false when a side ran short.
bool windowFromMemory(KorvoMessage *anchor, int before, quint32 after, QList<KorvoMessage *> &out)
{
    bool backComplete = true;
    KorvoMessage *cursor = anchor;
    for (int i = 0; i < before; ++i) {
        cursor = cursor->olderMessage;
        if (!cursor) {
            backComplete = false;
            break;
        }
        out.prepend(cursor);
    }
    out.append(anchor);
    bool afterComplete = true;
    cursor = anchor;
    for (quint32 i = 0; i < after; ++i) {
        cursor = cursor->newerMessage;
        if (!cursor) {
            afterComplete = false;
            break;
        }
        out.append(cursor);
    }
    qDebug().noquote().nospace() << "Message found in memory, back found: " << backComplete
                                 << ", after found: " << afterComplete;
    return backComplete && afterComplete;
}

QString firstIdOf(QSqlQuery &query, bool msgIdOnly)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    if (!query.exec() || !query.next())
        return {};
    const QSqlRecord record = query.record();
    const QString msgID = query.value(record.indexOf(QStringLiteral("msgID"))).toString();
    if (!msgID.isEmpty() || msgIdOnly)
        return msgID;
    const int tIndex = record.indexOf(QStringLiteral("tMsgID"));
    return tIndex >= 0 ? query.value(tIndex).toString() : QString();
}

QString selfHashOf(const KorvoUserSession *session)
{
    KorvoUser *self = session ? KorvoUser::selfUser(session) : nullptr;
    return self ? self->userIDHash : QString();
}

} // namespace

QList<KorvoMessage *> KorvoConvo::messagesAround(const QString &id, KorvoConvo *convo, int before, quint32 after)
{
    QList<KorvoMessage *> list;
    if (!convo)
        return list;
    bool foundInMemory = false;
    if (KorvoMessage *anchor = convo->cachedMessageForId(id)) {
        foundInMemory = true;
        if (windowFromMemory(anchor, before, after, list))
            return list;
        list.clear();
    }

    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery stamp(KorvoDBAdapter::getConnection());
    if (!KorvoDBMessageQueries::buildRetrieveMessageTimestampQuery(stamp, convo->id, id))
        return list;
    if (!stamp.exec()) {
        qDebug().noquote() << "buildRetrieveMessageTimestampQuery Error=" + stamp.lastError().text()
                                  + "\n Query: \n" + stamp.lastQuery();
        qDebug() << "Message not found - query executed unsuccessfully";
        return list;
    }
    bool haveRow = false;
    qint64 seconds = 0;
    qint64 usec = 0;
    while (stamp.next()) {
        haveRow = true;
        seconds = stamp.value(0).toLongLong();
        usec = stamp.value(1).toLongLong();
    }
    stamp.finish();
    if (!haveRow) {
        if (messageHooks().environmentNumber() < 2)
            KorvoMessage::reportMissingMessage(id);
        if (!foundInMemory)
            qDebug() << "Message not found in memory";
        QString text = stamp.lastQuery();
        text.replace(text.indexOf(QLatin1Char('?')), 1, QString::number(convo->id));
        const int second = text.indexOf(QLatin1Char('?'));
        if (second >= 0)
            text.replace(second, 1, id);
        qDebug().noquote() << "Message not found - query executed successfully \n Query: \n" + text;
        return list;
    }
    if (seconds == 0) {
        qDebug() << "Timestamp for message found is 0";
        return list;
    }

    QSqlQuery range(KorvoDBAdapter::getConnection());
    if (!KorvoDBMessageQueries::buildRetrieveMessageRangeQuery(range, convo->id, seconds, usec, before + 1,
                                                               int(after) + 1))
        return list;
    if (!range.exec()) {
        qWarning().noquote() << "buildRetrieveMessageRangeQuery Error=" + range.lastError().text()
                                    + "\n Query: \n" + range.lastQuery();
        return list;
    }
    const MessageTranslationColumnIndexes columns(range.record());
    qint32 privateExpiry = convo->nextCacheExpiration.load();
    KorvoMessage *previous = nullptr;
    int anchorIndex = -1;
    while (range.next()) {
        KorvoMessage *message = KorvoMessage::findLiveMessage(range.value(columns._id).toInt());
        bool built = false;
        if (!message || message->deleted) {
            message = convo->messageFromRow(range, columns, privateExpiry, false);
            built = true;
        } else if (convo->messageList.findItem(message->msgId()) != message) {
            // Alive but out of the cache: it joins the cache silently.
            message = convo->messageFromRow(range, columns, privateExpiry, false);
        }
        if (!message)
            continue;
        if (previous) {
            previous->newerMessage = message;
            message->olderMessage = previous;
        }
        previous = message;
        // A 64-character anchor is a temporary id: match it as the query did.
        const bool isAnchor = id.size() == 64 ? message->tMsgID == id : message->msgId() == id;
        if (anchorIndex < 0 && isAnchor) {
            anchorIndex = int(list.size());
            if (before < anchorIndex) {
                list.removeFirst();
                anchorIndex = before;
            }
        }
        if (anchorIndex < 0 || quint32(list.size() - anchorIndex) <= after) {
            if (built || needsBodyFields(message))
                message->initializeFromCachedData(false, false);
            list.append(message);
        }
    }
    range.finish();
    return list;
}

MessageCollection *KorvoConvo::toMessageCollection(bool loadAll, const QString &vGroupID, const QString &id,
                                                   int before, int after)
{
    if (vGroupID.isEmpty())
        return nullptr;
    QPointer<KorvoConvo> convo = qobject_cast<KorvoConvo *>(convoList()->findItem(vGroupID));
    if (!convo)
        convo = convoForMlsChatId(vGroupID);
    if (!convo || convo->deleted)
        return nullptr;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    auto *collection = new MessageCollection;
    if (id.isEmpty()) {
        if (loadAll)
            convo->cacheMessages(0, initialPageSize);
        QList<KorvoNotifyList::Item> items;
        convo->messageList.getAllItems(items, false);
        QList<KorvoMessage *> messages;
        for (const KorvoNotifyList::Item &item : std::as_const(items)) {
            if (auto *message = qobject_cast<KorvoMessage *>(item.data()))
                messages.append(message);
        }
        std::stable_sort(messages.begin(), messages.end(), [](const KorvoMessage *a, const KorvoMessage *b) {
            return messageTime(a) < messageTime(b);
        });
        for (KorvoMessage *message : std::as_const(messages))
            exportMessage(collection->add_msgitem(), message);
        convo->messageList.unlockList();
    } else if (before != 0 || after != 0) {
        const QList<KorvoMessage *> window = messagesAround(id, convo, before, quint32(after));
        for (KorvoMessage *message : window)
            exportMessage(collection->add_msgitem(), message);
        if (!window.isEmpty()) {
            collection->set_hasmorebefore(window.first()->olderMessage != nullptr);
            collection->set_hasmoreafter(window.last()->newerMessage != nullptr);
        }
    } else {
        KorvoMessage *message = id.size() == 64 ? convo->cachedMessageForTMsgID(id)
                                                : convo->messageForMsgID(id, true);
        exportMessage(collection->add_msgitem(), message);
    }
    return collection;
}

void KorvoConvo::exportMessage(MessageCollection_MessageItem *item, KorvoMessage *message)
{
    if (!item || !message)
        return;
    auto *convo = qobject_cast<KorvoConvo *>(message->convo.data());
    KorvoUser *self = convo ? convo->selfUser : nullptr;
    const KorvoUserSession *session = convo ? convo->m_session : nullptr;
    const auto aliasToHash = [session](const QString &alias) {
        KorvoUser *user = session ? KorvoUser::userForAlias(alias, session) : nullptr;
        return user ? user->serverIdHash() : QString();
    };
    *item->mutable_msgbody() = MessageCollectionRules::itemBody(
        message->bodyParsed ? message->messageBody.get() : nullptr, message->senderUserID, message->isHidden,
        message->type, aliasToHash);

    MessageCollectionRules::StoredMeta stored;
    stored.type = message->type;
    stored.vGroupID = message->vGroupID;
    if (self && message->senderUserID == self->userIDHash) {
        stored.senderHash = self->serverIdHash();
    } else {
        auto *sender = qobject_cast<KorvoUser *>(message->senderUser.data());
        stored.senderHash = sender ? sender->serverIdHash() : QStringLiteral("0");
    }
    stored.isRead = message->isRead;
    stored.seconds = message->timestamp;
    stored.microseconds = message->usec;
    stored.starred = message->isMsgStarred;
    stored.destructTime = message->destructTime;
    stored.ttl = message->ttl;
    stored.bor = message->bor;
    stored.msgId = message->msgId();
    stored.inbox = message->isInbox();
    stored.retryCount = quint64(std::max(0, message->retryCount));
    stored.unacknowledgedSendError = message->isUnreadError;
    stored.rrReceived = message->rrReceived;
    stored.rrTimestamp = message->rrTimestamp;
    stored.origSendTimestamp = qint64(message->origSendTimestamp);
    stored.delayed = message->isDelayed;
    stored.translatedText = message->translatedText;
    stored.sourceLanguage = message->sourceLanguage;
    stored.targetLanguage = message->targetLanguage;
    stored.translationErrorId = quint32(message->translationErrorId);
    stored.translationErrorText = message->translationErrorText;
    for (KorvoError *error : std::as_const(message->errors)) {
        if (!error)
            continue;
        stored.errors.append({error->msgRef, error->userRef, error->code, error->activeSessionDecryptErrorString()});
    }
    MessageCollection_MessageMeta *meta = item->mutable_msgmeta();
    MessageCollectionRules::fillMeta(stored, meta);
    if (!stored.inbox)
        meta->set_outboxstatus(MessageCollection_MessageMeta_OutboxStatus(message->outboxStatus()));

    if (message->type == MessageCollectionRules::TextType) {
        const qint32 state = message->fieldRecord.linkImageState;
        if (state == MessageCollectionRules::ImagesToFetch)
            messageHooks().downloadLinkImages(message);
        MessageCollectionRules::rewriteLinkImages(item->mutable_msgbody(), state, message->vGroupID,
                                                  message->msgId());
    }
}

// ---- landmarks ----------------------------------------------------------------------

QString KorvoConvo::lastMessageId(const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return KorvoDBMessageQueries::buildNewestMessageIdQuery(query, vGroupID) ? firstIdOf(query, false) : QString();
}

QString KorvoConvo::lastUnreadErrorMessageId(const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return KorvoDBMessageQueries::buildNewestUnreadErrorIdQuery(query, vGroupID) ? firstIdOf(query, false)
                                                                                 : QString();
}

QString KorvoConvo::firstMessageId(const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return KorvoDBMessageQueries::buildOldestMessageIdQuery(query, vGroupID) ? firstIdOf(query, false) : QString();
}

QString KorvoConvo::firstUnreadMentionId(const KorvoUserSession *session, const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return KorvoDBMessageQueries::buildOldestUnreadMentionIdQuery(query, vGroupID, selfHashOf(session))
               ? firstIdOf(query, true)
               : QString();
}

QString KorvoConvo::firstUnreadMessageId(const KorvoUserSession *session, const QString &vGroupID)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    return KorvoDBMessageQueries::buildOldestUnreadIdQuery(query, vGroupID, selfHashOf(session))
               ? firstIdOf(query, false)
               : QString();
}

} // namespace KorvoCore
