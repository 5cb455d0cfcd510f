#include "userrequests/KorvoContactBackup.h"

#include "ContactBackup.pb.h"
#include "crypto/CryptoContextOps.h"
#include "formats/ContactRecords.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserEnvironment.h"
#include "messaging/KorvoUserSession.h"
#include "messaging/KorvoUserState.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "transport/KorvoTaskSubmitter.h"
#include "userrequests/KorvoContactBackupLog.h"
#include "userrequests/KorvoContactHost.h"
#include "userrequests/KorvoContactMan.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QtDebug>

namespace KorvoCore {

namespace {

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

std::string utf8(const QString &value)
{
    return value.toStdString();
}

QByteArray bytes(const std::string &value)
{
    return QByteArray(value.data(), qsizetype(value.size()));
}

const CryptoInterfaceContext *contextOf(const KorvoUserSession *session)
{
    return session ? session->cryptoContext() : nullptr;
}

// The heading of an ignored contact followed by its fields; user data is
// redacted (and the hash shortened) while the logs must not carry it.
QString describeContact(const QString &heading, const ContactBackup_Contact &contact)
{
    const bool redact = KorvoLog::redactUserData();
    const QString idHash = text(contact.idhash());
    return heading + QStringLiteral("\n\tUserId/Alias = ") + KorvoLog::userData(text(contact.id()))
           + QStringLiteral("\n\tUserId Hash  = ") + (redact ? idHash.left(10) : idHash)
           + QStringLiteral("\n\tName         = ") + KorvoLog::userData(text(contact.name()))
           + QStringLiteral("\n\tCustom Name  = ") + KorvoLog::userData(text(contact.customname()));
}

// The verification state a restored contact may keep: pending or verified
// only with the key it was verified against.
int restoredVerification(const ContactBackup_Contact &contact)
{
    const int status = int(contact.verificationstatus());
    if (contact.signingkey().empty() || (status != 1 && status != 2))
        return 0;
    return status;
}

// Sets the names a backed-up full name splits into; a change counts as a
// change of the restore, so the apply step saves it.
QStringList applyName(KorvoUser *user, const QString &name)
{
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const ContactRecords::SplitName split = ContactRecords::splitName(name);
    const bool firstChanged = user->setFirstName(split.first);
    const bool lastChanged = user->setLastName(split.last);
    if (firstChanged || lastChanged)
        user->changedByServer = true;
    return parts;
}

void patchAliases(const QList<KorvoUser *> &users)
{
    qInfo().noquote() << QStringLiteral("CONTACTS FOR BACKUP: Attempting to patch alias for %1 users.").arg(users.size());
    KorvoTaskSubmitter *submitter = KorvoTaskSubmitter::installed();
    if (!submitter)
        return;
    auto *update = new KorvoUserValidateUpdate(KorvoContactHost::current().currentSession(), users, false, true, 0);
    update->showAlias = true;
    if (!submitter->submitRequest(update, true, 0))
        delete update;
}

} // namespace

KorvoContactBackup::KorvoContactBackup(const KorvoUserSession *session, const QList<KorvoUser *> &users,
                                       qint64 version, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_cryptoContext(contextOf(session))
    , m_users(users)
    , m_version(version)
{
}

KorvoContactBackup::KorvoContactBackup(const KorvoUserSession *session, const ContactBackup &record,
                                       int sourceFlag, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_cryptoContext(contextOf(session))
    , m_sourceFlag(sourceFlag)
{
    if (!m_cryptoContext) {
        qWarning() << "CONTACT BACKUP (RESTORE): Aborting, crypto context torn down (session closing).";
        return;
    }
    restoreFrom(record);
}

KorvoContactBackup::KorvoContactBackup(const KorvoUserSession *session, const QByteArray &sealed, QObject *parent,
                                       bool *ok)
    : QObject(parent)
    , m_session(session)
    , m_cryptoContext(contextOf(session))
{
    if (ok)
        *ok = false;
    if (!m_cryptoContext) {
        qWarning() << "CONTACT BACKUP (DECODE): Aborting, crypto context torn down (session closing).";
        return;
    }
    // A blob that does not open or parse is no backup: reading it as an
    // empty one would make the next upload replace the good copy.
    const QByteArray plain = ctxDecryptRemoteData(m_cryptoContext, sealed);
    ContactBackup record;
    if (plain.isEmpty() || !record.ParseFromArray(plain.constData(), int(plain.size()))) {
        qWarning() << "CONTACT BACKUP (DECODE): backup does not decrypt or parse.";
        return;
    }
    if (ok)
        *ok = true;
    restoreFrom(record);
}

KorvoContactBackup::~KorvoContactBackup() = default;

void KorvoContactBackup::collectContacts(ContactBackup *record, const QString &platformVersion)
{
    record->set_version(quint64(m_version));
    record->set_platformname(platformName);
    if (!platformVersion.isEmpty())
        record->set_platformversion(utf8(platformVersion));
    int backedUp = 0;
    int failed = 0;
    QList<KorvoUser *> repair;
    for (KorvoUser *user : std::as_const(m_users)) {
        if (!user || user->isSystemUser)
            continue;
        ContactBackup_Contact contact;
        if (backupContactFromUser(user, &contact, m_cryptoContext, false)) {
            *record->add_contacts() = contact;
            ++backedUp;
            continue;
        }
        ++failed;
        if (user->userId().isEmpty())
            repair.append(user);
    }
    qInfo().noquote() << QStringLiteral("CONTACTS FOR BACKUP: Total Contacts Backed Up = %1, Contacts Failed = %2")
                             .arg(backedUp)
                             .arg(failed);
    if (!repair.isEmpty())
        patchAliases(repair);
}

QByteArray KorvoContactBackup::serialize(const QString &platformVersion)
{
    if (!m_cryptoContext) {
        qWarning() << "CONTACT BACKUP (SERIALIZE): Aborting, crypto context torn down (session closing).";
        return {};
    }
    ContactBackup record;
    collectContacts(&record, platformVersion);
    const std::string plain = record.SerializeAsString();
    return ctxEncryptRemoteData(m_cryptoContext, bytes(plain));
}

bool KorvoContactBackup::restoreFrom(const ContactBackup &record)
{
    m_users = restoreContacts(record);
    m_version = record.has_version() ? qint64(record.version()) : 0;
    return true;
}

QList<KorvoUser *> KorvoContactBackup::restoreContacts(const ContactBackup &record)
{
    QList<KorvoUser *> result;
    const CryptoInterfaceContext *ctx = m_cryptoContext;
    if (!ctx)
        return result;
    KorvoContactBackupLog log(KorvoContactHost::current().logsDirectory());
    log.writeHeader(record);
    int restored = 0;
    int failed = 0;
    for (const ContactBackup_Contact &contact : record.contacts()) {
        const QString idHash = text(contact.idhash());
        const QString id = text(contact.id());
        const QString name = text(contact.name());
        const QByteArray signingKey = bytes(contact.signingkey());
        if (idHash.isEmpty() || id.isEmpty()) {
            qCritical().noquote() << describeContact(
                QStringLiteral("CONTACT IGNORED FROM RESTORE BACKUP: Invalid UserId/Alias OR UserId Hash"), contact);
            ++failed;
            log.writeContact(contact, false);
            continue;
        }
        KorvoUser::ServerData data;
        data.userIDHash = ctxLocalHmacHex(ctx, idHash);
        data.userAliasHash = ctxLocalHmacHex(ctx, id);
        data.userIDSec = ctxEncryptLocalData(ctx, idHash.toUtf8());
        data.userAlias = ctxEncryptLocalData(ctx, id.toUtf8());
        if (!name.isEmpty())
            data.userNameSec = ctxEncryptLocalData(ctx, name.toUtf8());
        if (!signingKey.isEmpty())
            data.signingKey = ctxEncryptLocalData(ctx, signingKey);
        data.starred = contact.starred();
        data.blocked = contact.blocked();
        data.inactive = contact.inactive();
        data.verified = restoredVerification(contact);
        data.applyVerification = true;
        data.expectedKey = signingKey;
        data.customName = text(contact.customname());
        data.merge = true;
        data.deferSave = true;
        KorvoUser *user = KorvoUser::makeUser(m_session, data);
        if (!user) {
            qCritical().noquote() << describeContact(
                QStringLiteral("CONTACT IGNORED FROM RESTORE BACKUP: error allocating for contact"), contact);
            ++failed;
            log.writeContact(contact, false);
            continue;
        }
        if (!name.isEmpty())
            log.writeNames(applyName(user, name), user);
        user->setRoomVersion(contact.has_roomversion() ? qint64(contact.roomversion()) : 1, true);
        result.append(user);
        ++restored;
        log.writeContact(contact, true);
    }
    log.finish(record);
    qInfo().noquote() << QStringLiteral("CONTACTS FOR RESTORE: Total Contacts Restored = %1, Contacts Failed = %2")
                             .arg(restored)
                             .arg(failed);
    return result;
}

bool backupContactFromUser(KorvoUser *user, ContactBackup_Contact *contact, const CryptoInterfaceContext *context,
                           bool forCollection)
{
    if (!user || user->isSystemUser || !contact)
        return false;
    if (!context) {
        qWarning() << "CONTACT BACKUP (BUILD): Aborting, crypto context torn down (session closing).";
        return false;
    }
    const QString id = user->userId();
    const QString idHash = user->serverIdHash();
    if (id.isEmpty() || idHash.isEmpty()) {
        qCritical().noquote() << QStringLiteral("CONTACT ERRORS IN BACKUP:\n\tUserId/Alias = ") + KorvoLog::userData(id)
                                     + QStringLiteral("\n\tUserId Hash  = ") + idHash;
    }
    if (id.isEmpty() || user->userAlias.isEmpty())
        return false;
    KorvoUser *self = KorvoUserState::instance().self.load();
    if (!forCollection && self && id == self->serverIdHash()) {
        qDebug() << "CORRUPT USER IN BACKUP: Filtering invalid user with userID == self->serverIDHash.";
        return false;
    }
    contact->set_idhash(utf8(idHash));
    contact->set_id(utf8(id));
    contact->set_innetwork(self && self->networkId == user->networkId);
    QString name = user->fullName();
    if (name.isEmpty() && !user->userNameSec.isEmpty())
        name = ctxDecryptLocalString(user->userNameSec, context);
    if (!name.isEmpty())
        contact->set_name(utf8(name));
    if (!user->userCustomName.isEmpty())
        contact->set_customname(utf8(user->userCustomName));
    if (!user->signingKey().isEmpty()) {
        const QByteArray key = ctxDecryptLocalData(user->userSigningKey, context);
        if (key.isEmpty()) {
            qDebug() << "backupContactFromUser: failed to decrypt user signing key!";
            return false;
        }
        contact->set_signingkey(key.constData(), size_t(key.size()));
    }
    contact->set_inactive(user->isInactive);
    contact->set_starred(user->isStarred);
    contact->set_blocked(user->isBlocked);
    contact->set_verificationstatus(ContactRecords::verificationStatus(user->Verified));
    contact->set_roomversion(quint64(user->roomVersion));
    return true;
}

std::unique_ptr<ContactBackup_Contact> makeBackupContact(const KorvoUserSession *session, KorvoUser *user)
{
    auto contact = std::make_unique<ContactBackup_Contact>();
    if (session)
        backupContactFromUser(user, contact.get(), session->cryptoContext(), true);
    return contact;
}

int applyRestoredUsers(const KorvoUserSession *session, const DecodedContactBackup &decoded)
{
    KorvoContactHost &host = KorvoContactHost::current();
    KorvoAccount *account = host.account();
    const int version = decoded.version;
    if (version > 0 && account && account->bVersion >= version)
        return 0;
    KorvoUser *self = KorvoUserState::instance().self.load();
    const QString selfHash = self ? self->serverIdHash() : QString();
    const QString complianceBot = KorvoUser::environment().complianceBotUserId().toLower();
    const bool appClient = KorvoStartValues::clientType() != 0;
    QList<KorvoUser *> profiles;
    QList<KorvoUser *> statuses;
    int saved = 0;
    for (KorvoUser *user : decoded.users) {
        if (!user)
            continue;
        const QString id = user->userId();
        if (!selfHash.isEmpty() && id == selfHash) {
            qDebug() << "CORRUPT USER IN RESTORE: Filtering invalid user with userID == self->serverIDHash.";
            continue;
        }
        if ((!complianceBot.isEmpty() && id == complianceBot) || user->isSystemUser)
            continue;
        if (user->changedByServer) {
            user->saveAndRefresh(false);
            ++saved;
        }
        KorvoUser *cached = KorvoUser::cachedUser(user->userIDHash);
        if (!cached)
            continue;
        const KorvoUser::ProfileFields fields = cached->profileFields();
        if (appClient) {
            const bool nameless = fields.firstName.trimmed().isEmpty() && fields.lastName.trimmed().isEmpty();
            if (cached->networkFlag != 0 && (fields.profileTimeStamp == 0 || nameless))
                profiles.append(cached);
            if (cached->networkId.isEmpty())
                statuses.append(cached);
        } else if (fields.profileTimeStamp == 0) {
            profiles.append(cached);
        }
    }
    KorvoContactMan *manager = host.contactManager();
    if (manager && !profiles.isEmpty() && KorvoStartValues::runtimeMode() != 2)
        emit manager->signalGetProfile(profiles, false);
    if (manager && !statuses.isEmpty())
        emit manager->signalGetUserStatus(statuses);
    if (account) {
        account->bVersion = version;
        account->dirty = true;
        account->save();
    }
    Q_UNUSED(session)
    return saved;
}

} // namespace KorvoCore
