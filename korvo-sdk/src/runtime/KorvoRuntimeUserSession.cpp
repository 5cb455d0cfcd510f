#include "runtime/KorvoRuntimeUserSession.h"

#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

using KorvoCore::KorvoSessionState;

const CryptoInterfaceContext *KorvoRuntimeUserSession::cryptoContext() const
{
    return KorvoRuntimeMessageSession::instance().cryptoContext();
}

QString KorvoRuntimeUserSession::userName() const
{
    return KorvoSessionState::activeUserName();
}

QString KorvoRuntimeUserSession::appId() const
{
    return KorvoSessionState::activeAppId();
}

QString KorvoRuntimeUserSession::networkId() const
{
    KorvoCore::KorvoSession *session = KorvoSessionState::activeSession();
    return session ? session->networkId() : QString();
}

int KorvoRuntimeUserSession::contactBackupVersion() const
{
    return KorvoRuntimeContacts::backupVersion();
}

void KorvoRuntimeUserSession::markContactBackupNeeded() const
{
    KorvoRuntimeContacts::markBackupNeeded();
}

void KorvoRuntimeUserSession::clearContactBackupNeeded() const
{
    KorvoRuntimeContacts::clearBackupNeeded();
}
