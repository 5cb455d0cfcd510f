#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>

namespace KorvoCore {

class KorvoInbox;

// A stored message the switchboard received, on its way to the commit worker:
// the inbox record and what the link learnt about it on arrival. Shared, so
// that a validation retry and the commit worker may both refer to it and
// neither outlives the other's use. The record has no thread affinity when it
// is handed on; the receiver pulls it to its own thread.
struct KorvoInboxArrival
{
    QSharedPointer<KorvoInbox> record;
    // The sealed message body as the server stored it.
    QByteArray encryptedBody;
    // 0, 1 or 2; stays 0 when the download names none.
    int encryptionType = 0;
    quint64 receiveSeqNum = 0;
    // The sender was created for this message.
    bool createdSender = false;
    // Received while the link was logged on (the MLS handler marks its own).
    bool newlyReceived = false;
    // The commit worker waits for the sender's validation before decoding.
    bool heldForSenderValidation = false;
    // This message caused its sender's validation request.
    bool issuedValidation = false;
};

using KorvoInboxArrivalPtr = QSharedPointer<KorvoInboxArrival>;

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::KorvoInboxArrivalPtr)
