#pragma once

#include "transport/KorvoTaskExecutor.h"

#include <atomic>

namespace KorvoCore {

class KorvoJobContext;
class KorvoTaskService;

// The task service's worker, on its own thread; it learns of requests,
// login and logout only through the service's queued signals. Beyond the
// shared road it runs jobs and the two backup requests, which it holds back
// while the login-time download runs.
class KorvoTaskThread : public KorvoTaskExecutor
{
    Q_OBJECT

public:
    // The parameter under which a backup's validation carries the backup.
    static constexpr int backupParameter = 30;

    KorvoTaskThread(KorvoTaskService *service, int configuredNam);
    ~KorvoTaskThread() override;

    // Set from any thread; read when a backup is taken.
    void setConvoBackupHeld(bool held) { m_convoBackupHeld = held; }
    void setContactBackupHeld(bool held) { m_contactBackupHeld = held; }
    bool convoBackupHeld() const { return m_convoBackupHeld; }
    bool contactBackupHeld() const { return m_contactBackupHeld; }

    static QString backupsOffText(int requestType);
    static QString backupHeldText(int requestType);

signals:
    // Sends a conversation backup's user validation through the road of
    // every request (and so through the request manager's limit).
    void signalConvoBackupValidation(KorvoCore::KorvoRequestContext *validation);

public slots:
    // Runs a job now, or after its delay; the thread runs profile jobs only.
    void slotMakeJob(KorvoCore::KorvoJobContext *job);
    // The validation of a conversation backup ended: the backup goes out
    // when it succeeded, and ends with the validation's error otherwise.
    void slotConvoBackupValidation(KorvoCore::KorvoRequestContext *validation);

protected:
    bool dispatchByType(KorvoRequestContext *context) override;
    void beforeLogin() override;
    void afterLogin() override;
    void afterLogout() override;

private slots:
    void slotConvoBackupValidationDone();

private:
    bool postConvoBackup(KorvoRequestContext *backup);
    bool postContactBackup(KorvoRequestContext *backup);
    // A backup that is not sent: let go when auto-delete, else completed
    // with a failure its creator cannot take for a stored backup.
    void skipBackup(KorvoRequestContext *backup, const QString &why);
    static void completeBackup(KorvoRequestContext *backup, int apiStatus, const QString &why);

    KorvoTaskService *m_service = nullptr;
    std::atomic<bool> m_convoBackupHeld{false};
    std::atomic<bool> m_contactBackupHeld{false};
};

} // namespace KorvoCore
