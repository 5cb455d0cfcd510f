#pragma once

#include "transport/KorvoBackupQueries.h"
#include "userrequests/KorvoContactHost.h"

#include <QObject>
#include <QString>

#include <memory>

namespace KorvoCore {
class KorvoSession;
class KorvoSwitchboardService;
}

// The runtime's side of the contacts: answers the contact code's host
// queries from the active session (its account and contact manager, the
// logger's folder, the application clock), tells the task thread that a
// contact backup is due while the account needs one, makes each session's
// contact manager and drives it from the housekeeping tick. Installs itself
// for as long as it lives.
class KorvoRuntimeContacts : public KorvoCore::KorvoContactHost, public KorvoCore::KorvoBackupQueries
{
public:
    KorvoRuntimeContacts();
    ~KorvoRuntimeContacts() override;

    // The manager the session owns (through its hooks).
    static std::unique_ptr<QObject> createManager(KorvoCore::KorvoSession *session);
    // The client's housekeeping tick, in application state STARTED.
    static void housekeeping();
    // A contact-backup push of the switchboard: one without data asks the
    // server for the backup, one with data is applied at once (on the
    // switchboard's thread).
    static void follow(KorvoCore::KorvoSwitchboardService *switchboard);
    static void contactRestoreRequested(const QByteArray &blob);
    // The end of sign-in, once the restore by the server's version (-1: the
    // server holds none) is done or was not needed: a server without a copy
    // gets one at the first chance, and a change still waiting for its
    // upload is picked up again.
    static void afterSignInRestore(int serverVersion);
    // The end of the log-on download: a contact backup for the session when
    // its account needs one; true when one was submitted.
    static bool backupAfterSync();

    // The signed-in session's answers for the users (through the user
    // session): the list changed, it was backed up, the account's version.
    static void markBackupNeeded();
    static void clearBackupNeeded();
    static int backupVersion();

    // A contact's own marks, set by the account holder. False when the user
    // is not a known contact of the signed-in account.
    struct Marks
    {
        bool starred = false;
        QString customName;
    };
    static bool setStarred(const QString &userId, bool starred);
    static bool setCustomName(const QString &userId, const QString &name);
    static bool marks(const QString &userId, Marks *out);

    KorvoCore::KorvoAccount *account() const override;
    KorvoCore::KorvoSession *currentSession() const override;
    KorvoCore::KorvoContactMan *contactManager() const override;
    QString logsDirectory() const override;
    bool debugContactBackup() const override;
    qint64 applicationSeconds() const override;

    bool contactBackupEnabled() const override;
};
