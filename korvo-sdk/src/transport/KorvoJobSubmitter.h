#pragma once

namespace KorvoCore {

class KorvoJobContext;

// Where jobs are handed to the task thread: the task service. Installed
// process-wide by the service; with none installed a job cannot be queued.
class KorvoJobSubmitter
{
public:
    virtual ~KorvoJobSubmitter() = default;
    virtual bool submitJob(KorvoJobContext *job, bool autoDelete, int delayMs) = 0;

    static void setInstalled(KorvoJobSubmitter *submitter);
    static KorvoJobSubmitter *installed();
};

} // namespace KorvoCore
