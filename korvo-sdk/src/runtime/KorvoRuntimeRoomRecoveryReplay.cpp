#include "runtime/KorvoRuntimeRoomRecoveryReplay.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "database/KorvoDBMessageQueries.h"
#include "messageservice/KorvoMessageService.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/SyncMsgEvent.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

#include <QDebug>

namespace KorvoCore {

namespace {

// Read by the routing, which then accepts a member or settings change that a
// moderator did not send.
const char *const kFromRecoveryResponseProperty = "korvoFromRecoveryResponse";

} // namespace

KorvoRuntimeRoomRecoveryReplay::KorvoRuntimeRoomRecoveryReplay(KorvoMessageService *service)
    : m_service(service)
{
}

KorvoInbox *KorvoRuntimeRoomRecoveryReplay::recoverMessage(const SyncMsgEvent &record, const QString &vGroupID,
                                                           KorvoConvo *)
{
    const std::shared_ptr<const CryptoInterfaceContext> crypto = KorvoSessionState::activeCryptoContext();
    if (!crypto) {
        qWarning().noquote() << "ROOM STATE (createMessageFromInfo): Aborting, crypto context torn down (session "
                                "closing).";
        return nullptr;
    }
    auto *message = new KorvoInbox(KorvoMessage::Undownloaded, false, record.msgID, vGroupID, record.msgType, 0,
                                   record.msgTimestamp, 0, ctxLocalHmacHex(crypto.get(), record.senderAppID),
                                   ctxLocalHmacHex(crypto.get(), record.senderUserID), 0, nullptr,
                                   KorvoConvo::messageSession());
    message->bodyKey = record.msgKey;
    message->dirty = true;
    // A message already stored under this id is updated, not added again.
    const int row = KorvoDBMessageQueries::messageRowID(record.msgID, false);
    if (row > 0)
        message->id = row;
    message->setProperty(kFromRecoveryResponseProperty, true);
    message->save();
    return message;
}

void KorvoRuntimeRoomRecoveryReplay::downloadRecovered(KorvoConvo *, const QList<KorvoInbox *> &messages,
                                                       int reason)
{
    if (m_service) {
        m_service->messageDownload(KorvoSessionState::activeSession(), messages, reason);
        return;
    }
    qWarning().noquote() << "ROOM STATE: Recovery response not downloaded, no message service.";
    for (KorvoInbox *message : messages)
        delete message;
}

} // namespace KorvoCore
