#include "runtime/KorvoRuntimeMessageSession.h"

#include "crypto/CryptoInterfaceContext.h"
#include "messaging/KorvoAccountSessionView.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QDebug>

using KorvoCore::KorvoSessionState;

KorvoRuntimeMessageSession &KorvoRuntimeMessageSession::instance()
{
    // Deliberately never destroyed: messages and workers keep the pointer
    // beyond any one session and up to the process's exit.
    static auto *session = new KorvoRuntimeMessageSession;
    return *session;
}

bool KorvoRuntimeMessageSession::open()
{
    std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    if (!KorvoSessionState::activeSession() || !context) {
        qWarning().noquote() << "MESSAGE SESSION: no active session with a crypto context, not installed.";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_context && m_context != context)
            m_retired.append(std::move(m_context));
        m_context = std::move(context);
        m_open = true;
    }
    KorvoCore::KorvoConvo::setMessageSession(this);
    if (!KorvoCore::KorvoUserValidationBase::userSession())
        KorvoCore::KorvoUserValidationBase::setUserSession(&m_users);
    return true;
}

void KorvoRuntimeMessageSession::close()
{
    if (KorvoCore::KorvoConvo::messageSession() == this)
        KorvoCore::KorvoConvo::setMessageSession(nullptr);
    if (KorvoCore::KorvoUserValidationBase::userSession() == &m_users)
        KorvoCore::KorvoUserValidationBase::setUserSession(nullptr);
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = false;
}

void KorvoRuntimeMessageSession::release()
{
    std::shared_ptr<const CryptoInterfaceContext> context;
    QList<std::shared_ptr<const CryptoInterfaceContext>> retired;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_open)
            return;
        context.swap(m_context);
        retired.swap(m_retired);
    }
    // The last shares go here, outside the lock.
}

bool KorvoRuntimeMessageSession::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

const CryptoInterfaceContext *KorvoRuntimeMessageSession::cryptoContext() const
{
    if (KorvoSessionState::sessionClosingInProgress())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open ? m_context.get() : nullptr;
}

KorvoCore::KorvoSessionAccount *KorvoRuntimeMessageSession::keyPairAccount() const
{
    if (!isOpen())
        return nullptr;
    KorvoCore::KorvoSession *session = KorvoSessionState::activeSession();
    return session ? session->account() : nullptr;
}

KorvoCore::KorvoAccount *KorvoRuntimeMessageSession::account() const
{
    auto *view = dynamic_cast<KorvoCore::KorvoAccountSessionView *>(keyPairAccount());
    return view ? view->record() : nullptr;
}

const KorvoCore::KorvoUserSession *KorvoRuntimeMessageSession::userSession() const
{
    return isOpen() ? KorvoCore::KorvoUserValidationBase::userSession() : nullptr;
}

KorvoDBObject *KorvoRuntimeMessageSession::userForAlias(const QString &alias) const
{
    return isOpen() ? KorvoCore::KorvoUser::userForAlias(alias, userSession()) : nullptr;
}

KorvoDBObject *KorvoRuntimeMessageSession::selfUser() const
{
    return isOpen() ? KorvoCore::KorvoUser::selfUser(userSession()) : nullptr;
}
