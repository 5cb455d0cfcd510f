#pragma once

#include "messaging/KorvoMessage.h"

class ConvoBackup_Message;

namespace KorvoCore {

// A message the account's user sent, from this device or another, stored
// with class 2.
class KorvoOutbox : public KorvoMessage
{
    Q_OBJECT

public:
    using KorvoMessage::KorvoMessage;
    // From a row whose class is 2.
    KorvoOutbox(const KorvoMessageSession *session, const QSqlQuery &query,
                const MessageTranslationColumnIndexes &columns, KorvoDBObject *convo);
    // From a conversation backup record; an identifier of 64 characters is
    // a temporary id.
    KorvoOutbox(const KorvoMessageSession *session, const ConvoBackup_Message &record, const QByteArray &bodyKey,
                const QString &senderUserID, const QString &senderAppID, const QString &vGroupID);
    ~KorvoOutbox() override;

    qint32 getCleanupTime() const override { return destructTime; }
    void setCleanupTime(qint32 t) override;
    // The temporary id until the server's id is known.
    QString msgId() const override;
    QString dateText() const override;

    // The server's result of the last failed send (0: none) and its text.
    qint32 sendErrorCode = 0;
    QString sendErrorText;
};

} // namespace KorvoCore
