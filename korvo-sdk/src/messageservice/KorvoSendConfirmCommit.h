#pragma once

namespace KorvoCore {

class KorvoOutbox;
class KorvoSendCompletions;
class KorvoSendContext;

// Applies the server's confirmation of an outgoing message on the commit
// worker's thread, so that the outbox record and the subscribers that
// started the send see it in order with received messages. The commit worker
// owns one and calls it for each confirmation it takes.
class KorvoSendConfirmCommit
{
public:
    // Not owned (null: confirmations are applied to the records only).
    explicit KorvoSendConfirmCommit(KorvoSendCompletions *completions = nullptr);

    void setCompletions(KorvoSendCompletions *completions) { m_completions = completions; }

    // A confirmation known by its send context (the switchboard road).
    void commitSendConfirmContext(KorvoSendContext *context);
    // A confirmation known by its outbox record (the MLS road).
    void commitSendConfirmOutbox(KorvoOutbox *outbox);

private:
    void completeByType(KorvoSendContext *context);
    void resendDowngraded(KorvoSendContext *context);

    KorvoSendCompletions *m_completions = nullptr;
};

} // namespace KorvoCore
