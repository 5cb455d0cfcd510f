#include "formats/ContactRecords.h"

#include <QDebug>

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

} // namespace

QString ContactRecords::fullName(const QString &first, const QString &middle,
                                 const QString &last)
{
    QStringList parts;
    if (!first.trimmed().isEmpty())
        parts << first.trimmed();
    if (!middle.trimmed().isEmpty())
        parts << middle.trimmed().left(1) + QLatin1Char('.');
    if (!last.trimmed().isEmpty())
        parts << last.trimmed();
    return parts.join(QLatin1Char(' ')).trimmed();
}

ContactBackup_Contact_VerificationStatus ContactRecords::verificationStatus(int storedState)
{
    switch (storedState) {
    case 1:
        return ContactBackup_Contact::PENDING;
    case 2:
        return ContactBackup_Contact::VERIFIED;
    default:
        return ContactBackup_Contact::UNVERIFIED;
    }
}

ContactRecords::Result ContactRecords::toContact(const UserSnapshot &user, Mode mode,
                                                 bool cryptoContextAlive, const Self &self,
                                                 ContactBackup_Contact *contact)
{
    if (!cryptoContextAlive) {
        qWarning() << "CONTACT BACKUP (BUILD): Aborting, crypto context torn down (session closing).";
        return Result::Failed;
    }
    if (!contact || user.internal)
        return Result::Failed;
    if (user.userId.isEmpty() || user.idHash.isEmpty()) {
        qCritical().noquote() << "CONTACT ERRORS IN BACKUP:\n    UserId/Alias = <redacted>\n    UserId Hash  = "
                                     + user.idHash;
    }
    if (user.userId.isEmpty() || !user.hasEncryptedId)
        return Result::Failed;
    if (mode == Mode::Backup && !self.idHash.isEmpty() && user.userId == self.idHash) {
        qWarning() << "CORRUPT USER IN BACKUP: Filtering invalid user with userID == self->serverIDHash.";
        return Result::Dropped;
    }
    contact->set_idhash(utf8(user.idHash));
    contact->set_id(utf8(user.userId));
    contact->set_innetwork(self.present && user.networkId == self.networkId);
    QString name = fullName(user.firstName, user.middleName, user.lastName);
    if (name.isEmpty() && user.hasEncryptedName)
        name = user.storedName;
    if (!name.isEmpty())
        contact->set_name(utf8(name));
    if (!user.customName.isEmpty())
        contact->set_customname(utf8(user.customName));
    if (user.hasEncryptedSigningKey) {
        if (user.signingKey.isEmpty()) {
            qWarning() << "backupContactFromUser: failed to decrypt user signing key!";
            return Result::Failed;
        }
        contact->set_signingkey(user.signingKey.constData(), size_t(user.signingKey.size()));
    }
    contact->set_inactive(user.inactive);
    contact->set_starred(user.starred);
    contact->set_blocked(user.blocked);
    contact->set_verificationstatus(verificationStatus(user.verificationState));
    contact->set_roomversion(user.roomVersion);
    return Result::Converted;
}

void ContactRecords::setHeader(ContactBackup *backup, quint64 version, quint32 versionNumber)
{
    backup->set_version(version);
    backup->set_platformname(PlatformName);
    if (versionNumber != 0)
        backup->set_platformversion(utf8(QString::number(versionNumber)));
}

ContactRecords::BackupOutcome ContactRecords::buildBackup(const QVector<UserSnapshot> &users,
                                                          bool cryptoContextAlive, const Self &self,
                                                          quint64 version, quint32 versionNumber,
                                                          ContactBackup *backup)
{
    BackupOutcome outcome;
    backup->Clear();
    setHeader(backup, version, versionNumber);
    for (const UserSnapshot &user : users) {
        if (user.internal)
            continue;
        ContactBackup_Contact contact;
        const Result result = toContact(user, Mode::Backup, cryptoContextAlive, self, &contact);
        if (result == Result::Converted) {
            *backup->add_contacts() = contact;
            ++outcome.backedUp;
        } else if (result == Result::Failed) {
            ++outcome.failed;
            if (user.userId.isEmpty())
                outcome.aliasesToPatch << user.idHash;
        }
    }
    if (!outcome.aliasesToPatch.isEmpty())
        qInfo().noquote() << QStringLiteral("CONTACTS FOR BACKUP: Attempting to patch alias for %1 users.")
                                 .arg(outcome.aliasesToPatch.size());
    qInfo().noquote() << QStringLiteral("CONTACTS FOR BACKUP: Total Contacts Backed Up = %1, Contacts Failed = %2")
                             .arg(outcome.backedUp)
                             .arg(outcome.failed);
    return outcome;
}

bool ContactRecords::isRestorable(const ContactBackup_Contact &contact)
{
    if (contact.idhash().empty() || contact.id().empty()) {
        qWarning() << "CONTACT IGNORED FROM RESTORE BACKUP: Invalid UserId/Alias OR UserId Hash";
        return false;
    }
    return true;
}

ContactRecords::SplitName ContactRecords::splitName(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() == 2)
        return {parts.at(0), parts.at(1)};
    return {parts.join(QLatin1Char(' ')), QString()};
}

QString ContactRecords::restoreReportPath(const QString &logsDir, const QDateTime &now)
{
    return QStringLiteral("%1/contact-restore_%2_%3.txt")
        .arg(logsDir, now.date().toString(Qt::ISODate), now.time().toString(QStringLiteral("hh-mm-ss")));
}

QStringList ContactRecords::restoreReportHeader(const ContactBackup &backup)
{
    return {QStringLiteral("Contact Backup Restoration"),
            QStringLiteral("Source        : ") + QString::fromStdString(backup.platformname()),
            QStringLiteral("Device Version: ") + QString::fromStdString(backup.platformversion()),
            QStringLiteral("Backup Version: ") + QString::number(backup.version()),
            QStringLiteral("Total Contacts: ") + QString::number(backup.contacts_size())};
}
