#pragma once

namespace KorvoCore {

class KorvoConvo;
class KorvoMessageSession;
class KorvoSendContext;
class KorvoSession;

// What the subscribers' start steps need of the layer above: the session a
// conversation belongs to, in the two forms the send context and the body
// builders take, and the hand-over of a finished send context to the message
// service. Answered by the runtime (its submitSendContext); the runtime hands
// it in when it creates the managers.
class KorvoSubscriberSendPath
{
public:
    virtual ~KorvoSubscriberSendPath() = default;

    // Null when the conversation's session is gone.
    virtual KorvoSession *sessionFor(const KorvoConvo *convo) const = 0;
    virtual const KorvoMessageSession *messageSessionFor(const KorvoConvo *convo) const = 0;
    // Takes the context over; it comes back through its completion signal.
    virtual void submitSendContext(KorvoSendContext *context, int flag) = 0;
};

} // namespace KorvoCore
