#pragma once

#include "database/KorvoManager.h"
#include "messaging/KorvoUser.h"
#include "userrequests/KorvoContactBackup.h"

#include <QJsonArray>
#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

class QThread;

namespace KorvoCore {

class KorvoRequestContext;
class KorvoSession;

// The per-session keeper of the contact list's server copy: remembers that
// the list changed since the last backup, starts backups from the
// housekeeping tick and restores when sign-in or the switchboard asks, and
// relays the restore's requests for profiles and statuses. It holds no
// contacts; the users live in the user store. Lives on its own thread
// ("KorvoContactMan"); its entry points are called from several threads.
class KorvoContactMan : public QObject, public KorvoManager
{
    Q_OBJECT

public:
    static constexpr const char *serviceName = "ContactManagerService";

    explicit KorvoContactMan(KorvoSession *session);
    ~KorvoContactMan() override;

    KorvoSession *session() const { return m_session; }
    bool backupPending() const { return m_backupPending.load(); }
    QThread *thread() const { return m_thread.get(); }

    void markBackupNeeded();
    void clearBackupNeeded();
    void housekeeping();
    // A restore when the server's version (-1: unknown) is newer than the
    // account's; true when one was started.
    bool restoreContacts(int version);
    void requestContactRestore();

    static QList<KorvoUser *> parseValidationReply(const QJsonArray &reply);
    static QList<KorvoUser *> listContacts();
    static int countNonNetworkContacts();
    QByteArray buildBackupBlob(qint64 version) const;
    // Null for an empty or short body (a short body's API code, -2 when it
    // is not a number, goes to status) and for a body that does not open or
    // parse (status 9).
    static std::unique_ptr<DecodedContactBackup> decodeBackup(const KorvoUserSession *session,
                                                              const QByteArray &body, int *status);

signals:
    void signalContactBackupComplete();
    void signalContactRestoreComplete();
    void signalGetProfile(QList<KorvoCore::KorvoUser *> users, bool needsBackup = false);
    void signalGetUserStatus(QList<KorvoCore::KorvoUser *> users);
    void signalEmptyContactBackupRestored();

public slots:
    void slotContactBackupComplete(KorvoCore::KorvoRequestContext *context);
    void slotContactRestoreComplete(KorvoCore::KorvoRequestContext *context);

private:
    void startRestore();

    KorvoSession *m_session = nullptr;
    std::atomic<bool> m_backupPending{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace KorvoCore
