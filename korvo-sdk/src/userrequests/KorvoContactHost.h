#pragma once

#include <QString>
#include <QtGlobal>

namespace KorvoCore {

class KorvoAccount;
class KorvoContactMan;
class KorvoSession;

// What the contact backup, its requests and the contact manager need of the
// runtime and of the services above them: the signed-in account, the
// session's contact manager, policy and logging facts, the clock, the
// database service's corruption flag and the backup metric. Installed once
// by the runtime through setInstalled; each query has the fallback written
// beside it, used when none is installed.
class KorvoContactHost
{
public:
    virtual ~KorvoContactHost() = default;

    // The signed-in account record. Fallback: none (nothing stored).
    virtual KorvoAccount *account() const { return nullptr; }
    // The runtime's current session (for the requests the backup starts).
    // Fallback: none.
    virtual KorvoSession *currentSession() const { return nullptr; }
    // The signed-in session's contact manager. Fallback: none.
    virtual KorvoContactMan *contactManager() const { return nullptr; }
    // The directory the contact restore log goes to; empty while logging is
    // off. Fallback: empty (no file).
    virtual QString logsDirectory() const { return {}; }
    // The `debugcontactbackup` command-line switch. Fallback: off.
    virtual bool debugContactBackup() const { return false; }
    // The application clock in Unix seconds. Fallback: -1 (no clock).
    virtual qint64 applicationSeconds() const { return -1; }
    // The database service found the database corrupt. Fallback: not corrupt.
    virtual bool databaseCorrupt() const { return false; }

    // One contact backup metric: result 1 success, 2 creation failed, 3
    // upload failed; the error code is -1 when there is none. Fallback:
    // logged.
    struct BackupMetric
    {
        int result = 0;
        int errorCode = -1;
        qint64 protoSizeBytes = 0;
        int creationDurationMs = 0;
        int uploadDurationMs = 0;
        int contactCount = 0;
    };
    virtual void reportBackupMetric(const BackupMetric &metric);

    static void setInstalled(KorvoContactHost *host);
    // The installed host, or one answering every fallback.
    static KorvoContactHost &current();
};

} // namespace KorvoCore
