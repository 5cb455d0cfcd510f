#pragma once

#include "messaging/KorvoMessageSession.h"
#include "runtime/KorvoRuntimeUserSession.h"

#include <QList>

#include <memory>
#include <mutex>

// The signed-in session as messages, their errors and mentions see it: the
// session's crypto context, its account and its users. One object for the
// whole process: every message keeps the pointer it was built with, and the
// commit and download workers may still hold it while a session ends, so it
// is never deleted; a session's start opens it and its end closes it.
//
// While closed (before the first sign-in, and from the start of a close on)
// it answers no crypto context, no account and no users, which are the
// messages' documented fallbacks.
class KorvoRuntimeMessageSession : public KorvoCore::KorvoMessageSession
{
public:
    static KorvoRuntimeMessageSession &instance();

    // Opens it over the active session (keeping a share of its crypto
    // context) and installs it as the conversations' message session, with
    // its user session for the user requests when none is installed. Call
    // before the account's messages load or the switchboard logs on, so the
    // first backlog decodes. False with nothing installed when no session is
    // active.
    bool open();
    // The session is ending: the conversations lose it and its queries answer
    // the fallbacks. The shared crypto context stays alive for a worker that
    // took it a moment ago.
    void close();
    // The session's services have all stopped: the shared crypto context is
    // let go (no worker can hold it any more).
    void release();

    bool isOpen() const;

    const CryptoInterfaceContext *cryptoContext() const override;
    KorvoCore::KorvoAccount *account() const override;
    KorvoDBObject *userForAlias(const QString &alias) const override;
    KorvoDBObject *selfUser() const override;
    const KorvoCore::KorvoUserSession *userSession() const override;
    KorvoCore::KorvoSessionAccount *keyPairAccount() const override;

private:
    KorvoRuntimeMessageSession() = default;

    mutable std::mutex m_lock;
    bool m_open = false;
    std::shared_ptr<const CryptoInterfaceContext> m_context;
    KorvoRuntimeUserSession m_users;
    // Contexts of earlier opens not yet released (a relogin opens again
    // without a close); a worker may still use them.
    QList<std::shared_ptr<const CryptoInterfaceContext>> m_retired;
};
