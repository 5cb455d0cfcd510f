#pragma once

#include <QString>

namespace KorvoCore {

class KorvoMessage;

// What the routing reads of one committed message, gathered once by the
// inbox model on the commit thread. The routing updates needsRoomRecovery and
// the two deleted flags as it goes.
struct KorvoInboxFacts
{
    KorvoMessage *message = nullptr; // handed to the managers; may be null in tools
    QString vGroupID;
    int msgType = 0;
    int msgClass = 8;   // the class of the type; 8 is recomputed from msgType
    int transport = 1;  // 1 legacy (switchboard), 2 MLS
    bool deleted = false;
    qint32 timestamp = 0;
    bool isFromSelf = false; // sent by the signed-in user from another device
    bool isRecoveryMessage = false;
    bool fromRecoveryResponse = false;
    bool needsRoomRecovery = false;

    bool hasSender = false;
    QString senderUserId;
    QString senderServerIdHash;
    QString senderAppIdHash; // the sending app's, else the message's own app id
    bool senderSigningKeyEmpty = false;

    // The outbox copy that comes with a message sent from another device.
    bool hasSelfOutbox = false;
    bool selfOutboxDeleted = false;
    int selfOutboxType = 0;
    qint32 selfOutboxTimestamp = 0;
    qint32 selfOutboxTtl = 0;
    QString selfOutboxTargetUserId; // the other party of a one-to-one copy
};

} // namespace KorvoCore
