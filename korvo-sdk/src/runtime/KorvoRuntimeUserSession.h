#pragma once

#include "messaging/KorvoUserSession.h"

// The signed-in session as the users and devices see it: the session's
// crypto context (through the message session, so both close together) and
// its identity texts. Without it a received message cannot find or create
// its sender, and the own user cannot be found. The contact backup's flags
// and version are the session's contact manager's and account's; the device
// backup sent to a newly linked device carries the contacts in the same
// record as the server's copy, and the linked device restores them. The layers
// it could also answer for (conversation guards, MLS fingerprints) keep
// their fallbacks until they exist.
class KorvoRuntimeUserSession : public KorvoCore::KorvoUserSession
{
public:
    const CryptoInterfaceContext *cryptoContext() const override;
    QString userName() const override;
    QString appId() const override;
    QString networkId() const override;
    int contactBackupVersion() const override;
    void markContactBackupNeeded() const override;
    void clearContactBackupNeeded() const override;
    int collectContactBackup(const QList<KorvoCore::KorvoUser *> &users, int version,
                             ContactBackup *backup) const override;
    void restoreContactBackup(const QByteArray &data, QList<KorvoCore::KorvoUser *> *users, int *version,
                              int *count) const override;
};
