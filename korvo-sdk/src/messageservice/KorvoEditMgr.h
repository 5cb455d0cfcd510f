#pragma once

#include "messageservice/KorvoMsgSubscriber.h"

namespace KorvoCore {

// The manager on which the facade and the commit thread call the start and
// completion slots of most outgoing kinds (text among them). It claims edits
// and reactions of received messages; what it does with them comes later.
class KorvoEditMgr : public KorvoMsgSubscriber
{
    Q_OBJECT

public:
    // editsDisabled: the runtime's initialisation flag that leaves out edits
    // and reactions; the manager then claims nothing.
    KorvoEditMgr(KorvoSubscriberSendPath *sendPath, KorvoConvoBackupScheduler *backups, bool editsDisabled = false);
    ~KorvoEditMgr() override;

    bool acceptsMessage(int convoType, int msgType, bool isFromSelf) override;
    bool processInbox(KorvoMessage *msg) override;

private:
    bool m_editsDisabled = false;
};

} // namespace KorvoCore
