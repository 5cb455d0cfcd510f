#include "messageservice/KorvoRoomStatusAndRecoveryContext.h"

#include "database/KorvoConvoList.h"
#include "messageservice/KorvoMsgSubscriber.h"
#include "messageservice/KorvoMsgSubscriberMgr.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "process/KorvoLog.h"
#include "transport/KorvoRequestTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace KorvoCore {

namespace {

constexpr int kRoomStatusType = 87;
constexpr int kRecoveryV1Needed = 1;

QList<QPointer<KorvoConvo>> snapshot(KorvoConvoList *list)
{
    QList<KorvoNotifyList::Item> items;
    list->getAllItems(items, true);
    QList<QPointer<KorvoConvo>> convos;
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        if (auto *convo = qobject_cast<KorvoConvo *>(item.data()))
            convos.append(convo);
    }
    return convos;
}

QString roomText(const KorvoConvo *convo)
{
    const QString id = KorvoLog::redactUserData() ? convo->vGroupID.left(15) : convo->vGroupID;
    return QStringLiteral("{ vgroupId : ") + id + QStringLiteral(", roomName : ") + KorvoLog::userData(convo->title());
}

QString dateText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

KorvoRoomStatusAndRecoveryContext::KorvoRoomStatusAndRecoveryContext(KorvoSession *session, int recoveryWindowSecs,
                                                                     qint64 requestId)
    : KorvoRequestContext(kRoomStatusType, requestId, session, 0)
    , recoveryWindowSecs(recoveryWindowSecs)
{
    isLocal = true;
}

QString KorvoRoomStatusAndRecoveryContext::formatDuration(qint64 s)
{
    const qint64 days = s / 86400;
    const qint64 hours = s / 3600 - 24 * days;
    const qint64 minutes = s / 60 - 60 * (s / 3600);
    return QCoreApplication::translate("KorvoUtil", "* %1d %2h %3m %4s")
        .arg(days)
        .arg(hours)
        .arg(minutes)
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool KorvoRoomStatusAndRecoveryContext::runLocalTask()
{
    KorvoConvoList *list = KorvoConvo::convoList();
    if (!list) {
        qCritical().noquote() << typeName() + QStringLiteral(": convo list not initialized.");
        emit signalRequestCompleted(this);
        return false;
    }
    const QList<QPointer<KorvoConvo>> convos = snapshot(list);
    KorvoMsgSubscriber *manager = KorvoMsgSubscriberMgr::instance()->recoveryMgr();
    bool allSynced = true;
    for (const QPointer<KorvoConvo> &convo : convos) {
        if (!convo)
            continue;
        if (!convo->isRoomStateReady()) {
            allSynced = false;
            if (recoveryWindowSecs < 1) {
                if (manager)
                    manager->sendRoomRecoveryRequest(convo);
                continue;
            }
            reviewUnsyncedRoom(convo, manager);
        } else if (convo->isMLS && !convo->isMLSSynced) {
            qWarning().noquote() << typeName() + QStringLiteral(": Non-Synced MLS chat, ") + roomText(convo)
                                        + QStringLiteral(" }");
        }
    }
    if (allSynced)
        qInfo().noquote() << typeName() + QStringLiteral(": All rooms are synced.");
    finish();
    return true;
}

void KorvoRoomStatusAndRecoveryContext::reviewUnsyncedRoom(KorvoConvo *convo, KorvoMsgSubscriber *manager)
{
    // The recovery date is the time of the room's last recovery request, its
    // recovery state the pending recovery mark.
    const qint64 now = KorvoConvo::environment().applicationSeconds();
    const qint64 recoveryDate = convo->lastRecoverTimestamp;
    const qint64 unsynced = now - recoveryDate;
    const bool expired = unsynced > recoveryWindowSecs && recoveryDate != 0;
    qInfo().noquote() << typeName() + QStringLiteral(": Unrecovered room, attempting legacy room state recovery ")
                                + roomText(convo) + QStringLiteral(", recoveryDate : (") + QString::number(recoveryDate)
                                + QStringLiteral(") ") + dateText(recoveryDate) + QStringLiteral(", unsyncedTime : ")
                                + formatDuration(unsynced) + QStringLiteral(" (")
                                + QString::number(convo->messageList.count()) + QStringLiteral(" messages)")
                                + (expired ? QStringLiteral(" (EXPIRED)") : QString())
                                + QStringLiteral(", recoveryState : ")
                                + KorvoConvo::recoveryStateName(convo->pendingRecovery) + QStringLiteral(" }");
    if (!manager || expired || convo->pendingRecovery != kRecoveryV1Needed)
        return;
    qInfo().noquote() << typeName() + QStringLiteral(": Retrying recovery on room, ") + roomText(convo)
                                + QStringLiteral(" }");
    manager->sendRoomRecoveryRequest(convo);
}

void KorvoRoomStatusAndRecoveryContext::finish()
{
    if (autoDelete) {
        deleteLater();
        return;
    }
    emit signalRequestCompleted(this);
}

} // namespace KorvoCore
