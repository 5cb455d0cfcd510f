#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <shared_mutex>

class CryptoInterfaceContext;

namespace KorvoCore {

class KorvoSession;

// The process-wide state of the signed-in session: the registry of session
// objects, the active session with its crypto context, session key, refresh
// key and identity texts, and the two flags that tell workers whether the
// session may be used.
//
// Every value is read and written under sessionRegistryLock(). The crypto
// context is handed out as a shared snapshot: a worker that took it keeps a
// valid context until it lets go, even while a close or detach drops the
// active one. Callers must not hold the lock while they use a snapshot.
class KorvoSessionState
{
public:
    KorvoSessionState() = delete;

    // Write-locked to change the registry or the active state; read-locked
    // by every reader (the functions below lock it themselves).
    static std::shared_mutex &sessionRegistryLock();

    // --- Registry (identifier -> session, not owning) ---
    static void registerSession(const QString &identifier, KorvoSession *session);
    static void unregisterSession(const QString &identifier);
    static QList<KorvoSession *> registeredSessions();
    static bool isRegistered(const QString &identifier);

    // --- The active session (reads as null once the object is gone) ---
    static KorvoSession *activeSession();
    static void setActiveSession(KorvoSession *session);

    // --- Its keys ---
    static std::shared_ptr<const CryptoInterfaceContext> activeCryptoContext();
    static bool hasActiveCryptoContext();
    static void setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext> context);
    static QByteArray activeSessionKey();
    static void setActiveSessionKey(const QByteArray &key);
    static QByteArray activeRefreshKey();
    static void setActiveRefreshKey(const QByteArray &key);
    static QString activeUserName();
    static QString activeAppId();
    static QString activeUserIdHash();
    static void setActiveIdentity(const QString &userName, const QString &appId,
                                  const QString &userIdHash);
    // Wipes the session key, refresh key and identity texts and drops the
    // active crypto context (snapshots already handed out stay valid).
    static void clearActiveKeys();

    // --- Flags ---
    static bool sessionClosed();
    static void setSessionClosed(bool closed);
    static bool sessionClosingInProgress();
    static void setSessionClosingInProgress(bool closing);
    // sessionClosed false and an active session set.
    static bool sessionUsable();
};

} // namespace KorvoCore
