#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include "ContactBackup.pb.h"

// One user as a portable contact record, shared by the contact backup and the
// user collections, and what a restore reads back. The user store supplies
// the values, decrypted with the local storage key.
class ContactRecords
{
public:
    static constexpr const char *PlatformName = "Windows";

    enum class Mode { Backup, Collection };
    enum class Result { Converted, Failed, Dropped };

    // The stored values of one user.
    struct UserSnapshot
    {
        bool internal = false;  // such as the server's own user record
        QString userId;
        QString idHash;
        bool hasEncryptedId = true;
        QString firstName;
        QString middleName;
        QString lastName;
        bool hasEncryptedName = false;
        QString storedName;  // the decrypted stored name
        QString customName;
        QString networkId;
        bool hasEncryptedSigningKey = false;
        QByteArray signingKey;  // decrypted; empty when that failed
        bool inactive = false;
        bool starred = false;
        bool blocked = false;
        int verificationState = 0;
        quint64 roomVersion = 1;
    };

    struct Self
    {
        bool present = false;  // a signed-in user record exists
        QString idHash;
        QString networkId;
    };

    struct SplitName
    {
        QString first;
        QString last;
    };

    // First name, the middle initial and a full stop, last name; trimmed.
    static QString fullName(const QString &first, const QString &middle, const QString &last);
    static ContactBackup_Contact_VerificationStatus verificationStatus(int storedState);

    // Fills |contact| from a user. In a collection a failed user keeps what
    // was set before the failure.
    static Result toContact(const UserSnapshot &user, Mode mode, bool cryptoContextAlive,
                            const Self &self, ContactBackup_Contact *contact);

    static void setHeader(ContactBackup *backup, quint64 version, quint32 versionNumber);

    struct BackupOutcome
    {
        int backedUp = 0;
        int failed = 0;
        // Failed users whose user id is empty: a user validation update for
        // them lets a later backup include them.
        QStringList aliasesToPatch;
    };

    // The contact backup of a contact list: every user that is not internal,
    // converted in backup mode.
    static BackupOutcome buildBackup(const QVector<UserSnapshot> &users, bool cryptoContextAlive,
                                     const Self &self, quint64 version, quint32 versionNumber,
                                     ContactBackup *backup);

    // Restore: contacts without id hash or user id are ignored.
    static bool isRestorable(const ContactBackup_Contact &contact);
    static SplitName splitName(const QString &name);
    static QString restoreReportPath(const QString &logsDir, const QDateTime &now);
    static QStringList restoreReportHeader(const ContactBackup &backup);
};
