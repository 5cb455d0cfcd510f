#pragma once

namespace KorvoCore {

class KorvoRequestContext;

// What the task thread asks before it sends a conversation or contact
// backup: whether backups of that kind are on for the signed-in account,
// and the user-validation request that must succeed before a conversation
// backup goes out. The runtime installs the real answers (the conversation
// records, the account and the user-validation request live above the
// transport); with none installed both backups are off. Asked on the task
// thread.
class KorvoBackupQueries
{
public:
    virtual ~KorvoBackupQueries() = default;

    virtual bool convoBackupEnabled() const { return false; }
    virtual bool contactBackupEnabled() const { return false; }
    // A new user-validation request, with the backup's session, for the
    // users the pending conversation backup names; null when it names none.
    // The caller owns it. It ends with its own signalRequestCompleted.
    virtual KorvoRequestContext *makeConvoBackupValidation(KorvoRequestContext *backup)
    {
        (void)backup;
        return nullptr;
    }

    static void setInstalled(KorvoBackupQueries *queries);
    // Never null: the fallback answers when nothing is installed.
    static KorvoBackupQueries *installed();
};

} // namespace KorvoCore
