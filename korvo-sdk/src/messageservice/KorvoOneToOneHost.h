#pragma once

namespace KorvoCore {

class KorvoMessageResendMgr;
class KorvoRequestContext;

// What the one-to-one manager asks of the runtime: the environment's MLS
// switches, the hand-over of its user validation to the task service, and
// the resend manager whose schedule a deleted conversation leaves. The
// runtime hands it in when it creates the manager; none: MLS counts as off,
// no validation can be submitted (creation fails with 2009) and no resends
// are dropped.
class KorvoOneToOneHost
{
public:
    virtual ~KorvoOneToOneHost() = default;

    virtual bool mlsServiceEnabled() const = 0;
    virtual bool mlsProtocolEnabled() const = 0;
    // Takes the request over: submitted without auto-deletion and without
    // retries; it comes back through its completion signal. False when it
    // was not taken (the caller still owns it).
    virtual bool submitRequest(KorvoRequestContext *context) = 0;
    // Null when the message service runs none.
    virtual KorvoMessageResendMgr *resendManager() const = 0;
};

} // namespace KorvoCore
