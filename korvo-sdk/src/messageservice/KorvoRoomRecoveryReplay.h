#pragma once

#include <QList>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoInbox;
struct SyncMsgEvent;

// What the replay of a received room recovery response needs of the layers
// that make, store and fetch messages. Handed to the room manager (or its
// stand-in) through KorvoMsgSubscriber::setRecoveryReplay; with none, a valid
// response is checked and logged but nothing is fetched.
class KorvoRoomRecoveryReplay
{
public:
    virtual ~KorvoRoomRecoveryReplay() = default;

    // The inbox message that stands for one record of the room vGroupID:
    // keyed with the record's key, marked as replayed from a recovery
    // response and saved, over the stored row of a message with the same id
    // when there is one. Null when none can be made (the session is closing).
    virtual KorvoInbox *recoverMessage(const SyncMsgEvent &record, const QString &vGroupID, KorvoConvo *convo) = 0;
    // Fetches the messages again from the server, in this order, under the
    // given download reason.
    virtual void downloadRecovered(KorvoConvo *convo, const QList<KorvoInbox *> &messages, int reason) = 0;
};

} // namespace KorvoCore
