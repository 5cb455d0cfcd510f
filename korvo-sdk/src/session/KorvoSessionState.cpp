#include "session/KorvoSessionState.h"

#include "crypto/CryptoInterfaceContext.h"
#include "crypto/SecretBytes.h"
#include "session/KorvoSession.h"

#include <QHash>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace KorvoCore {

namespace {

struct State
{
    std::shared_mutex lock;
    QHash<QString, KorvoSession *> registry;
    QPointer<KorvoSession> active;
    std::shared_ptr<const CryptoInterfaceContext> context;
    QByteArray sessionKey;
    QByteArray refreshKey;
    QString userName;
    QString appId;
    QString userIdHash;
    std::atomic<bool> closed{false};
    std::atomic<bool> closing{false};
};

State &state()
{
    static State *s = new State; // outlives every worker thread
    return *s;
}

// Every holder of a key gets bytes of its own: a buffer shared between
// threads is freed by whichever drops it last, and a holder's wipe would
// only detach and clean a fresh duplicate instead of its own bytes.
QByteArray ownCopy(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

void wipeText(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

std::shared_mutex &KorvoSessionState::sessionRegistryLock()
{
    return state().lock;
}

void KorvoSessionState::registerSession(const QString &identifier, KorvoSession *session)
{
    std::unique_lock lock(state().lock);
    state().registry.insert(identifier, session);
}

void KorvoSessionState::unregisterSession(const QString &identifier)
{
    std::unique_lock lock(state().lock);
    state().registry.remove(identifier);
}

QList<KorvoSession *> KorvoSessionState::registeredSessions()
{
    std::shared_lock lock(state().lock);
    return state().registry.values();
}

bool KorvoSessionState::isRegistered(const QString &identifier)
{
    std::shared_lock lock(state().lock);
    return state().registry.contains(identifier);
}

KorvoSession *KorvoSessionState::activeSession()
{
    std::shared_lock lock(state().lock);
    return state().active.data();
}

void KorvoSessionState::setActiveSession(KorvoSession *session)
{
    std::unique_lock lock(state().lock);
    state().active = session;
}

std::shared_ptr<const CryptoInterfaceContext> KorvoSessionState::activeCryptoContext()
{
    std::shared_lock lock(state().lock);
    return state().context;
}

bool KorvoSessionState::hasActiveCryptoContext()
{
    std::shared_lock lock(state().lock);
    return state().context != nullptr;
}

void KorvoSessionState::setActiveCryptoContext(std::shared_ptr<const CryptoInterfaceContext> context)
{
    std::shared_ptr<const CryptoInterfaceContext> previous;
    {
        std::unique_lock lock(state().lock);
        previous.swap(state().context);
        state().context = std::move(context);
    }
    // `previous` is released here, outside the lock.
}

QByteArray KorvoSessionState::activeSessionKey()
{
    std::shared_lock lock(state().lock);
    return ownCopy(state().sessionKey);
}

void KorvoSessionState::setActiveSessionKey(const QByteArray &key)
{
    std::unique_lock lock(state().lock);
    SecretBytes::wipe(state().sessionKey);
    state().sessionKey = ownCopy(key);
}

QByteArray KorvoSessionState::activeRefreshKey()
{
    std::shared_lock lock(state().lock);
    return ownCopy(state().refreshKey);
}

void KorvoSessionState::setActiveRefreshKey(const QByteArray &key)
{
    std::unique_lock lock(state().lock);
    SecretBytes::wipe(state().refreshKey);
    state().refreshKey = ownCopy(key);
}

QString KorvoSessionState::activeUserName()
{
    std::shared_lock lock(state().lock);
    return state().userName;
}

QString KorvoSessionState::activeAppId()
{
    std::shared_lock lock(state().lock);
    return state().appId;
}

QString KorvoSessionState::activeUserIdHash()
{
    std::shared_lock lock(state().lock);
    return state().userIdHash;
}

void KorvoSessionState::setActiveIdentity(const QString &userName, const QString &appId,
                                          const QString &userIdHash)
{
    std::unique_lock lock(state().lock);
    state().userName = userName;
    state().appId = appId;
    state().userIdHash = userIdHash;
}

void KorvoSessionState::clearActiveKeys()
{
    std::shared_ptr<const CryptoInterfaceContext> previous;
    {
        std::unique_lock lock(state().lock);
        // The keys own their buffers (nothing handed out shares them), so
        // the wipe cleans the bytes themselves.
        SecretBytes::wipe(state().sessionKey);
        state().sessionKey.clear();
        SecretBytes::wipe(state().refreshKey);
        state().refreshKey.clear();
        wipeText(state().userName);
        wipeText(state().appId);
        wipeText(state().userIdHash);
        previous.swap(state().context);
    }
}

bool KorvoSessionState::sessionClosed()
{
    return state().closed.load();
}

void KorvoSessionState::setSessionClosed(bool closed)
{
    state().closed.store(closed);
}

bool KorvoSessionState::sessionClosingInProgress()
{
    return state().closing.load();
}

void KorvoSessionState::setSessionClosingInProgress(bool closing)
{
    state().closing.store(closing);
}

bool KorvoSessionState::sessionUsable()
{
    return !sessionClosed() && activeSession() != nullptr;
}

} // namespace KorvoCore
