#pragma once

namespace KorvoCore {

class KorvoUserSession;

// Queues an upload of the conversation backup for a session: sets the
// process-wide backup-pending flag and submits the backup request with three
// retries. Answered by the runtime, which owns the request queue.
class KorvoConvoBackupScheduler
{
public:
    virtual ~KorvoConvoBackupScheduler() = default;

    virtual void scheduleConvoBackup(const KorvoUserSession *session) = 0;
};

} // namespace KorvoCore
