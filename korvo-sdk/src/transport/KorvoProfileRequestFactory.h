#pragma once

#include <QtGlobal>

namespace KorvoCore {

class KorvoProfileJobContext;
class KorvoProfileSubject;
class KorvoRequestContext;

// Makes the per-user profile request of a profile job. The user model
// above the transport installs the real one; until then each user gets a
// stand-in request that ends at once without touching the network.
class KorvoProfileRequestFactory
{
public:
    virtual ~KorvoProfileRequestFactory() = default;
    // A new request for `user` (the caller takes it over), or null when none
    // can be made. It must end through `job->requestEnded` exactly once.
    virtual KorvoRequestContext *makeProfileRequest(KorvoProfileSubject *user, qint64 requestId,
                                                    KorvoProfileJobContext *job) = 0;

    static void setInstalled(KorvoProfileRequestFactory *factory);
    // Never null: the stand-in when nothing is installed.
    static KorvoProfileRequestFactory *installed();
};

} // namespace KorvoCore
