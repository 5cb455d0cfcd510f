#pragma once

#include "messaging/KorvoConvo.h"

#include <QString>

#include <optional>

namespace KorvoCore {

class KorvoMessage;

// The call-control record of a call message as the call engine parses it.
// call.startMsgId empty: the message itself starts the call.
struct KorvoCallControlRecord
{
    int recordType = -1; // 0: call start
    QString inviteMsgId;
    KorvoCallRecord call;
};

// What the conversation's message operations need of the layers above the
// model: the call-control parser, link previews, the room-sync check, the
// message service's counters and the runtime's hand-over of read marks to
// the database thread. The runtime answers it; every answer has the
// fallback written beside it.
class KorvoConvoMessageHooks
{
public:
    virtual ~KorvoConvoMessageHooks() = default;

    // The call-control record of a call message's body. Fallback: none.
    virtual std::optional<KorvoCallControlRecord> callControlRecord(const KorvoMessage &message) const
    {
        (void)message;
        return std::nullopt;
    }
    // Fetches the link images of a text message. Fallback: nothing.
    virtual void downloadLinkImages(KorvoMessage *message) const { (void)message; }
    // A room-sync control message recorded by the room state (it then keeps
    // its row past expiry). Fallback: false.
    virtual bool isSyncControlMessage(KorvoConvo *convo, KorvoMessage *message) const
    {
        (void)convo;
        (void)message;
        return false;
    }
    // The message service's statistics. Fallback: nothing.
    virtual void countReceivedMessage() const {}
    virtual void countReadSyncMark(bool local) const { (void)local; }
    // Hands the conversation's read-sync to the database thread (queued).
    // Fallback: nothing.
    virtual void markMessagesRead(KorvoConvo *convo, bool isLocal) const
    {
        (void)convo;
        (void)isLocal;
    }
    // The application's environment number (0 alpha, 1 beta, 2 production).
    // Fallback: 2.
    virtual int environmentNumber() const { return 2; }
};

} // namespace KorvoCore
