#pragma once

class MessageBody;

namespace KorvoCore {

class KorvoConvo;

// Where the subscribers' control messages leave the process: the message
// service's send path creates the send context for the conversation's session
// with the given type and body and submits it. The context is released when
// its send ends, locally or with the server's confirmation, unless it carries
// its keep mark: nobody else waits for a control message's completion.
// Answered by the pipeline's send path; the runtime hands it in.
class KorvoSubscriberSendPath
{
public:
    virtual ~KorvoSubscriberSendPath() = default;

    // extra, when not null, travels with the context as its untyped
    // parameter 30.
    virtual void sendControl(KorvoConvo *convo, int msgType, const MessageBody &body, void *extra) = 0;
};

} // namespace KorvoCore
