#pragma once

#include "messaging/KorvoControlMessage.h"

namespace KorvoCore {

// Asks the other members of a room for its room state (message type 4006).
class KorvoGroupControlSyncRecoveryReq : public KorvoControlMessage
{
public:
    // For sending; a null refid is left out of the body, an empty one is
    // written.
    KorvoGroupControlSyncRecoveryReq(const KorvoUserSession *session, const QString &refid);
    // Received.
    KorvoGroupControlSyncRecoveryReq(const KorvoUserSession *session,
                                     const MessageBody_Control_StateRecoveryRequest &request);

    bool isValid() const override { return true; }
    QString systemText(const QString &) const override { return QString(); }
    void writeMessageBody(MessageBody *body) override;

    QString refid;
};

} // namespace KorvoCore
