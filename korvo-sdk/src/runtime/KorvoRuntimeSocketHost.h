#pragma once

#include "transport/KorvoSocketHostQueries.h"

// What socket request contexts ask of the running program: their sessions
// live on the runtime's task thread, and the machine counts as suspended
// between the power announcements the host-sleep object receives.
class KorvoRuntimeSocketHost : public KorvoCore::KorvoSocketHostQueries
{
public:
    QThread *workerThread() const override;
    bool hostSuspended() const override;
};
