// Operations other subsystems call on an existing message: removal, send
// status, read marks, sender links, setters and diagnostics.

#include "messaging/KorvoMessage.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoError.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoMessageServices.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoMessageList.h"
#include "database/KorvoNotifyList.h"
#include "formats/FileAttachment.h"
#include "process/KorvoLog.h"

#include <QChar>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <deque>

namespace KorvoCore {

namespace {

constexpr int kHistoryLimit = 10000;
constexpr qint32 kFileTransferRemoveLocal = 4;

struct CacheHistory
{
    QMutex mutex;
    QHash<QString, qint64> cachedAt;
    std::deque<QString> order;
    QHash<QString, qint64> missingSince;
};

CacheHistory &history()
{
    static CacheHistory h;
    return h;
}

QString quotedId(const QString &msgID)
{
    return QLatin1Char('"') + (KorvoLog::redactUserData() ? QStringLiteral("<redacted>") : msgID)
           + QLatin1Char('"');
}

bool burnsOnRead(qint32 type)
{
    return type == 1000 || type == 6000 || type == 8000;
}

bool isNetworkFailure(qint32 code)
{
    return code == -100 || code == 18 || code == 2001 || code == 2002;
}

} // namespace

// ---- diagnostics of missing messages ----

void KorvoMessage::reportMissingMessage(const QString &msgID)
{
    CacheHistory &h = history();
    QMutexLocker lock(&h.mutex);
    if (h.cachedAt.contains(msgID)) {
        qDebug().noquote() << "Missing message" << quotedId(msgID) << "found in cache history at"
                           << h.cachedAt.value(msgID);
        return;
    }
    if (h.missingSince.contains(msgID))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qDebug().noquote() << "Missing message detected" << quotedId(msgID) << "at" << now;
    h.missingSince.insert(msgID, now);
    if (h.missingSince.size() > kHistoryLimit) {
        qWarning().nospace() << "Reached max missing messages size: (" << h.missingSince.size() << "), clearing all";
        h.missingSince.clear();
    }
}

void KorvoMessage::noteMessageCached(const QString &msgID)
{
    CacheHistory &h = history();
    QMutexLocker lock(&h.mutex);
    if (!h.cachedAt.contains(msgID)) {
        h.order.push_back(msgID);
        h.cachedAt.insert(msgID, QDateTime::currentMSecsSinceEpoch());
        if (h.order.size() > size_t(kHistoryLimit)) {
            h.cachedAt.remove(h.order.front());
            h.order.pop_front();
        }
    }
    const auto missing = h.missingSince.constFind(msgID);
    if (missing != h.missingSince.constEnd()) {
        qDebug().noquote() << "Message" << quotedId(msgID) << "was cached after being missing since"
                           << missing.value();
        h.missingSince.erase(missing);
    }
}

// ---- removal ----

void KorvoMessage::removeMessage(bool fromDb)
{
    if (deleted)
        return;
    if (!fromDb) {
        markDeleted();
        return;
    }
    if (convo && !(isInbox() && isSyncedOutbox)) {
        if (removalReason.isEmpty())
            removalReason = QStringLiteral("other");
        if (KorvoMessageList *list = services() ? services()->messageList(convo) : nullptr)
            list->removeItem(msgId());
    }
    purge(true);
}

void KorvoMessage::purge(bool fromDb)
{
    if (deleted)
        return;
    unregisterLive();
    if (olderMessage)
        olderMessage->newerMessage = newerMessage;
    if (newerMessage)
        newerMessage->olderMessage = olderMessage;
    olderMessage = nullptr;
    newerMessage = nullptr;
    clearUploadErrors(false);
    if (const KorvoMessageServices *s = services()) {
        for (const FileInfo &entry : std::as_const(fileEntries)) {
            for (const QString &transfer : entry.transferIds())
                s->fileTransferCommand(kFileTransferRemoveLocal, transfer);
        }
    }
    if (fromDb && id >= 0)
        KorvoDBCleanup::deleteMessage(id);
    bodyText.clear();
    markDeleted();
    releaseReactionList();
    unlockDone = false;
}

void KorvoMessage::installFileMessageExpiry(const KorvoMessageSession *session)
{
    KorvoDBCleanup::setFileMessageExpiry([session](const QSqlRecord &row) { expireFileMessage(row, session); });
}

void KorvoMessage::expireFileMessage(const QSqlRecord &row, const KorvoMessageSession *session)
{
    const qint32 rowId = row.value(QStringLiteral("_id")).toInt();
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Korvo_Message WM LEFT JOIN Korvo_Message_Translation WMT "
                                 "ON WM._id = WMT.cid WHERE WM._id = ?"));
    query.addBindValue(rowId);
    if (!query.exec() || !query.next()) {
        KorvoDBCleanup::deleteMessage(rowId);
        return;
    }
    const MessageTranslationColumnIndexes columns(query.record());
    KorvoMessage *live = findLiveMessage(rowId);
    std::unique_ptr<KorvoMessage> loaded;
    if (!live) {
        if (row.value(QStringLiteral("class")).toInt() == 1)
            loaded = std::make_unique<KorvoInbox>(session, query, columns, nullptr);
        else
            loaded = std::make_unique<KorvoOutbox>(session, query, columns, nullptr);
        live = loaded.get();
    }
    query.finish();
    if (live->removalReason.isEmpty())
        live->removalReason = QStringLiteral("expired");
    live->removeMessage(true);
    if (!loaded)
        return;
    // A message made here belongs to no cache: retire it through the reaper.
    scheduleReap(loaded.release());
}

// ---- send status ----

void KorvoMessage::applySendResult(qint32 code)
{
    if (isInbox())
        return;
    const KorvoMessageServices *s = services();
    const bool manager = s && s->hasResendManager();
    if (code == 0) {
        // Sent whether or not a resend manager follows the message; without
        // one it would stay "unsent" for good.
        state = Sent;
        if (manager)
            s->resendCompleted(this);
    } else if (isNetworkFailure(code)) {
        const bool wasNetworkError = isNetworkError;
        isNetworkError = true;
        if (manager && s->automaticResend()) {
            state = Resend;
            retryCount = 0;
        } else {
            state = SentError;
            ++retryCount;
        }
        if (manager) {
            if (wasNetworkError)
                s->reschedule(this, code);
            else
                s->schedule(this, code);
        }
    } else {
        if ((code == 76 || code == 81) && isNetworkError) {
            isNetworkError = false;
            if (manager)
                s->unschedule(this, true);
        }
        state = SentError;
        ++retryCount;
    }
    dirty = true;
    save();
    notifyChanged();
}

bool KorvoMessage::isSending() const
{
    if (isInbox())
        return false;
    if (state == Unsent || state == Resend)
        return true;
    const KorvoMessageServices *s = services();
    return s && s->hasResendManager() && s->automaticResend() && s->isScheduled(this);
}

bool KorvoMessage::isSent() const
{
    if (isInbox() || isSending())
        return false;
    return state == Downloaded || state == Sent || state == 5;
}

bool KorvoMessage::isFailed() const
{
    return !isSent() && state == SentError;
}

bool KorvoMessage::isFailedFinal() const
{
    return !isSent() && state == SentError && retryCount > 2;
}

qint32 KorvoMessage::outboxStatus() const
{
    if (isInbox())
        return 0;
    if (isSending())
        return 2;
    if (state == SentError)
        return retryCount > 2 ? 4 : 1;
    return 3;
}

// ---- read marks and destruction ----

void KorvoMessage::markRead(qint32 readTime, bool notify)
{
    if (isRead)
        return;
    isRead = true;
    if (readTimestamp == 0)
        readTimestamp = readTime;
    if (burnsOnRead(type)) {
        const qint32 maxBor = services() ? services()->maxMessageBOR() : 0;
        if (maxBor > 0 && (bor < 1 || bor > maxBor))
            bor = maxBor;
        if (bor > 0) {
            const qint32 due = readTime + bor;
            if (ttl <= 0 || destructTime <= 0 || destructTime >= due) {
                destructTime = due;
                dirty = true;
                save();
            }
            ttl = bor;
            dirty = true;
            save();
            if (convo && services())
                services()->lowerEarliestDestructTime(convo, destructTime);
        }
    }
    dirty = true;
    if (notify)
        notifyChanged();
}

void KorvoMessage::setDestructTime(qint32 t)
{
    if (ttl > 0 && destructTime > 0 && destructTime < t)
        return;
    destructTime = t;
    dirty = true;
    save();
}

bool KorvoMessage::setDecodeMode(qint32 mode)
{
    if (mode < 0 || mode > 2)
        return false;
    decodeMode = mode;
    return true;
}

bool KorvoMessage::hasEmptyContentField() const
{
    return bodyData.isEmpty() || bodyKey.isEmpty() || msgFileName.isEmpty() || bodyText.isEmpty();
}

// ---- errors ----

void KorvoMessage::checkUnreadErrors(bool flag)
{
    if (flag == isUnreadError)
        return;
    qDebug().noquote() << "CHECK UNREAD ERRORS: setting unreadError = " + QString::fromLatin1(flag ? "true" : "false");
    isUnreadError = flag;
    dirty = true;
    save();
    notifyChanged();
    if (KorvoConvo *c = qobject_cast<KorvoConvo *>(convo))
        c->adjustUnreadErrors(flag);
    else
        qWarning() << "CHECK UNREAD ERRORS: Convo is null";
}

QList<KorvoError *> KorvoMessage::errorList()
{
    if (errors.isEmpty())
        errors = fetchErrors();
    return errors;
}

qint32 KorvoMessage::errorTypeSummary()
{
    static const qint32 kQuiet[] = {0, 2, 3, 4, 66, 67};
    qint32 result = 0;
    for (const KorvoError *error : errorList()) {
        if (std::find(std::begin(kQuiet), std::end(kQuiet), error->code) == std::end(kQuiet))
            result = error->code;
    }
    return result;
}

// ---- sender ----

void KorvoMessage::setSender(const QString &userIdHash, const QString &appIdHash, bool loadApps)
{
    if (userIdHash.isEmpty())
        return;
    if (!senderUser || senderUserID != userIdHash)
        senderUser = KorvoDBCaches::userList()->findItem(userIdHash);
    senderUserID = userIdHash;
    senderAppID = appIdHash;
    if (senderUser && !appIdHash.isEmpty()) {
        // A cached record that is not a full user answers through the
        // process-wide device cache.
        KorvoUser *user = qobject_cast<KorvoUser *>(senderUser);
        senderApp = user ? static_cast<KorvoDBObject *>(user->appForIdHash(appIdHash, loadApps))
                         : KorvoDBCaches::appList()->findItem(appIdHash);
    }
    dirty = true;
}

QString KorvoMessage::senderAppIdHash() const
{
    const KorvoApp *app = qobject_cast<const KorvoApp *>(senderApp);
    return app ? app->appIDHash : QStringLiteral("0");
}

bool KorvoMessage::senderNameMatches(const QString &name) const
{
    const CryptoInterfaceContext *context = session ? session->cryptoContext() : nullptr;
    if (!context)
        return false;
    const QString alias = ctxLocalHmacHex(context, computeIdHash(name));
    return !alias.isEmpty() && alias == senderUserID;
}

// ---- setters and change signals ----

bool KorvoMessage::setBodyText(const QString &text, bool notify, bool doSave)
{
    if (text == bodyText)
        return false;
    bodyText = text;
    if (doSave) {
        dirty = true;
        save();
    }
    if (notify)
        notifyChanged();
    return true;
}

bool KorvoMessage::setFileName(const QString &name, bool notify, bool doSave)
{
    msgFileName = FileAttachment::safeFileName(name);
    if (doSave) {
        dirty = true;
        save();
    }
    if (notify)
        notifyChanged();
    return true;
}

void KorvoMessage::notifyChanged()
{
    if (!convo || !services())
        return;
    if (KorvoMessageList *list = services()->messageList(convo))
        list->changedItem(this);
}

// ---- look-alike user ids ----

bool KorvoMessage::isSuspectUserId(const QString &text)
{
    bool latin = false;
    bool greek = false;
    bool cyrillic = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x00BC && u <= 0x00BE) || (u >= 0x0250 && u <= 0x02AF) || (u >= 0x1D00 && u <= 0x1D7F)
            || (u >= 0x2150 && u <= 0x218B))
            return true;
        switch (c.script()) {
        case QChar::Script_Latin: latin = true; break;
        case QChar::Script_Greek: greek = true; break;
        case QChar::Script_Cyrillic: cyrillic = true; break;
        default: break;
        }
        if (int(latin) + int(greek) + int(cyrillic) > 1)
            return true;
    }
    return false;
}

QList<KorvoUser *> KorvoMessage::findSuspectUsers(KorvoDBObject *convo)
{
    QList<KorvoUser *> suspects;
    auto *conversation = qobject_cast<KorvoConvo *>(convo);
    if (!conversation)
        return suspects;
    for (KorvoUser *member : conversation->memberList()) {
        if (member && isSuspectUserId(member->userId()))
            suspects << member;
    }
    return suspects;
}

// ---- reaction model ----

void KorvoMessage::rebuildReactionList()
{
    releaseReactionList();
    if (const KorvoMessageServices *s = services())
        reactionList = s->createReactionList(messageBody.get());
}

void KorvoMessage::resetReactionList()
{
    releaseReactionList();
    if (const KorvoMessageServices *s = services())
        reactionList = s->createReactionList(nullptr);
}

void KorvoMessage::releaseReactionList()
{
    // The model may be in use by the user interface's thread until it
    // handles the deletion.
    if (reactionList)
        reactionList->deleteLater();
    reactionList = nullptr;
}

// ---- diagnostics ----

void KorvoMessage::dumpInfo() const
{
    const bool redact = KorvoLog::redactUserData();
    const auto groupId = [redact](const QString &id) { return redact ? id.left(15) : id; };
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    auto *conversation = qobject_cast<KorvoConvo *>(convo);
    const auto line = [](const QString &text) { qDebug().noquote() << text; };
    line(QStringLiteral("Convo ID        : ") + QString::number(convo ? convo->id : -1) + QStringLiteral(" (")
         + groupId(conversation ? conversation->vGroupID : (convo ? vGroupID : QString())) + QStringLiteral(")"));
    line(QStringLiteral("Vgroup ID       : ") + groupId(vGroupID));
    line(QStringLiteral("MsgType         : ") + QString::number(type));
    line(QStringLiteral("Transfer State  : ") + QString::number(state));
    line(QStringLiteral("Retry Count     : ") + QString::number(retryCount));
    line(QStringLiteral("Message ID      : ") + msgID);
    line(QStringLiteral("Expiration      : ") + QString::number(ttl));
    line(QStringLiteral("Bor             : ") + QString::number(bor));
    line(QStringLiteral("Destruct Time   : ") + QString::number(destructTime));
    line(QStringLiteral("Msg Time        : ") + QString::number(timestamp) + QLatin1Char('.') + QString::number(usec));
    line(QStringLiteral("Read Time       : ") + QString::number(readTimestamp));
    line(QStringLiteral("Read Flag       : ") + flag(isRead));
    line(QStringLiteral("Starred Flag    : ") + flag(isMsgStarred));
    line(QStringLiteral("Hidden Flag     : ") + flag(isHidden));
    line(QStringLiteral("Skip Cleanup    : ") + flag(skipCleanup));
    line(QStringLiteral("Server Seq#     : ") + QString::number(serverMSN));
    line(QStringLiteral("Client Seq#     : ") + QString::number(clientMSN));
    // Message texts never reach the log.
    line(QStringLiteral("Message Text    : ") + (bodyText.isEmpty() ? QString() : QStringLiteral("<redacted>")));
    if (msgClass == 4)
        line(QStringLiteral("File Name       : ") + KorvoLog::userData(msgFileName));
}

} // namespace KorvoCore
