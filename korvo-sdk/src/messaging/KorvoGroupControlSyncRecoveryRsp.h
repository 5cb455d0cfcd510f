#pragma once

#include "messaging/KorvoControlMessage.h"
#include "messaging/SyncMsgEvent.h"

#include <QList>

namespace KorvoCore {

// Answers a recovery request with the room-state events the responder holds
// (message type 4007), in the order it holds them.
class KorvoGroupControlSyncRecoveryRsp : public KorvoControlMessage
{
public:
    // For sending: copies the records, logging each at debug level.
    KorvoGroupControlSyncRecoveryRsp(const KorvoUserSession *session, const QList<SyncMsgEvent> &records);
    // Received: one record per entry, in order.
    KorvoGroupControlSyncRecoveryRsp(const KorvoUserSession *session,
                                     const MessageBody_Control_StateRecoveryResponse &response);

    bool isValid() const override { return true; }
    QString systemText(const QString &) const override { return QString(); }
    void writeMessageBody(MessageBody *body) override;

    QList<SyncMsgEvent> responses;
};

} // namespace KorvoCore
