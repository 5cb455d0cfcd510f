// The receiving half of the switchboard worker: unseal, parse, trace,
// dispatch by kind and link state, the server-MSN guard, the log-on reply and
// the server pushes.
#include "switchboard/KorvoSwitchboardThread.h"

#include "Switchboard.pb.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoSocket.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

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

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

bool isKnownMessageType(qint64 type)
{
    static const QSet<qint64> known = {-1000, 1000, 3000, 4500, 4999, 5000, 6000, 8000, 9000, 9100, 9200};
    return known.contains(type) || (type >= 4000 && type <= 4007) || (type >= 4011 && type <= 4017)
        || (type >= 7000 && type <= 7005);
}

} // namespace

void KorvoSwitchboardThread::slotReceiveAndDecrypt(KorvoSession *session, const QByteArray &data)
{
    QByteArray out;
    const int code = activeSessionDecodeDataGCM(session, data, out, false);
    if (code != SessionCryptoDone) {
        // A frame that does not authenticate is dropped, but it is still a
        // sign of life of the link.
        qWarning().noquote() << QStringLiteral("SWITCHBOARD THREAD: Error - frame does not unseal, dropped (code %1).")
                                    .arg(code);
        m_watchdogActivity = true;
        m_pingAttemptsLeft = m_options.heartbeatPings;
        return;
    }
    slotReceivedProtobufMsg(session, out);
}

void KorvoSwitchboardThread::slotReceivedProtobufMsg(KorvoSession *session, const QByteArray &data)
{
    Frame message;
    if (!message.ParseFromArray(data.constData(), int(data.size()))) {
        qCritical().noquote() << "SWITCHBOARD THREAD: Error - Protocol Buffer Parsing Error.";
    } else {
        if (m_host->protocolTracing())
            qDebug().noquote() << "Recieved switchboard message: " + textFormat(message);
        dispatch(session, message);
    }
    m_watchdogActivity = true;
    m_pingAttemptsLeft = m_options.heartbeatPings;
}

void KorvoSwitchboardThread::dispatch(KorvoSession *session, const Frame &message)
{
    const int kind = int(message.content_case());
    if (kind == Frame::kLogon) {
        processLoginResponse(session, message);
        return;
    }
    if (kind == Frame::kKickUser) {
        processKickUser(int(message.kick_user().code()));
        return;
    }
    if (m_linkState != SBLoggedIn && m_linkState != SBSyncWait) {
        qWarning().noquote() << "SWITCHBOARD THREAD: Error - service thread not logged in, message ignored, message = "
                + KorvoSwitchboardTypes::kindLogName(kind);
        return;
    }
    dispatchLoggedIn(session, message);
}

void KorvoSwitchboardThread::dispatchLoggedIn(KorvoSession *session, const Frame &message)
{
    switch (message.content_case()) {
    case Frame::kDeleteUser:
        qInfo().noquote() << "SWITCHBOARD THREAD: Admin Device Suspend.";
        emit m_service->signalAdminDeviceSuspend();
        break;
    case Frame::kContactSync:
        qDebug().noquote() << "SWITCHBOARD THREAD: User Contact Update: legacy update message, refresh only "
                              "applied to self user account.";
        break;
    case Frame::kNewSettings:
        processNewSettings(QByteArray::fromStdString(message.new_settings().settings()));
        break;
    case Frame::kDownloadMessage:
        handleDownload(session, message);
        break;
    case Frame::kSyncEnd:
        if (m_options.mockMode)
            handleMockSyncEnd();
        else
            processSyncEnd(session);
        break;
    case Frame::kContactBackup:
        processUserContactBackup(session, QByteArray::fromStdString(message.contact_backup().blob()));
        break;
    case Frame::kAlert:
        processPushNotification(fromStd(message.alert().text()));
        break;
    case Frame::kNetworkUpdate:
        emit m_service->signalNetworkInfoRequested();
        break;
    case Frame::kDeviceAdd: {
        const auto &add = message.device_add();
        processDeviceAdd(add.accept_message_backup(), fromStd(add.new_device_pubkey()), add.hide_request());
        break;
    }
    case Frame::kDeviceVerification:
        processDeviceVerification(message);
        break;
    case Frame::kSendConfirmation:
        processDeliveryFailuresSession(session, message);
        break;
    case Frame::kComplianceBot:
        processUserComplianceBotUpdate(session, message);
        break;
    case Frame::kDeviceSync:
        processUserDeviceSync(session, message);
        break;
    case Frame::kTypingIndicator:
        processTypingActivity(message);
        break;
    case Frame::kSubscribeResp:
        processTypingSubscribeResponse(message);
        break;
    default:
        qWarning().noquote() << "SWITCHBOARD THREAD: Error - unsupported message type received, message ignored, "
                                "message = "
                + QStringLiteral("Unknown Message( id = %1 )").arg(int(message.content_case()));
        break;
    }
}

// --- the server-MSN guard and the downloads ---------------------------------

bool KorvoSwitchboardThread::isDuplicateMessage(qint64 serverMSN, bool isConfirmation)
{
    if (m_downloadCount == 0) {
        m_syncPhase = SyncOnLoginSyncStart;
        m_syncTimer.start();
        emit m_service->signalDownloadSyncStarted();
    }
    if (m_syncPhase == SyncOnLoginSyncStart)
        ++m_downloadCount;
    ++m_sessionItemCount;
    ++m_receiveSeqNum;
    if (serverMSN > m_highestServerMSN) {
        m_highestServerMSN = serverMSN;
        return false;
    }
    ++m_duplicateCount;
    qCritical().noquote() << QStringLiteral("SWITCHBOARD VALIDATION: received duplicate message ignored, MSN = %1, "
                                            "Last Server MSN  = %2")
                                 .arg(serverMSN)
                                 .arg(m_highestServerMSN);
    emit m_service->signalServerMsnOutOfOrder(true, !isConfirmation);
    return true;
}

void KorvoSwitchboardThread::handleDownload(KorvoSession *session, const Frame &message)
{
    if (!m_options.mockMode) {
        processNewMessage(session, message);
        return;
    }
    const auto &download = message.download_message();
    if (isDuplicateMessage(download.seq_number(), false))
        return;
    if (!validateDownloadMessage(download.timestamp(), download.micro_secs(), download.read_timestamp(),
                                 download.message_type(), fromStd(download.from_uname()),
                                 fromStd(download.from_appid()), fromStd(download.message_id()),
                                 fromStd(download.vgroup_id())))
        ++m_invalidCount;
}

bool KorvoSwitchboardThread::validateDownloadMessage(qint64 timestamp, qint64 usecs, qint64 readTime,
                                                     qint64 msgType, const QString &userIdHash,
                                                     const QString &appIdHash, const QString &msgId,
                                                     const QString &vgroupId)
{
    const char *failure = nullptr;
    if (timestamp <= 0)
        failure = "SWITCHBOARD VALIDATION: Invalid TIMESTAMP";
    else if (usecs > 999999)
        failure = "SWITCHBOARD VALIDATION: Invalid TIMESTAMP-USECS";
    else if (readTime < 0)
        failure = "SWITCHBOARD VALIDATION: Invalid READTIME";
    else if (!isKnownMessageType(msgType))
        failure = "SWITCHBOARD VALIDATION: Invalid MSGTYPE";
    else if (userIdHash.isEmpty())
        failure = "SWITCHBOARD VALIDATION: Invalid USERID-HASH";
    else if (appIdHash.isEmpty())
        failure = "SWITCHBOARD VALIDATION: Invalid APPID-HASH";
    else if (msgId.isEmpty())
        failure = "SWITCHBOARD VALIDATION: Invalid MSGID";
    else if (vgroupId.isEmpty())
        failure = "SWITCHBOARD VALIDATION: Invalid VGROUPID";
    if (!failure)
        return true;
    qWarning().noquote() << failure;
    return false;
}

QString KorvoSwitchboardThread::downloadRateText(const QString &label)
{
    Q_UNUSED(label)
    QString text = QString::number(m_downloadCount) + QStringLiteral(" messages downloaded");
    if (m_downloadCount == 0) {
        m_syncElapsedMs = 0;
        m_syncRate = 0;
        return text + QStringLiteral(".");
    }
    m_syncElapsedMs = (m_host->profiling() && m_syncTimer.isValid()) ? m_syncTimer.elapsed() : 0;
    m_syncRate = m_syncElapsedMs == 0 ? -1.0 : double(m_downloadCount) / (double(m_syncElapsedMs) / 1000.0);
    return text + QStringLiteral(", %1 milliseconds, %2 msgs/sec").arg(m_syncElapsedMs).arg(m_syncRate, 0, 'g', 6);
}

void KorvoSwitchboardThread::handleMockSyncEnd()
{
    if (m_host->profiling()) {
        QWriteLocker locker(&lock);
        m_syncReport = downloadRateText(QStringLiteral("SWITCHBOARD SYNC_END"));
        qInfo().noquote() << "SWITCHBOARD SYNC_END: Download Sync Completed, " + m_syncReport;
    }
    m_syncPhase = SyncOnLoginSyncEnd;
    if (m_downloadCount == 0)
        m_downloadCount = 1;
    emit m_service->signalLastServerMSNReached(m_highestServerMSN);
}

// --- the log-on reply -----------------------------------------------------

void KorvoSwitchboardThread::processLoginResponse(KorvoSession *session, const Frame &message)
{
    QWriteLocker locker(&lock);
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: processLoginResponse failed, no active session.";
        return;
    }
    const auto &logon = message.logon();
    const auto &flags = logon.feature_flags();
    const auto &typing = flags.typing_indicator();
    const qint64 pending = logon.pending_messages_count();
    m_pendingAtLogon = quint64(pending);
    if (pending != 0)
        emit m_service->signalDownloadAtLoginStart(int(pending));
    if (m_loginTimer)
        m_loginTimer->stop();
    if (!logon.response()) {
        qWarning().noquote() << "SWITCHBOARD THREAD: Socket closed, login failure.";
        m_linkState = SBLoginFailure;
        if (m_socket)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        return;
    }
    m_messageUpload = flags.message_upload();
    emit m_service->signalMessageUploadEnabled(m_messageUpload);
    const qint64 lastServerMSN = m_host->lastServerMSN();
    const qint64 nextClientMSN = m_host->nextClientMSN();
    const qint64 lastReceived = qint64(logon.last_received_client_msn());
    m_serverReceivedClientMSN = lastReceived;
    m_linkState = SBLoggedIn;
    qInfo().noquote() << statePrefix() + QStringLiteral("\nVersion info:")
            + QStringLiteral("\n\tClient Switchboard API Version = %1").arg(KorvoSwitchboardService::clientApiVersion)
            + QStringLiteral("\n\tServer Switchboard API Version = %1").arg(logon.api_version())
            + QStringLiteral("\n\tPending Messages = %1").arg(pending)
            + QStringLiteral("\n\nDownload Pipeline Statistics:")
            + QStringLiteral("\n\tSession Correlation ID = ") + KorvoSession::correlationId()
            + QStringLiteral("\n\tLast Received Server MSN  = %1").arg(lastServerMSN)
            + QStringLiteral("\n\nUpload Pipeline Statistics:")
            + QStringLiteral("\n\tUpload Pipline Status = ")
            + (m_messageUpload ? QStringLiteral("enabled") : QStringLiteral("disabled"))
            + QStringLiteral("\n\tLast Client MSN sent by client = %1").arg(nextClientMSN - 1)
            + QStringLiteral("\n\tLast Client MSN recv by Server = %1").arg(lastReceived)
            + QStringLiteral("\n\tNext Expected Client MSN (by Client)  = %1").arg(m_host->nextExpectedClientMSN())
            + QStringLiteral("\n");
    reportLinkState(SBSessionOpened, QString(), false, 0);
    startHeartbeat();
    if (m_messageUpload && !handleSendConfirmationGap(session, lastReceived + 1, nextClientMSN))
        qCritical().noquote() << QStringLiteral("SWITCHBOARD MESSAGE UPLOAD SYNC: Last MSN received by server = %1, "
                                                "Last Client MSN sent by client = %2")
                                     .arg(lastReceived)
                                     .arg(nextClientMSN - 1);
    m_retryCount = 0;
    m_initialRetry = false;
    m_downloadCount = 0;
    m_sessionItemCount = 0;
    m_duplicateCount = 0;
    m_invalidCount = 0;
    m_highestServerMSN = lastServerMSN;
    m_sessionStamp = quint64(QDateTime::currentMSecsSinceEpoch());
    slotPresenceStatus(session, m_presenceEnabled ? Frame::Presence::ACTIVE : Frame::Presence::DISABLED);
    emit m_service->signalTypingConfigure(typing.one_to_one_msg_support(), typing.multi_user_msg_support(),
                                          typing.refresh_time_ms());
}

bool KorvoSwitchboardThread::writeSealed(KorvoSession *session, const QByteArray &bytes, QByteArray *sealed,
                                         qint64 *accepted)
{
    if (!m_socket || !m_socket->isValid())
        return false;
    if (activeSessionEncodeDataGCM(session, bytes, *sealed, false) != SessionCryptoDone)
        return false;
    *accepted = m_socket->sendBinaryMessage(*sealed);
    return true;
}

// --- pushes ---------------------------------------------------------------

void KorvoSwitchboardThread::processKickUser(int code)
{
    qInfo().noquote() << QStringLiteral("SWITCHBOARD THREAD: Admin User Kick Received. Code = %1").arg(code);
    emit m_service->signalAdminUserSuspend(code, KorvoSwitchboardTypes::kickReasonText(code));
    if (code != Frame::KickUser::OIDC_NEED_MIGRATE)
        slotLogout(SBLogoffSilent | SBLogoffNoFlush);
}

void KorvoSwitchboardThread::processNewSettings(const QByteArray &settings)
{
    const QByteArray decoded = QByteArray::fromBase64(settings);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decoded, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "SWITCHBOARD THREAD: Json Parsing Error (User Settings), " + error.errorString()
                + ", Array = " + KorvoLog::userData(QString::fromUtf8(decoded));
        return;
    }
    qInfo().noquote() << "SWITCHBOARD THREAD: User settings update to environment.";
    emit m_service->signalGuardSettingsUpdate(document.object());
    emit m_service->signalAdminSettingsUpdate(KorvoSwitchboardTypes::backoffDelay(2, m_host->random32()));
}

void KorvoSwitchboardThread::processSyncEnd(KorvoSession *session)
{
    Q_UNUSED(session)
    {
        QWriteLocker locker(&lock);
        m_syncReport = downloadRateText(QStringLiteral("SWITCHBOARD SYNC_END"));
    }
    qInfo().noquote() << "SWITCHBOARD SYNC_END: Download Sync Completed, " + m_syncReport;
    m_syncPhase = SyncOnLoginSyncEnd;
    reportLinkState(SBSessionSyncEnd, QString(), false, m_receiveSeqNum);
    emit m_service->signalSyncEndCommit(SyncOnLoginSyncEnd);
    m_syncPhase = SyncOnNormal;
    if (m_downloadCount == 0)
        m_downloadCount = 1;
}

void KorvoSwitchboardThread::processUserContactBackup(KorvoSession *session, const QByteArray &blob)
{
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: processUserContactBackup failed, no active session.";
        return;
    }
    if (blob.isEmpty())
        qInfo().noquote() << "SWITCHBOARD THREAD: User Contact Restore (from rest call).";
    else
        qInfo().noquote() << "SWITCHBOARD THREAD: User Contact Restore (from data).";
    emit m_service->signalContactRestoreRequested(blob);
}

void KorvoSwitchboardThread::processPushNotification(const QString &text)
{
    qInfo().noquote() << "SWITCHBOARD THREAD: Push Notification: " + KorvoLog::userData(text);
    emit m_service->signalPushNotification(text);
}

void KorvoSwitchboardThread::processDeviceAdd(bool acceptMsgBackup, const QString &pubkey, bool hideRequest)
{
    qInfo().noquote() << QStringLiteral("SWITCHBOARD THREAD: Received device add request (acceptBackup = %1, "
                                        "hideRequest = %2)")
                             .arg(acceptMsgBackup ? "true" : "false", hideRequest ? "true" : "false");
    QString newDeviceKey;
    if (!hideRequest) {
        newDeviceKey = pubkey;
        qDebug().noquote() << QStringLiteral("SWITCHBOARD THREAD: Device Add Received, New Device Pubkey (%1) = ")
                                      .arg(pubkey.size())
                + KorvoLog::userData(pubkey);
    }
    emit m_service->signalDeviceAddRequest(acceptMsgBackup, newDeviceKey, hideRequest);
}

void KorvoSwitchboardThread::processDeviceVerification(const Frame &message)
{
    const auto &verification = message.device_verification();
    QString code;
    if (verification.has_code()) {
        code = fromStd(verification.code());
        qDebug().noquote() << "processDeviceVerification CODE:";
    } else {
        qDebug().noquote() << "processDeviceVerification NO CODE:";
    }
    bool show = false;
    if (verification.has_hide_request()) {
        show = !verification.hide_request();
        qDebug().noquote() << (show ? "processDeviceVerification DON'T HIDE:" : "processDeviceVerification HIDE:");
    }
    QString deviceType;
    if (verification.has_new_device_type()) {
        deviceType = KorvoSwitchboardTypes::deviceTypeName(verification.new_device_type());
        qDebug().noquote() << QStringLiteral("processDeviceVerification %1 %2")
                                  .arg(verification.new_device_type())
                                  .arg(deviceType);
    }
    emit m_service->signalAtoDeviceAdd(show, code, deviceType);
}

void KorvoSwitchboardThread::processUserComplianceBotUpdate(KorvoSession *session, const Frame &message)
{
    const int clientType = m_host->clientType();
    if (clientType == 0 || clientType == 2) {
        qInfo().noquote() << "SWITCHBOARD THREAD: Disregarding compliance configuration";
        return;
    }
    const auto &bot = message.compliance_bot();
    qDebug().noquote() << "SWITCHBOARD THREAD: processUserComplianceBotUpdate, is enabled:"
                       << bot.is_compliance_bot_enabled();
    if (session)
        emit m_service->signalComplianceBotUpdate(fromStd(bot.compliance_bot_name()),
                                                  fromStd(bot.compliance_bot_uname()),
                                                  fromStd(bot.compliance_bot_key()), bot.is_compliance_bot_enabled());
}

} // namespace KorvoCore
