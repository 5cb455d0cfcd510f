#pragma once

#include "messageservice/KorvoSendCompletions.h"

namespace KorvoCore {

class KorvoEditMgr;
class KorvoMessageCommitThread;
class KorvoMessageService;
class KorvoOneToOneMgr;

// The runtime's receivers of confirmed sends, called on the commit worker's
// thread. Text completions go to the edit manager, resubmissions to the
// message service, and confirmed sequence numbers to the commit worker, which
// alone moves the account's last sequence number. Kinds whose manager this
// client does not make yet are logged and left alone.
class KorvoRuntimeSendCompletions : public KorvoSendCompletions
{
public:
    // Any may be null; the matching completions then do nothing.
    KorvoRuntimeSendCompletions(KorvoMessageService *service, KorvoEditMgr *editMgr);

    void complete(Done kind, KorvoSendContext *context) override;
    void completeOutbox(OutboxDone kind, KorvoOutbox *outbox) override;
    EditInfo editInfo(KorvoOutbox *outbox) const override;
    void processSentControlMessage(KorvoOutbox *outbox, bool roomOrGroup) override;
    void convoActivity(KorvoSession *session, const QString &vGroupID, bool removed) override;
    KorvoSendContext *takePendingRequest(KorvoConvo *convo) override;
    void submitSendContext(KorvoSendContext *context) override;
    void confirmedServerMsn(qint64 msn) override;
    void deleteConvoLocally(KorvoConvo *convo) override;

    // Confirmed control messages of direct messages go to it (null: logged).
    void setOneToOneMgr(KorvoOneToOneMgr *manager) { m_oneToOneMgr = manager; }

private:
    KorvoMessageService *m_service = nullptr;
    KorvoEditMgr *m_editMgr = nullptr;
    KorvoOneToOneMgr *m_oneToOneMgr = nullptr;
};

} // namespace KorvoCore
