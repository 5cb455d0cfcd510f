#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class ContactBackup;
class ContactBackup_Contact;
class CryptoInterfaceContext;

namespace KorvoCore {

class KorvoUser;
class KorvoUserSession;

// The account's contacts as one ContactBackup record: built from users and
// sealed with the remote storage key for the server, or opened, parsed and
// turned back into users (created or merged, saving deferred to the apply
// step). Lives for one build or one restore.
class KorvoContactBackup : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *platformName = "Windows";

    // Building: the users to back up under `version`.
    KorvoContactBackup(const KorvoUserSession *session, const QList<KorvoUser *> &users, qint64 version,
                       QObject *parent = nullptr);
    // Restoring a record (device-to-device sync passes sourceFlag 1).
    KorvoContactBackup(const KorvoUserSession *session, const ContactBackup &record, int sourceFlag,
                       QObject *parent = nullptr);
    // Restoring sealed bytes as the server keeps them. `ok` (when given)
    // tells whether they opened and parsed.
    KorvoContactBackup(const KorvoUserSession *session, const QByteArray &sealed, QObject *parent = nullptr,
                       bool *ok = nullptr);
    ~KorvoContactBackup() override;

    void collectContacts(ContactBackup *record, const QString &platformVersion);
    // The record, serialized and sealed; empty when the session is closing.
    QByteArray serialize(const QString &platformVersion);
    bool restoreFrom(const ContactBackup &record);
    QList<KorvoUser *> restoreContacts(const ContactBackup &record);

    const QList<KorvoUser *> &users() const { return m_users; }
    qint64 version() const { return m_version; }
    int sourceFlag() const { return m_sourceFlag; }

private:
    const KorvoUserSession *m_session = nullptr;
    const CryptoInterfaceContext *m_cryptoContext = nullptr;
    QList<KorvoUser *> m_users;
    qint64 m_version = 0;
    int m_sourceFlag = 0;
};

// One user as one backed-up contact. False (contact left partly filled)
// for a system user, a user without user id or stored alias, the signed-in
// user outside a collection, or a signing key that does not decrypt.
bool backupContactFromUser(KorvoUser *user, ContactBackup_Contact *contact,
                           const CryptoInterfaceContext *context, bool forCollection);
// The contact record of a user for the web application's user records;
// empty without a session.
std::unique_ptr<ContactBackup_Contact> makeBackupContact(const KorvoUserSession *session, KorvoUser *user);

// What a decode of the server's bytes hands to the apply step.
struct DecodedContactBackup
{
    QList<KorvoUser *> users;
    int version = 0;
};

// Saves the restored users that changed, asks the contact manager for the
// missing profiles and statuses and stores the backup's version in the
// account. A backup not newer than the account's (version above 0) changes
// nothing. Answers the number of users saved.
int applyRestoredUsers(const KorvoUserSession *session, const DecodedContactBackup &decoded);

} // namespace KorvoCore
