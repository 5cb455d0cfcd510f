#pragma once

#include "messageservice/KorvoRoomRecoveryReplay.h"

#include <QPointer>

namespace KorvoCore {

class KorvoMessageService;

// Replays a received room recovery response for the recovery manager: each
// record becomes a stored inbox message that the message service downloads
// again, so the commit path applies it like any received control message.
class KorvoRuntimeRoomRecoveryReplay : public KorvoRoomRecoveryReplay
{
public:
    explicit KorvoRuntimeRoomRecoveryReplay(KorvoMessageService *service);

    // Null while the session closes (no crypto context): the sender hashes
    // of the message are keyed with it.
    KorvoInbox *recoverMessage(const SyncMsgEvent &record, const QString &vGroupID, KorvoConvo *convo) override;
    // Without a message service the messages are let go.
    void downloadRecovered(KorvoConvo *convo, const QList<KorvoInbox *> &messages, int reason) override;

private:
    QPointer<KorvoMessageService> m_service;
};

} // namespace KorvoCore
