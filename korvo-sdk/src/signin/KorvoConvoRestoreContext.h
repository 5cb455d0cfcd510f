#pragma once

#include "transport/KorvoRequestContext.h"

#include <QList>
#include <QPair>

#include <functional>

class ConvoBackup;

namespace KorvoCore {

class KorvoUserSession;

// Downloads the account's conversation backup at sign-in
// ("/getGroupBackup.php", type 11), opens it with the remote storage key,
// first has contacts made for members nobody here knows, then writes the
// conversations. "16" (and "0") mean nothing is stored.
class KorvoConvoRestoreContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    // Members as (name, idhash), in the order first named.
    using Members = QList<QPair<QString, QString>>;

    // Makes contacts for members the client does not know; calls `done` on
    // the context's thread when finished, whatever the outcome. The runtime
    // installs the contact creation; with none the restore goes on at once.
    class ContactCreator
    {
    public:
        virtual ~ContactCreator() = default;
        virtual void createContacts(const Members &members, QObject *context, std::function<void()> done) = 0;
        // Not owned.
        static void setInstalled(ContactCreator *creator);
        static ContactCreator *installed();
    };

    KorvoConvoRestoreContext(KorvoSession *session, const KorvoUserSession *userSession = nullptr);
    ~KorvoConvoRestoreContext() override;

    KorvoHttpRequest *createRequest() override;
    bool processResponse() override;
    bool handleNetworkError(bool noRetry) override;

    // The members the backup names that no cached user answers.
    static Members collectMissingBackupUsers(const ConvoBackup &backup, const QString &typeName);

    Members missingMembers;
    int restoredCount = 0;

signals:
    void signalRequestCompleted(KorvoCore::KorvoConvoRestoreContext *context);

private:
    bool restoreBackup(const ConvoBackup &backup);
    void finish(bool ok);

    const KorvoUserSession *m_userSession = nullptr;
};

} // namespace KorvoCore
