#pragma once

#include "messaging/KorvoMessage.h"

class ConvoBackup_Message;

namespace KorvoCore {

class KorvoOutbox;

// A received message, stored with class 1.
class KorvoInbox : public KorvoMessage
{
    Q_OBJECT

public:
    using KorvoMessage::KorvoMessage;
    // From a row whose class is 1; checks the conversation and resolves the sender.
    KorvoInbox(const KorvoMessageSession *session, const QSqlQuery &query,
               const MessageTranslationColumnIndexes &columns, KorvoDBObject *convo);
    // From a conversation backup record; lastReadMicros is the
    // conversation's last-read time: newer messages come back unread.
    KorvoInbox(const KorvoMessageSession *session, const ConvoBackup_Message &record, const QByteArray &bodyKey,
               const QString &senderUserID, const QString &senderAppID, const QString &vGroupID,
               qint64 lastReadMicros);
    ~KorvoInbox() override;

    qint32 getCleanupTime() const override;
    void setCleanupTime(qint32 t) override;
    bool isInbox() const override { return true; }
    QString dateText() const override;
    QString dateTimeText() const override;

    // The copy a message sent by the account's own user from another device
    // gets in the outbox; the inbox owns it until it is released.
    KorvoOutbox *makeSyncedOutbox();
    void releaseSyncedOutbox();

    // Filled by the unlock of a received packet.
    QPointer<KorvoOutbox> syncedOutbox;
    QList<QPointer<KorvoDBObject>> targetUserList;
    QByteArray packet;
    quint8 requestSenderProfile = 0;

private:
    // The sender's user id for display; empty while no sender is resolved.
    QString senderUserText() const;
};

} // namespace KorvoCore
