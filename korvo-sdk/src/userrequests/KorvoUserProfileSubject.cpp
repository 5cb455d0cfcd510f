#include "userrequests/KorvoUserProfileSubject.h"

#include "messaging/KorvoUser.h"

namespace KorvoCore {

KorvoUserProfileSubject::KorvoUserProfileSubject(KorvoUser *user, QObject *parent)
    : QObject(parent)
    , m_user(user)
{
}

QString KorvoUserProfileSubject::userId() const
{
    return m_user ? m_user->userId() : QString();
}

bool KorvoUserProfileSubject::isMarkedDeleted() const
{
    return !m_user || m_user->deleted;
}

bool KorvoUserProfileSubject::isActive() const
{
    return m_user && !m_user->isInactive;
}

bool KorvoUserProfileSubject::isBlocked() const
{
    return m_user && m_user->isBlocked;
}

bool KorvoUserProfileSubject::hasSigningKey() const
{
    return m_user && !m_user->signingKey().isEmpty();
}

} // namespace KorvoCore
