#pragma once

namespace KorvoCore {

class KorvoProfileJobContext;
class KorvoTaskExecutor;

// Runs one batch of a profile job on the task thread: at most the job's
// batch size of profile requests, then the job is queued again, one batch
// delay later, for the rest.
class KorvoProfileJobDispatcher
{
public:
    KorvoProfileJobDispatcher() = delete;

    static void runBatch(KorvoProfileJobContext *job, KorvoTaskExecutor *executor);
};

} // namespace KorvoCore
