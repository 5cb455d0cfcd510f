#pragma once

#include "messaging/KorvoControlMessage.h"

namespace KorvoCore {

// Deletes the user's own copies of one message, or recalls it for every
// member.
class KorvoGroupControlDeleteMessage : public KorvoControlMessage
{
public:
    // For sending: vGroupID from convo, which must not be null.
    KorvoGroupControlDeleteMessage(const KorvoUserSession *session, KorvoConvo *convo, const QString &msgID,
                                   bool isRecallMsg);
    // Received: the chat id is not read and there is no conversation object.
    KorvoGroupControlDeleteMessage(const KorvoUserSession *session, const MessageBody_Control_DeleteMsgRequest &request,
                                   const QString &vGroupID);

    bool isValid() const override { return true; }
    QString systemText(const QString &sender) const override
    {
        Q_UNUSED(sender);
        return {};
    }
    void writeMessageBody(MessageBody *body) override;

    KorvoConvo *convo = nullptr;
    QString msgID;
    bool isRecallMsg = false;
};

} // namespace KorvoCore
