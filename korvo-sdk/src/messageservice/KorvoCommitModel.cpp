#include "messageservice/KorvoCommitModel.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoNotifyList.h"
#include "messageservice/KorvoConvoBackupScheduler.h"
#include "messageservice/KorvoDeferredSaves.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessageSession.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserState.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoKeyPairFactory.h"

#include <QDateTime>
#include <QDebug>

namespace KorvoCore {

KorvoDecodeResult KorvoCommitModel::decode(KorvoInbox &message)
{
    return message.decode(message.packet);
}

void KorvoCommitModel::logSenderValidation(const KorvoInbox &message, const KorvoDecodeResult &result)
{
    qWarning().noquote() << "MESSAGE COMMIT: Dropped a received message, status =" << result.status
                         << ", error =" << KorvoMessage::decodeErrorText(result.errorKind)
                         << ", srvMSN =" << message.serverMSN;
}

bool KorvoCommitModel::blockedSenderDropped(const KorvoInbox &) const
{
    return false;
}

bool KorvoCommitModel::expired(const KorvoInbox &message) const
{
    if (message.destructTime <= 0)
        return false;
    return message.secondsUntilDestruct(QDateTime::currentSecsSinceEpoch()) < 1;
}

void KorvoCommitModel::processInbox(KorvoInbox &message)
{
    if (m_subscribers)
        m_subscribers->processInbox(&message);
}

void KorvoCommitModel::flushListUpdate(KorvoInbox &message)
{
    if (auto *convo = qobject_cast<KorvoConvo *>(message.convo.data()))
        KorvoConvo::flushPendingListUpdate(convo);
}

KorvoMessage *KorvoCommitModel::saveTarget(KorvoInbox &message)
{
    return &message;
}

void KorvoCommitModel::notifyAdded(KorvoMessage &)
{
}

bool KorvoCommitModel::refreshSenderApp(KorvoInbox &message)
{
    // The validation of a sender not known before has just stored its
    // devices: look the message's device up again among them.
    if (!message.senderApp)
        message.setSender(message.senderUserID, message.senderAppID, true);
    return message.senderApp != nullptr;
}

int KorvoCommitModel::bulkInsert(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *session)
{
    return KorvoMessage::bulkInsert(messages, true, session);
}

int KorvoCommitModel::bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *session)
{
    return KorvoMessage::bulkUpdate(messages, true, session);
}

qint64 KorvoCommitModel::lastServerMSN(const KorvoMessageSession *session) const
{
    KorvoAccount *account = session ? session->account() : nullptr;
    return account ? account->lastServerMSN.load() : 0;
}

bool KorvoCommitModel::setLastServerMSN(const KorvoMessageSession *session, qint64 msn)
{
    KorvoAccount *account = session ? session->account() : nullptr;
    return account && account->setLastServerMSN(msn, false);
}

void KorvoCommitModel::requestKeys(int count, bool maintenance)
{
    KorvoKeyPairFactory::requestKeys(count, maintenance);
}

int KorvoCommitModel::keyPoolSize() const
{
    return KorvoKeyPairFactory::poolSize();
}

bool KorvoCommitModel::applyReadPosition(const QString &vGroupID, quint64 readTime, quint64 readTimestampUs)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return false;
    if (!convo->setLastRead(qint64(readTime), qint64(readTimestampUs)) && m_readCorrection)
        m_readCorrection(*convo);
    return true;
}

void KorvoCommitModel::flushAllListUpdates()
{
    KorvoConvo::flushAllPendingListUpdates();
}

bool KorvoCommitModel::convoBackupNeeded() const
{
    return KorvoConvo::isConvoBackupNeeded();
}

void KorvoCommitModel::scheduleConvoBackup(const KorvoMessageSession *session)
{
    if (!m_backups) {
        qInfo().noquote() << "MESSAGE COMMIT: conversation backup due, no backup service.";
        return;
    }
    m_backups->scheduleConvoBackup(session ? session->userSession() : nullptr);
}

void KorvoCommitModel::keyPairMaintenance(const KorvoMessageSession *session)
{
    if (KorvoSessionAccount *account = session ? session->keyPairAccount() : nullptr)
        KorvoKeyPair::keyPairMaintenance(account);
}

void KorvoCommitModel::purgeMigrationRoutes()
{
    KorvoConvo::purgeMlsMigrationRoutes();
}

QList<KorvoUser *> KorvoCommitModel::updateRoomValidity(KorvoUser &sender)
{
    const QByteArray key = sender.signingKey();
    const QString hash = sender.serverIdHash();
    KorvoUser *self = KorvoUserState::instance().self.load();
    QList<KorvoUser *> refresh;
    // A copy of the list: recording a validity takes the database mutex,
    // which is never awaited while a list lock is held.
    QList<KorvoNotifyList::Item> convos;
    KorvoConvo::convoList()->getAllItems(convos, true);
    for (const KorvoNotifyList::Item &item : std::as_const(convos)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo || convo->convoType != KorvoConvo::Room || !convo->isMember(&sender))
            continue;
        if (convo->memberValidityKey(hash) == key)
            continue;
        if (convo->addMemberValidity(&sender, key) && key.isEmpty() && &sender != self
            && !refresh.contains(&sender))
            refresh.append(&sender);
    }
    return refresh;
}

void KorvoCommitModel::refreshUsers(const QList<KorvoUser *> &users)
{
    if (m_userRefresh)
        m_userRefresh(users);
    else
        qInfo().noquote() << "MESSAGE COMMIT: no user status refresh, member keys stay as recorded.";
}

void KorvoCommitModel::deferRecordSaves(bool deferred)
{
    if (m_deferredSaves)
        m_deferredSaves->setSavesDeferred(deferred);
}

void KorvoCommitModel::saveDeferredRecords()
{
    if (m_deferredSaves)
        m_deferredSaves->saveDeferred();
}

qint64 KorvoCommitModel::syncElapsedMs()
{
    return m_syncTimer.isValid() ? m_syncTimer.elapsed() : 0;
}

} // namespace KorvoCore
