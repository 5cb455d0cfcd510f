#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class ContactBackup;
class ContactBackup_Contact;
class CryptoInterfaceContext;

namespace KorvoCore {

class KorvoUser;

// What users and devices need of the signed-in session and of the layers
// that are not built yet (contact manager, conversation list, guard manager,
// MLS fingerprints). Handed to each user and app at construction; the session
// code answers it. Only cryptoContext must be answered; every other query has
// the fallback written beside it.
class KorvoUserSession
{
public:
    virtual ~KorvoUserSession() = default;

    // Null once the session is closing.
    virtual const CryptoInterfaceContext *cryptoContext() const = 0;

    // The signed-in user's clear user id, its own app id and network id.
    // Fallback: empty.
    virtual QString userName() const { return {}; }
    virtual QString appId() const { return {}; }
    virtual QString networkId() const { return {}; }
    // The account's network name (shown for the self user). Fallback: empty.
    virtual QString networkName() const { return {}; }
    // The account's contact backup version; -1 when it has none (fallback).
    virtual int contactBackupVersion() const { return -1; }

    // The contact backup is out of date / up to date. Fallback: nothing.
    virtual void markContactBackupNeeded() const {}
    virtual void clearContactBackupNeeded() const {}

    // Fills the contact record of the user as the contact backup writes it.
    // Fallback: left empty.
    virtual void fillContactRecord(KorvoUser *user, ContactBackup_Contact *contact) const
    {
        Q_UNUSED(user);
        Q_UNUSED(contact);
    }

    // The contact backup's collection step over the users with the backup
    // version; answers the number of contacts written. Fallback: none.
    virtual int collectContactBackup(const QList<KorvoUser *> &users, int version, ContactBackup *backup) const
    {
        Q_UNUSED(users);
        Q_UNUSED(version);
        Q_UNUSED(backup);
        return 0;
    }
    // The contact backup's restore step: makes or merges the users of the
    // received data (saving deferred) into users and answers the backup's
    // version and contact count. Fallback: nothing restored.
    virtual void restoreContactBackup(const QByteArray &data, QList<KorvoUser *> *users, int *version,
                                      int *count) const
    {
        Q_UNUSED(data);
        Q_UNUSED(users);
        Q_UNUSED(version);
        Q_UNUSED(count);
    }

    // The MLS fingerprints of the message service; "NA" when it has none
    // (fallback).
    virtual QString ownMlsFingerprint() const { return QStringLiteral("NA"); }
    virtual QString otherMlsFingerprint(const KorvoUser *user) const
    {
        Q_UNUSED(user);
        return QStringLiteral("NA");
    }

    // The user's one-to-one conversation loses its verification state after
    // the user's key changed. Fallback: nothing (no conversations).
    virtual void resetDirectVerification(KorvoUser *user) const { Q_UNUSED(user); }
    // Announces every conversation the user takes part in (every one for the
    // self user). Fallback: nothing.
    virtual void announceConvosOf(KorvoUser *user, bool selfUser) const
    {
        Q_UNUSED(user);
        Q_UNUSED(selfUser);
    }
    // Refreshes the guard of every conversation the user takes part in and,
    // with announce, announces those whose guard changed. Fallback: nothing.
    virtual void refreshConvoGuards(KorvoUser *user, bool selfUser, bool announce) const
    {
        Q_UNUSED(user);
        Q_UNUSED(selfUser);
        Q_UNUSED(announce);
    }
};

} // namespace KorvoCore
