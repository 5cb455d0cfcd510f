#include "runtime/KorvoRuntimeUserSession.h"

#include "runtime/KorvoRuntimeContacts.h"
#include "runtime/KorvoRuntimeMessageSession.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoContactBackup.h"

#include "ContactBackup.pb.h"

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

int KorvoRuntimeUserSession::collectContactBackup(const QList<KorvoCore::KorvoUser *> &users, int version,
                                                  ContactBackup *backup) const
{
    if (!backup)
        return 0;
    KorvoCore::KorvoSession *session = KorvoSessionState::activeSession();
    KorvoCore::KorvoContactBackup builder(this, users, version);
    builder.collectContacts(backup, session ? QString::number(session->clientVersion()) : QString());
    return backup->contacts_size();
}

void KorvoRuntimeUserSession::restoreContactBackup(const QByteArray &data, QList<KorvoCore::KorvoUser *> *users,
                                                   int *version, int *count) const
{
    ContactBackup record;
    if (!record.ParseFromArray(data.constData(), int(data.size())))
        return;
    // Source 1: the contacts came from another device of the account.
    KorvoCore::KorvoContactBackup restored(this, record, 1);
    if (users)
        *users = restored.users();
    if (version)
        *version = int(restored.version());
    if (count)
        *count = int(restored.users().size());
}
