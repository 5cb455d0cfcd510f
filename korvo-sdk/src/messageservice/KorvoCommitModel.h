#pragma once

#include "messaging/KorvoDecodeResult.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QtGlobal>

#include <functional>

namespace KorvoCore {

class KorvoConvo;
class KorvoConvoBackupScheduler;
class KorvoDeferredSaves;
class KorvoInbox;
class KorvoMessage;
class KorvoMessageSession;
class KorvoMsgSubscriberMgr;
class KorvoUser;

// What the commit worker asks of the message model, the subscribers and the
// key pool. The default answers go to the real records: the record's own
// decode, its bulk writes, the account's last server sequence number and the
// key-pair factory; subscribers are not offered anything and no policy drops
// a blocked sender. Committed messages reach the message subscribers only
// through the registry handed to setSubscribers (the runtime hands in the
// process-wide one); tests hand in recording models.
class KorvoCommitModel
{
public:
    virtual ~KorvoCommitModel() = default;

    // The registry whose routing processInbox runs; null: none (the default).
    // Set before the commit worker logs in.
    void setSubscribers(KorvoMsgSubscriberMgr *registry) { m_subscribers = registry; }
    // Where conversation backups are queued; null: the need is only logged.
    void setBackups(KorvoConvoBackupScheduler *backups) { m_backups = backups; }
    // Asks for a forced key refresh of these users' status; none: logged.
    void setUserRefresh(std::function<void(const QList<KorvoUser *> &)> refresh) { m_userRefresh = std::move(refresh); }
    // Tells the user's other devices this device's newer read position of
    // the conversation; none: nothing is sent.
    void setReadCorrection(std::function<void(KorvoConvo &)> report) { m_readCorrection = std::move(report); }
    // Where the routing's record saves are gathered during the log-on
    // backlog; null: every message saves its records at once.
    void setDeferredSaves(KorvoDeferredSaves *saves) { m_deferredSaves = saves; }

    // Decodes the received payload into the record.
    virtual KorvoDecodeResult decode(KorvoInbox &message);
    // Reports a failed decode or sender check in the log.
    virtual void logSenderValidation(const KorvoInbox &message, const KorvoDecodeResult &result);
    // A text of a blocked sender in a one-to-one conversation that the
    // network policy tells to drop.
    virtual bool blockedSenderDropped(const KorvoInbox &message) const;
    // The record's destruct time has come.
    virtual bool expired(const KorvoInbox &message) const;
    // Offers a committed message to the message subscribers: validation,
    // routing into its conversation and the managers that claim it.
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
    // conversation is not known here. A report older than this device's own
    // position is answered with a correction.
    virtual bool applyReadPosition(const QString &vGroupID, quint64 readTime, quint64 readTimestampUs);

    // Work after the log-on backlog was stored: the conversations' deferred
    // list updates, the backup when one is due, the session's key-pair
    // maintenance and the purge of old migration routes.
    virtual void flushAllListUpdates();
    virtual bool convoBackupNeeded() const;
    virtual void scheduleConvoBackup(const KorvoMessageSession *session);
    virtual void keyPairMaintenance(const KorvoMessageSession *session);
    virtual void purgeMigrationRoutes();

    // A validated sender whose signing key was missing from a room member
    // entry: every room listing the sender with another key records the
    // sender's current key; the members to refresh are returned.
    virtual QList<KorvoUser *> updateRoomValidity(KorvoUser &sender);
    virtual void refreshUsers(const QList<KorvoUser *> &users);

    // The routing's record saves wait for the block saves (on) or are written
    // and made at once again (off); saveDeferredRecords writes the waiting ones.
    virtual void deferRecordSaves(bool deferred);
    virtual void saveDeferredRecords();

    // Marks the start of a log-on download sync (its first message).
    void markSyncStart() { m_syncTimer.start(); }
    // Milliseconds since the download sync started; 0 when not measured.
    virtual qint64 syncElapsedMs();

private:
    QElapsedTimer m_syncTimer;
    KorvoMsgSubscriberMgr *m_subscribers = nullptr;
    KorvoConvoBackupScheduler *m_backups = nullptr;
    KorvoDeferredSaves *m_deferredSaves = nullptr;
    std::function<void(const QList<KorvoUser *> &)> m_userRefresh;
    std::function<void(KorvoConvo &)> m_readCorrection;
};

} // namespace KorvoCore
