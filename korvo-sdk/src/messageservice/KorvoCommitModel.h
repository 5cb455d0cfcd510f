#pragma once

#include "messaging/KorvoDecodeResult.h"

#include <QList>
#include <QPointer>
#include <QtGlobal>

namespace KorvoCore {

class KorvoInbox;
class KorvoMessage;
class KorvoMessageSession;

// What the commit worker asks of the message model, the subscribers and the
// key pool. The default answers go to the real records: the record's own
// decode, its bulk writes, the account's last server sequence number and the
// key-pair factory; subscribers are not offered anything and no policy drops
// a blocked sender. The runtime hands in one that also dispatches to the
// message subscribers; tests hand in recording ones.
class KorvoCommitModel
{
public:
    virtual ~KorvoCommitModel() = default;

    // Decodes the received payload into the record.
    virtual KorvoDecodeResult decode(KorvoInbox &message);
    // Reports a failed decode or sender check in the log.
    virtual void logSenderValidation(const KorvoInbox &message, const KorvoDecodeResult &result);
    // A text of a blocked sender in a one-to-one conversation that the
    // network policy tells to drop.
    virtual bool blockedSenderDropped(const KorvoInbox &message) const;
    // The record's destruct time has come.
    virtual bool expired(const KorvoInbox &message) const;
    // Offers a committed message to the message subscribers.
    virtual void processInbox(KorvoInbox &message);
    // Performs the deferred list update of the message's conversation.
    virtual void flushListUpdate(KorvoInbox &message);
    // The record a save must write for this message: the parent of a message
    // that modifies another one, else the message itself; null for none.
    virtual KorvoMessage *saveTarget(KorvoInbox &message);
    // Announces a batched record on its conversation's message list.
    virtual void notifyAdded(KorvoMessage &message);
    // Resolves the sender's application again.
    virtual bool refreshSenderApp(KorvoInbox &message);

    virtual int bulkInsert(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *session);
    virtual int bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *session);
    // The account's last server sequence number; 0 without an account.
    virtual qint64 lastServerMSN(const KorvoMessageSession *session) const;
    // Raises it (never forced); false when refused.
    virtual bool setLastServerMSN(const KorvoMessageSession *session, qint64 msn);

    // Asks the key-pair factory for keys (0: top the pool up).
    virtual void requestKeys(int count, bool maintenance);
    virtual int keyPoolSize() const;

    // Moves the read marker of the report's conversation; false when the
    // conversation is not known here.
    virtual bool applyReadPosition(const QString &vGroupID, quint64 readTime, quint64 readTimestampUs);

    // Milliseconds since the download sync started; 0 when not measured.
    virtual qint64 syncElapsedMs();
};

} // namespace KorvoCore
