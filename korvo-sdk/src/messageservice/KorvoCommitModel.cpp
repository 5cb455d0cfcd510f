#include "messageservice/KorvoCommitModel.h"

#include "messaging/KorvoAccount.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoMessageSession.h"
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

void KorvoCommitModel::processInbox(KorvoInbox &)
{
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

bool KorvoCommitModel::applyReadPosition(const QString &vGroupID, quint64, quint64)
{
    return KorvoConvo::convoForVGroupID(vGroupID) != nullptr;
}

qint64 KorvoCommitModel::syncElapsedMs()
{
    return 0;
}

} // namespace KorvoCore
