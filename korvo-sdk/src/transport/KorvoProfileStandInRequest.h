#pragma once

#include "transport/KorvoProfileRequestFactory.h"
#include "transport/KorvoRequestContext.h"

namespace KorvoCore {

// The profile request used while the user model provides none: a local
// request that ends at once, successfully, for its job.
class KorvoProfileStandInRequest : public KorvoRequestContext
{
    Q_OBJECT

public:
    KorvoProfileStandInRequest(qint64 requestId, KorvoProfileJobContext *job);

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return true; }
    bool runLocalTask() override;
    bool handleNetworkError(bool noRetry) override;

    // The factory that makes these.
    class Factory : public KorvoProfileRequestFactory
    {
    public:
        KorvoRequestContext *makeProfileRequest(KorvoProfileSubject *user, qint64 requestId,
                                                KorvoProfileJobContext *job) override;
    };

signals:
    void signalRequestCompleted(KorvoCore::KorvoProfileStandInRequest *context);

private:
    void end(bool error);
};

} // namespace KorvoCore
