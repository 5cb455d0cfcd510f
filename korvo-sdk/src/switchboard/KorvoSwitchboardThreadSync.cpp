// The light streams of the switchboard worker: device sync (read positions
// shared between the user's devices, read receipts in one-to-one chats),
// presence and typing.
#include "switchboard/KorvoSwitchboardThread.h"

#include "Switchboard.pb.h"
#include "process/KorvoLog.h"
#include "switchboard/KorvoReadPositions.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QDebug>

#include <google/protobuf/text_format.h>

namespace KorvoCore {

namespace {

using Frame = SwitchboardMessage;

QString textFormat(const google::protobuf::Message &message)
{
    std::string text;
    google::protobuf::TextFormat::PrintToString(message, &text);
    return QString::fromStdString(text);
}

// Serializes a frame built for one kind; empty bytes (which make the send
// fail and log) when that fails or the kind is missing.
QByteArray serializeKind(const Frame &message, Frame::ContentCase kind, const char *missingText)
{
    if (message.content_case() != kind) {
        qInfo().noquote() << QString::fromLatin1(missingText) + QStringLiteral("\n")
                + KorvoLog::userData(textFormat(message));
        return {};
    }
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        qInfo().noquote() << QStringLiteral("SWITCHBOARD THREAD: Error - Failed to Serialize Message:\n")
                + KorvoLog::userData(textFormat(message));
        return {};
    }
    return QByteArray::fromStdString(bytes);
}

} // namespace

QString KorvoSwitchboardThread::switchboardGroupId(const QString &vGroupID)
{
    if (vGroupID.contains(QLatin1Char('-'))
        && (vGroupID.startsWith(QLatin1Char('S')) || vGroupID.startsWith(QLatin1Char('G'))))
        return vGroupID.mid(1);
    return vGroupID;
}

// --- device sync ------------------------------------------------------------

void KorvoSwitchboardThread::slotReportDeviceSync(KorvoSession *session, const QString &vGroupID,
                                                  quint64 lastViewTime, quint64 lastReadTime, int unreadCount,
                                                  const QString &senderServerId, qint64 msgTTL,
                                                  const QString &reportLabel)
{
    QWriteLocker locker(&lock);
    if (m_linkState != SBLoggedIn)
        return;
    qDebug().noquote() << QStringLiteral("Report Device Sync: unread count %1").arg(unreadCount);
    const int type = m_readPositions->convoType(vGroupID);
    bool readReceipt = false;
    if (type < 0)
        qWarning().noquote() << "Missing / invalid vgroupID detected during User Device Sync";
    else if (type == 0 && !senderServerId.isEmpty())
        readReceipt = m_readPositions->readReceiptsEnabled() && !m_readPositions->isBotUser(senderServerId)
            && msgTTL >= 0;

    const QString groupId = switchboardGroupId(vGroupID);
    const quint64 secs = lastReadTime / 1000000;
    const quint64 micros = lastReadTime % 1000000;
    Frame message;
    auto *sync = message.mutable_device_sync();
    sync->set_unread_message_count(unreadCount);
    auto *group = sync->add_vgroup();
    group->set_vgroup_id(groupId.toStdString());
    group->set_read_time(lastViewTime);
    group->set_secs(secs);
    group->set_micro_secs(micros);
    if (readReceipt) {
        group->add_sender_uname(senderServerId.toStdString());
        group->set_message_ttl(quint64(msgTTL));
        qDebug().noquote() << QStringLiteral("SWITCHBOARD THREAD: User Device Sync sent with Read Receipt, "
                                             "{ %1, %2, %3, %4, %5 }")
                                  .arg(groupId)
                                  .arg(lastViewTime)
                                  .arg(secs)
                                  .arg(KorvoLog::userData(senderServerId))
                                  .arg(msgTTL);
    } else {
        qDebug().noquote() << QStringLiteral("SWITCHBOARD THREAD: User Device Sync sent, { %1, %2, %3, %4 }")
                                  .arg(groupId)
                                  .arg(lastViewTime)
                                  .arg(secs)
                                  .arg(micros);
    }
    const QByteArray bytes = serializeKind(
        message, Frame::kDeviceSync, "SWITCHBOARD THREAD: Error - Failed to retrieve device sync info from protobuf:");
    sendSwitchboardMessage(session, bytes, message, reportLabel);
}

void KorvoSwitchboardThread::slotClearDeviceSync(KorvoSession *session, const KorvoDeviceSyncList &reports)
{
    QWriteLocker locker(&lock);
    if (m_linkState != SBLoggedIn)
        return;
    Frame message;
    auto *sync = message.mutable_device_sync();
    sync->set_unread_message_count(m_readPositions->totalUnreadMessages());
    for (const KorvoDeviceSyncReport &report : reports.reports) {
        auto *group = sync->add_vgroup();
        group->set_vgroup_id(switchboardGroupId(report.vGroupID).toStdString());
        group->set_secs(0);
        group->set_micro_secs(0);
        group->set_read_time(0);
    }
    const QByteArray bytes = serializeKind(
        message, Frame::kDeviceSync, "SWITCHBOARD THREAD: Error - Failed to retrieve read sync info from protobuf:");
    sendSwitchboardMessage(session, bytes, message, QStringLiteral("Read Sync CLEAR"));
}

void KorvoSwitchboardThread::processUserDeviceSync(KorvoSession *session, const SwitchboardMessage &message)
{
    const auto &sync = message.device_sync();
    if (sync.vgroup_size() == 0) {
        qWarning().noquote() << "SWITCHBOARD THREAD: User Device Sync is empty (probably initial Login state sync)";
        m_deferDeviceSync = false;
        return;
    }
    KorvoDeviceSyncList deferred;
    for (const auto &group : sync.vgroup()) {
        const QString id = QString::fromStdString(group.vgroup_id());
        const QString values = QStringLiteral("%1, %2, %3, %4")
                                   .arg(id)
                                   .arg(group.read_time())
                                   .arg(group.secs())
                                   .arg(group.micro_secs());
        if (m_deferDeviceSync) {
            qDebug().noquote() << "SWITCHBOARD THREAD: User Device Sync received, [" + values + "]";
            deferred.reports.append({id, group.read_time(), group.secs(), group.micro_secs()});
            continue;
        }
        if (m_readPositions->convoType(id) < 0)
            continue;
        qDebug().noquote() << "SWITCHBOARD THREAD: User Device Sync received, { " + values + " }";
        if (m_readPositions->setLastRead(id, group.read_time(), group.secs() * 1000000 + group.micro_secs()))
            continue;
        // Another device reported an older position: tell it ours.
        quint64 ownView = 0;
        quint64 ownRead = 0;
        m_readPositions->lastRead(id, &ownView, &ownRead);
        slotReportDeviceSync(session, id, ownView, ownRead, m_readPositions->totalUnreadMessages(), QString(), -1,
                             QStringLiteral("CORRECTION"));
    }
    if (!deferred.reports.isEmpty()) {
        qDebug().noquote() << QStringLiteral("SWITCHBOARD THREAD: Deferring %1 device sync reports.")
                                  .arg(deferred.reports.size());
        deferred.serializedSize = qint64(sync.ByteSizeLong());
        emit m_service->signalDeviceSyncCommit(session, m_syncPhase, deferred);
    }
    m_deferDeviceSync = false;
}

// --- presence ---------------------------------------------------------------

void KorvoSwitchboardThread::slotPresenceStatus(KorvoSession *session, int status)
{
    QWriteLocker locker(&lock);
    if (m_linkState != SBLoggedIn || !Frame::Presence::Status_IsValid(status))
        return;
    Frame message;
    message.mutable_presence()->set_status(Frame::Presence::Status(status));
    const QByteArray bytes = serializeKind(
        message, Frame::kPresence, "SWITCHBOARD THREAD: Error - Failed to retrieve presence info from protobuf:");
    sendSwitchboardMessage(session, bytes, message, QStringLiteral("Presence"));
}

// --- typing -----------------------------------------------------------------

void KorvoSwitchboardThread::slotSubscribeTyping(KorvoSession *session, const QSet<QString> &subscribe,
                                                 const QSet<QString> &unsubscribe)
{
    Frame message;
    auto *request = message.mutable_typing_indicator_subscribe();
    for (const QString &groupId : subscribe) {
        auto *entry = request->add_subscription_data();
        entry->set_group_id(groupId.toStdString());
        entry->set_action(Frame::SubscribeConversation::SUBSCRIBE_REQUEST);
    }
    for (const QString &groupId : unsubscribe) {
        auto *entry = request->add_subscription_data();
        entry->set_group_id(groupId.toStdString());
        entry->set_action(Frame::SubscribeConversation::UNSUBSCRIBE_REQUEST);
    }
    std::string bytes;
    if (!message.SerializeToString(&bytes))
        return;
    sendSwitchboardMessage(session, QByteArray::fromStdString(bytes), message, QString());
}

void KorvoSwitchboardThread::slotSendTypingActivity(KorvoSession *session, const KorvoTypingActivity &activity)
{
    Frame message;
    auto *typing = message.mutable_typing_indicator();
    typing->set_group_id(activity.switchboardGroupId().toStdString());
    typing->set_activity(activity.type == 2 ? Frame::TypingIndicatorMessage::VOICE_MEMO
                                            : Frame::TypingIndicatorMessage::KEYBOARD);
    std::string bytes;
    if (!message.SerializeToString(&bytes))
        return;
    sendSwitchboardMessage(session, QByteArray::fromStdString(bytes), message, QString());
}

void KorvoSwitchboardThread::processTypingActivity(const SwitchboardMessage &message)
{
    const auto &typing = message.typing_indicator();
    if (!typing.has_group_id() || !typing.has_uname() || !typing.has_expiration() || !typing.has_activity())
        return;
    KorvoTypingActivity activity;
    switch (typing.activity()) {
    case Frame::TypingIndicatorMessage::KEYBOARD:
        activity.type = 1;
        break;
    case Frame::TypingIndicatorMessage::VOICE_MEMO:
        activity.type = 2;
        break;
    default:
        activity.type = 0;
        break;
    }
    activity.groupId = QString::fromStdString(typing.group_id());
    activity.userName = QString::fromStdString(typing.uname());
    activity.time = typing.expiration();
    emit m_service->signalTypingActivityReceived(activity);
}

void KorvoSwitchboardThread::processTypingSubscribeResponse(const SwitchboardMessage &message)
{
    KorvoTypingSubscriptionResponses responses;
    for (const auto &entry : message.subscribe_resp().subscription_data())
        responses.append({QString::fromStdString(entry.group_id()), int(entry.code())});
    emit m_service->signalTypingSubscriptionResponses(responses);
}

// --- the one way out --------------------------------------------------------

bool KorvoSwitchboardThread::sendSwitchboardMessage(KorvoSession *session, const QByteArray &bytes,
                                                    const SwitchboardMessage &message, const QString &label)
{
    if (m_host->protocolTracing())
        qDebug().noquote() << "Sending switchboard message: " + textFormat(message);
    qint64 accepted = 0;
    QByteArray sealed;
    if (!bytes.isEmpty() && writeSealed(session, bytes, &sealed, &accepted) && accepted == sealed.size())
        return true;
    const QString appId = session ? m_loginAppId : QString();
    qCritical().noquote() << QStringLiteral("SWITCHBOARD THREAD: %1 send failure,  (%2 bytes): id = %3 payload = ")
                                     .arg(label)
                                     .arg(accepted)
                                     .arg(appId.isEmpty() ? QStringLiteral("<no session>") : appId)
            + KorvoLog::userData(textFormat(message));
    return false;
}

} // namespace KorvoCore
