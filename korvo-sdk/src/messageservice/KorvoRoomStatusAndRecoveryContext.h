#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

class KorvoConvo;
class KorvoMsgSubscriber;

// A local task run after the session sync at log-in: walks every
// conversation, logs each room or group whose room state is still not
// synced, and asks such rooms for their state again. With a window below 1
// every unsynced room is asked at once, without a line of its own; otherwise
// only rooms whose last request lies within the window and that still need
// the first form of recovery are asked again.
class KorvoRoomStatusAndRecoveryContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    KorvoRoomStatusAndRecoveryContext(KorvoSession *session, int recoveryWindowSecs, qint64 requestId);

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool runLocalTask() override;

    // "* 1d 1h 1m 01s" for 90061 seconds; divisions truncate toward zero.
    static QString formatDuration(qint64 seconds);

    int recoveryWindowSecs = 0;

signals:
    void signalRequestCompleted(KorvoCore::KorvoRoomStatusAndRecoveryContext *context);

private:
    // Logs an unsynced room and, when it is due, asks it again.
    void reviewUnsyncedRoom(KorvoConvo *convo, KorvoMsgSubscriber *manager);
    void finish();
};

} // namespace KorvoCore
