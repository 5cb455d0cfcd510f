#pragma once

#include "messaging/KorvoControlMessage.h"

class ConvoPrivateProperties;

namespace KorvoCore {

// The pinned flag of a conversation, sent to the user's own devices.
class KorvoGroupControlModifyPrivateProperty : public KorvoControlMessage
{
public:
    // For sending: nothing set, empty vGroupID.
    explicit KorvoGroupControlModifyPrivateProperty(const KorvoUserSession *session);
    // Received: pinned when present, but hasPinned stays false, so a received
    // object is never valid; appliers read the body's presence marks.
    KorvoGroupControlModifyPrivateProperty(const KorvoUserSession *session, const ConvoPrivateProperties &received,
                                           const QString &vGroupID);

    void setPinned(bool on)
    {
        pinned = on;
        hasPinned = true;
    }

    bool isValid() const override { return hasPinned; }
    QString systemText(const QString &sender) const override
    {
        Q_UNUSED(sender);
        return {};
    }
    // Without a value nothing selects an action.
    void writeMessageBody(MessageBody *body) override;

    bool hasPinned = false;
    bool pinned = false;
};

} // namespace KorvoCore
