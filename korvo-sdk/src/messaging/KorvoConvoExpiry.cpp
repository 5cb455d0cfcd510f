// Message expiry of the conversation caches and the database sweep.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCleanup.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoDispatch.h"
#include "messaging/KorvoMessage.h"

#include <QDebug>
#include <QMutexLocker>

namespace KorvoCore {

namespace {

std::atomic<qint64> g_lastDbExpirySweep{-1};

bool inCompletedState(const KorvoMessage *message)
{
    return message->state == KorvoMessage::Downloaded || message->state == KorvoMessage::Sent;
}

// A sent message is due once its destruction started or its time passed.
bool sentMessageExpired(const KorvoMessage *message, qint64 now)
{
    if (message->destructTime == KorvoMessage::kDestructPending)
        return true;
    return message->destructTime > 0 && now >= 0 && message->destructTime <= now;
}

} // namespace

void KorvoConvo::resetDbExpirySweep()
{
    g_lastDbExpirySweep = -1;
}

void KorvoConvo::processCacheExpirations(const KorvoUserSession *session, qint64 now, qint64 dbInterval)
{
    Q_UNUSED(session);
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    int expired = 0;
    int deletedRows = 0;
    bool sweepNeeded = false;
    KorvoConvoList *list = convoList();
    for (const QString &key : list->keys()) {
        QPointer<KorvoConvo> convo = qobject_cast<KorvoConvo *>(list->findItem(key));
        if (!convo)
            continue;
        if (!convo->allOlderMessagesCached())
            sweepNeeded = true;
        if (now >= convo->nextCacheExpiration.load())
            expired += convo->processExpirations();
    }
    if (sweepNeeded) {
        const qint64 last = g_lastDbExpirySweep.load();
        if (last == -1) {
            g_lastDbExpirySweep = now;
        } else if (now - last >= dbInterval) {
            deletedRows = std::max(0, KorvoDBCleanup::queryDeleteExpiredMessages(now));
            g_lastDbExpirySweep = now;
        }
    }
    if (expired > 0 || deletedRows > 0)
        qInfo().noquote().nospace() << "CACHE MAINTENANCE (cache expirations): " << expired
                                    << " messages expired (cached), " << deletedRows
                                    << " messages expired (non-cached).";
}

void KorvoConvo::evictMessage(KorvoMessage *message)
{
    if (message->removalReason.isEmpty())
        message->removalReason = QStringLiteral("other");
    messageList.removeItem(message->msgId());
    message->convo = nullptr;
    scheduleReap(message);
}

// Takes an expired message out of the cache and its row out of the database.
void KorvoConvo::expireMessage(KorvoMessage *message, bool announce)
{
    if (announce)
        KorvoDispatch::dispatchMessageExpired(message->msgId());
    if (message->isInbox() && !message->isRead) {
        if (announce) {
            if (lowerUnread()) {
                dirty = true;
                save();
                emitChange();
            }
        } else {
            decrementUnread();
        }
    }
    if (message->removalReason.isEmpty())
        message->removalReason = QStringLiteral("expired");
    // A message expiring on load is not cached: leave another object under
    // its key alone.
    if (messageList.findItem(message->msgId()) == message)
        messageList.removeItem(message->msgId());
    message->removeMessage(true);
    scheduleReap(message);
}

int KorvoConvo::processExpirations()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const qint64 now = environment().applicationSeconds();
    qint32 next = noExpiration;
    int count = 0;
    const auto contribute = [&next](const KorvoMessage *message) {
        const qint32 cleanup = message->getCleanupTime();
        if (cleanup > 0 && cleanup < next)
            next = cleanup;
    };
    for (const QString &key : messageList.keys()) {
        QPointer<KorvoMessage> message = qobject_cast<KorvoMessage *>(messageList.findItem(key));
        if (!message || message->deleted)
            continue;
        if (message->skipCleanup || !inCompletedState(message)) {
            contribute(message);
            continue;
        }
        bool expires = false;
        if (message->isInbox()) {
            switch (message->cleanupState()) {
            case 0:
                evictMessage(message);
                continue;
            case 1:
                if (message->ttl == 0 || message->secondsUntilDestruct(now) > 0)
                    break;
                message->setDestructPending();
                expires = true;
                break;
            case 2:
                expires = true;
                break;
            default:
                break;
            }
        } else {
            expires = sentMessageExpired(message, now);
        }
        if (!expires) {
            contribute(message);
            continue;
        }
        expireMessage(message, true);
        ++count;
    }
    nextCacheExpiration = next;
    return count;
}

bool KorvoConvo::expireOnLoad(KorvoMessage *message)
{
    if (!message || message->skipCleanup || !inCompletedState(message))
        return false;
    const qint64 now = environment().applicationSeconds();
    bool expires = false;
    if (message->isInbox()) {
        const qint32 cleanup = message->cleanupState();
        if (cleanup == 1 && message->ttl != 0 && message->secondsUntilDestruct(now) == 0) {
            message->setDestructPending();
            expires = true;
        } else {
            expires = cleanup == 2;
        }
    } else {
        expires = sentMessageExpired(message, now);
    }
    if (!expires)
        return false;
    expireMessage(message, false);
    return true;
}

void KorvoConvo::decrementUnread()
{
    if (!lowerUnread())
        return;
    dirty = true;
    save();
    emitChange();
}

} // namespace KorvoCore
