#include "messaging/KorvoConvoFind.h"

#include "database/KorvoConvoList.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoListServices.h"
#include "messaging/KorvoUser.h"

#include <QDate>
#include <QDebug>

namespace KorvoCore {

namespace {

// User ids are user data: they never reach the log.
const QString redacted = QStringLiteral("<redacted>");

void saveAndAnnounce(KorvoConvo *convo)
{
    convo->dirty = true;
    convo->save();
    KorvoConvo::convoList()->emitChangedItem(convo, false);
}

} // namespace

KorvoConvoFind::KorvoConvoFind(const QString &username, qint64 destructTime, qint64 bor,
                               const KorvoUserSession *session)
    : m_session(session)
    , m_destructTime(destructTime)
    , m_bor(bor)
{
    if (username.isEmpty())
        return;
    if (KorvoUser *user = KorvoUser::userForAlias(username, session))
        members.append(user);
}

KorvoConvoFind::~KorvoConvoFind() = default;

KorvoConvo *KorvoConvoFind::get(bool preferMls, QString &migrateFrom)
{
    migrateFrom.clear();
    const bool mlsEnabled = KorvoConvo::listServices().mlsServiceState() == 0;
    convo = nullptr;
    if (members.size() != 1) {
        qCritical() << "KorvoConvoFind::get(): no members specified for DM.";
        return nullptr;
    }
    KorvoUser *member = members.first();
    KorvoConvo *existing = KorvoConvo::convoForDmUser(member->userId());

    // The MLS service creates the conversation, migrating the legacy one.
    if (mlsEnabled && preferMls && (!existing || !existing->isMLS)) {
        migrateFrom = KorvoConvo::setDmVGroupTag(m_session, members, KorvoConvo::OneToOne);
        qDebug().noquote() << "KorvoConvoFind::get(): deferring creation of MLS DM (service call), username = "
                                  + redacted + ", migrateFrom = " + migrateFrom;
        return nullptr;
    }
    if (existing) {
        qDebug().noquote() << "KorvoConvoFind::get(): existing " + QString(existing->isMLS ? "MLS" : "Non-MLS")
                                  + " DM found, username = " + redacted + ", vgroupID = " + existing->vGroupID;
        convo = existing;
        return convo;
    }
    convo = createLegacyDm(member);
    return convo;
}

KorvoConvo *KorvoConvoFind::createLegacyDm(KorvoUser *member)
{
    const QString vGroupID = KorvoConvo::setDmVGroupTag(m_session, members, KorvoConvo::OneToOne);
    KorvoUser *self = KorvoUser::selfUser(m_session);
    if (vGroupID.isEmpty() || !self) {
        qDebug().noquote() << "KorvoConvoFind::get(): could not create Non-MLS DM, username = " + redacted;
        return nullptr;
    }
    // The list owns the conversation from its first row on.
    auto *created = new KorvoConvo(m_session, vGroupID, QString(), members, m_destructTime, m_bor, true, false, true);
    if (created->id < 0) {
        // The commit thread may have listed the same conversation between
        // the look-up and this insert (a message from the member arriving
        // while the user opens the conversation): its row is why the insert
        // failed. That conversation is the answer, and it stays listed; only
        // an entry of the failed object itself is taken out.
        const QPointer<KorvoConvo> listed = KorvoConvo::convoForVGroupID(vGroupID);
        if (listed == created)
            KorvoConvo::removeFromConvoList(vGroupID);
        KorvoDBObject::scheduleReap(created);
        if (listed && listed != created) {
            qDebug().noquote() << "KorvoConvoFind::get(): Non-MLS DM listed meanwhile, username = " + redacted
                                      + ", vgroupID = " + vGroupID;
            return listed.data();
        }
        qDebug().noquote() << "KorvoConvoFind::get(): could not create Non-MLS DM, username = " + redacted;
        return nullptr;
    }
    qDebug().noquote() << "KorvoConvoFind::get(): created Non-MLS DM, username = " + redacted
                              + ", vgroupID = " + vGroupID;
    KorvoConvo::listServices().submitUserStatus(member);
    created->createdBy = self;
    saveAndAnnounce(created);
    created->createdDate = QDate::currentDate().toString(QStringLiteral("ddd, MMM d, yyyy"));
    saveAndAnnounce(created);
    return created;
}

KorvoRequestContext *KorvoConvoFind::setUpNotNowVerificationByUsername(bool isUserAction, KorvoUser *&user)
{
    user = nullptr;
    if (members.isEmpty()) {
        qWarning() << "KorvoConvoFind::setUpNotNowVerificationByUsername - error attempting to setup not-now "
                      "verififcation for empty DM.";
        return nullptr;
    }
    QString migrateFrom;
    KorvoConvo *found = get(false, migrateFrom);
    if (!found)
        return nullptr;
    const QList<KorvoUser *> dmMembers = found->memberList();
    if (dmMembers.size() != 1)
        return nullptr;
    user = dmMembers.first();
    user->setUnverified();
    KorvoRequestContext *request = KorvoConvo::listServices().notNowVerification(m_session, found, isUserAction);
    found->guiVerificationState = 0;
    qDebug().noquote() << "******* setKeyVerState(), keyverstate=" + QString::number(found->guiVerificationState);
    saveAndAnnounce(found);
    return request;
}

bool KorvoConvoFind::getUserByUsername(KorvoUser *&user)
{
    user = nullptr;
    if (members.isEmpty()) {
        qWarning() << "KorvoConvoFind::getUserByUsername - error attempting to verify for empty DM.";
        return false;
    }
    QString migrateFrom;
    KorvoConvo *found = get(false, migrateFrom);
    if (!found)
        return false;
    found->keyVerLastMsgType = 2;
    qDebug().noquote() << "setKeyVerLastMsgType(), keyVerLastMsgType=" + QString::number(found->keyVerLastMsgType);
    saveAndAnnounce(found);
    KorvoConvo::listServices().startKeyVerification(found);
    const QList<KorvoUser *> dmMembers = found->memberList();
    if (dmMembers.size() != 1)
        return false;
    user = dmMembers.first();
    return true;
}

} // namespace KorvoCore
