#pragma once

#include "transport/KorvoBackupQueries.h"
#include "userrequests/KorvoContactHost.h"

#include <QObject>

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

    KorvoCore::KorvoAccount *account() const override;
    KorvoCore::KorvoSession *currentSession() const override;
    KorvoCore::KorvoContactMan *contactManager() const override;
    QString logsDirectory() const override;
    bool debugContactBackup() const override;
    qint64 applicationSeconds() const override;

    bool contactBackupEnabled() const override;
};
