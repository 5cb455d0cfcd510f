#pragma once

#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// Posts an empty form to a full URL and tells whether the answer was 200.
class KorvoNetworkPostContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int analyticsType = 82;

    KorvoNetworkPostContext(const QString &targetUrl, qint64 requestId);

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    QString targetUrl;

signals:
    void signalRequestCompleted(KorvoCore::KorvoNetworkPostContext *context);
};

} // namespace KorvoCore
