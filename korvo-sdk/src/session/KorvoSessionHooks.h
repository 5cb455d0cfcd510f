#pragma once

#include <QObject>
#include <QtGlobal>

#include <memory>

class ConvoBackup;

namespace KorvoCore {

class KorvoSession;

// What the session needs of the services above its floor: the managers a
// login creates, the logouts of the close, the network policy and the
// conversation backup builder. Handed in once by the runtime through
// KorvoSession::setHooks(); with none handed in, each answer is the fallback
// named beside it, so the session runs on its own in tests.
class KorvoSessionHooks
{
public:
    virtual ~KorvoSessionHooks() = default;

    // The device and contact managers of a session that just logged in; the
    // session owns them. Fallback: none.
    virtual std::unique_ptr<QObject> createDeviceManager(KorvoSession *session);
    virtual std::unique_ptr<QObject> createContactManager(KorvoSession *session);

    // The close, first half: stop resending, log out the switchboard (mode 2),
    // the message service, the task and file transfer services, stop the
    // shredder and drop the pending status requests. Fallback: nothing.
    virtual void logoutFrontServices(KorvoSession *session);
    // The close, second half (after the key pair factory and the contact
    // manager are gone): the database, directory search and metric services.
    // Fallback: nothing.
    virtual void logoutBackServices(KorvoSession *session);
    // After a close: forget the last applied user settings and the consent
    // acknowledgement, so the next login applies both afresh. Fallback: nothing.
    virtual void resetPolicyAfterClose();

    // The network policy's "alwaysReauthenticate". Fallback: false.
    virtual bool alwaysReauthenticate() const;

    // Fills a conversation backup (flags as the backup request passes them;
    // the stamp becomes its version). Fallback: false (no backup).
    virtual bool backupConvos(ConvoBackup *backup, int flagA, int flagB, qint64 stamp);
};

} // namespace KorvoCore
