#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// What the existing device's two pushes to a new device share: one encrypted
// post to "/pushNewDevice.php" in the current session, a reply that is the
// API status as decimal text, and up to three retries on network errors.
// Each subclass builds its own payload fields and declares its own
// signalRequestCompleted.
class KorvoDevicePushContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int pushRetries = 3;

    KorvoDevicePushContext(int requestType, KorvoSession *session);
    ~KorvoDevicePushContext() override;

    bool succeeded() const { return apiStatus == ApiSuccess && result == 1; }

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

private:
    // The body could not be made: trying again cannot help.
    bool m_bodyFailed = false;
};

} // namespace KorvoCore
