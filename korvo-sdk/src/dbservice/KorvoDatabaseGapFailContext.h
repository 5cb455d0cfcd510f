#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

class KorvoConvo;
class KorvoMessage;

// Fails the outgoing messages whose send confirmation the switchboard will
// never deliver: every outbox message whose client sequence number lies from
// beginGapMSN to endGapMSN. A room-creation message takes its room with it.
class KorvoDatabaseGapFailContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int type = 44;

    explicit KorvoDatabaseGapFailContext(KorvoSession *session = nullptr);

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    qint64 beginGapMSN = 0;
    qint64 endGapMSN = 0;

signals:
    void signalRequestCompleted(KorvoCore::KorvoDatabaseGapFailContext *context);

private:
    void failRow(const QString &vGroupID, qint64 clientMSN);
    static void failMessage(KorvoConvo *convo, KorvoMessage *message);
};

} // namespace KorvoCore
