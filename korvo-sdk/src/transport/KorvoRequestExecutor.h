#pragma once

namespace KorvoCore {

class KorvoRequestContext;

// What runs request contexts: the task thread and the task master. The
// request manager restarts queued requests through it.
class KorvoRequestExecutor
{
public:
    virtual ~KorvoRequestExecutor() = default;
    virtual bool executeRequest(KorvoRequestContext *context) = 0;
};

} // namespace KorvoCore
