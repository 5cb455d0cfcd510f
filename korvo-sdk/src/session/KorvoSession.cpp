#include "session/KorvoSession.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContext.h"
#include "database/KorvoDBObject.h"
#include "session/KorvoSessionAccount.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionNotifier.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettingsSecrets.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <mutex>

namespace KorvoCore {

namespace {

// The answer when the new time-out cannot be sealed; the session's own
// status is left as it was.
constexpr int statusNotSealed = -7;

struct Services
{
    std::recursive_mutex mutex;
    QSet<QString> names;
    QString correlationId;
    std::mutex correlationMutex;
    KorvoSessionHooks *hooks = nullptr;
    KorvoSessionClock *clock = nullptr;
    QString deviceId;
    std::mutex setupMutex;
};

Services &services()
{
    static Services *s = new Services;
    return *s;
}

KorvoSessionHooks &fallbackHooks()
{
    static KorvoSessionHooks hooks;
    return hooks;
}

} // namespace

KorvoSession::KorvoSession(std::unique_ptr<KorvoSessionAccount> account, const QString &password,
                           const QString &deviceId, void *appContext, int clientVersion)
    : m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_appContext(appContext),
      m_clientVersion(clientVersion)
{
    setStatus(success);
    KorvoSessionState::registerSession(m_identifier, this);
    loginWithAccount(std::move(account), password, deviceId);
}

KorvoSession::KorvoSession(int clientVersion)
    : m_identifier(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_offline(true),
      m_clientVersion(clientVersion)
{
    setStatus(success);
    KorvoSessionState::registerSession(m_identifier, this);
    m_account.reset();
    KorvoSessionState::setActiveSession(this);
    KorvoSessionState::setSessionClosed(false);
    emit KorvoSessionNotifier::instance()->sessionAdded(this);
}

KorvoSession::~KorvoSession()
{
    emit KorvoSessionNotifier::instance()->sessionRemoved(m_identifier);
    KorvoSessionState::unregisterSession(m_identifier);
    m_contactManager.reset();
    m_deviceManager.reset();
    // The account view retires its record through the database reaper.
    m_account.reset();
    KorvoSessionState::setSessionClosed(true);
}

QString KorvoSession::networkId() const
{
    if (m_account && !m_account->networkId().isEmpty())
        return m_account->networkId();
    return m_loginNetworkId;
}

int KorvoSession::sessionTimeout()
{
    if (status() != success)
        return -1;
    if (m_sessionTimeoutCache != 0)
        return m_sessionTimeoutCache;
    const auto context = KorvoSessionState::activeCryptoContext();
    bool ok = false;
    const int value = m_account
        ? ctxDecryptLocalString(m_account->sessionTimeout(), context.get()).toInt(&ok)
        : 0;
    m_sessionTimeoutCache = ok ? value : defaultSessionTimeout;
    return m_sessionTimeoutCache;
}

int KorvoSession::setSessionTimeout(int seconds)
{
    const int old = sessionTimeout();
    const auto context = KorvoSessionState::activeCryptoContext();
    const QByteArray sealed = ctxEncryptLocalString(context.get(), QString::number(seconds));
    // Without a crypto context (taken down by a close or detach) nothing can
    // be sealed: an empty value stored now would read back as no time-out.
    if (sealed.isEmpty()) {
        qWarning() << "KorvoSession::setSessionTimeout: the time-out could not be sealed, not stored";
        return statusNotSealed;
    }
    setStatus(success);
    if (status() == success && m_account) {
        m_account->setSessionTimeout(sealed);
        m_account->save();
        m_sessionTimeoutCache = seconds;
        if (old == cachedKeysTimeout && seconds != cachedKeysTimeout)
            KorvoSettingsSecrets::clearRememberedPassword();
    }
    return status();
}

int KorvoSession::defaultTtl()
{
    if (m_defaultTtlCache != 0)
        return m_defaultTtlCache;
    const auto context = KorvoSessionState::activeCryptoContext();
    bool ok = false;
    const int value = m_account
        ? ctxDecryptLocalString(m_account->defaultTTL(), context.get()).toInt(&ok)
        : 0;
    m_defaultTtlCache = ok ? value : defaultMessageTtl;
    return m_defaultTtlCache;
}

void KorvoSession::serviceLogin(const QString &name)
{
    std::lock_guard lock(services().mutex);
    if (services().names.contains(name))
        return;
    qInfo().noquote() << "SESSION SERVICE LOGIN: " + name;
    services().names.insert(name);
}

void KorvoSession::serviceLogout(const QString &name)
{
    std::lock_guard lock(services().mutex);
    if (!services().names.contains(name))
        return;
    qInfo().noquote() << "SESSION SERVICE LOGOUT: " + name;
    services().names.remove(name);
}

int KorvoSession::loggedInServiceCount()
{
    std::lock_guard lock(services().mutex);
    return services().names.size();
}

QString KorvoSession::dumpServices()
{
    std::lock_guard lock(services().mutex);
    QString text;
    for (const QString &name : std::as_const(services().names))
        text += name + QStringLiteral("\t\tACTIVE\n");
    return text;
}

QString KorvoSession::correlationId()
{
    std::lock_guard lock(services().correlationMutex);
    return services().correlationId;
}

void KorvoSession::setCorrelationId(const QString &id)
{
    std::lock_guard lock(services().correlationMutex);
    services().correlationId = id;
}

QString KorvoSession::newCorrelationId()
{
    return QString::number(QRandomGenerator::system()->generate());
}

void KorvoSession::setHooks(KorvoSessionHooks *hooks)
{
    std::lock_guard lock(services().setupMutex);
    services().hooks = hooks;
}

KorvoSessionHooks *KorvoSession::hooks()
{
    std::lock_guard lock(services().setupMutex);
    return services().hooks ? services().hooks : &fallbackHooks();
}

void KorvoSession::setClock(KorvoSessionClock *clock)
{
    std::lock_guard lock(services().setupMutex);
    services().clock = clock;
}

KorvoSessionClock *KorvoSession::clock()
{
    std::lock_guard lock(services().setupMutex);
    return services().clock;
}

void KorvoSession::setDeviceIdentifier(const QString &deviceId)
{
    std::lock_guard lock(services().setupMutex);
    services().deviceId = deviceId;
}

QString KorvoSession::deviceIdentifier()
{
    std::lock_guard lock(services().setupMutex);
    return services().deviceId;
}

} // namespace KorvoCore
