#pragma once

#include "messaging/KorvoControlMessage.h"

namespace KorvoCore {

// Deletes a conversation: sent to every member of a room, to the user's own
// devices for a one-to-one conversation or a group.
class KorvoGroupControlDeleteSecureRoom : public KorvoControlMessage
{
public:
    // For sending: vGroupID from convo, which must not be null.
    KorvoGroupControlDeleteSecureRoom(const KorvoUserSession *session, KorvoConvo *convo);
    // Received: no conversation object.
    KorvoGroupControlDeleteSecureRoom(const KorvoUserSession *session, const QString &vGroupID);

    bool isValid() const override { return true; }
    QString systemText(const QString &sender) const override;
    void writeMessageBody(MessageBody *body) override;

    KorvoConvo *convo = nullptr;
};

} // namespace KorvoCore
