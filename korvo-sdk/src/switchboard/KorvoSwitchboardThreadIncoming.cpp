// The incoming half of the switchboard worker's traffic: a stored message
// becomes an inbox record for the commit worker, its sender is validated
// first when the record cannot be trusted yet, and the log-on download is
// held back at the flow-control limit.
#include "switchboard/KorvoSwitchboardThread.h"

#include "Switchboard.pb.h"
#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "switchboard/KorvoSenderDirectory.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoSocket.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QDebug>
#include <QLoggingCategory>

namespace KorvoCore {

namespace {

// Parameter keys of a sender validation request.
constexpr int kParamVGroupId = 1;
constexpr int kParamRecord = 32;
constexpr int kParamRoomKey = 34;
constexpr int kParamRetry = 35;
constexpr int kParamSessionStamp = 36;

// Failed answers beyond this retry number end the download.
constexpr int kMaxValidationRetry = 9;

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

QString cutForLog(const QString &hash)
{
    return KorvoLog::redactUserData() ? hash.left(10) : hash;
}

// F(n + 1) of the sequence 1, 1, 2, 3, 5, ... indexed from 0.
quint64 fibonacci(int index)
{
    quint64 previous = 0;
    quint64 current = 1;
    for (int i = 0; i < index; ++i) {
        const quint64 next = previous + current;
        previous = current;
        current = next;
    }
    return current;
}

} // namespace

int KorvoSwitchboardThread::validationBackoffMs(int retry, quint32 random)
{
    if (retry <= 0)
        return 0;
    const quint64 percent = 1 + random % 100;
    return int(500 * fibonacci(retry) * percent / 100);
}

void KorvoSwitchboardThread::processNewMessage(KorvoSession *session, const SwitchboardMessage &message)
{
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: processNewMessage failed, no active session.";
        return;
    }
    const auto &download = message.download_message();
    const qint64 serverMSN = download.seq_number();
    if (isDuplicateMessage(serverMSN, false))
        return;
    const QString userAlias = m_directory->secureAlias(fromStd(download.from_uname()));
    const QString appAlias = m_directory->secureAlias(fromStd(download.from_appid()));
    const QString messageId = fromStd(download.message_id());
    if (m_host->runtimeMode() != 2)
        logDownload(serverMSN, messageId, qint32(download.message_type()));
    if (download.has_encryption_type()
        && download.encryption_type() == SwitchboardMessage::DownloadMessage::MLS) {
        // No MLS handler exists in this client: the message cannot be read.
        qWarning().noquote() << "SWITCHBOARD DOWNLOAD: Discarded MLS message as MLS service is disabled in "
                                "environment.";
        return;
    }
    KorvoUser *sender = m_directory->cachedSender(userAlias);
    bool created = false;
    if (!sender) {
        sender = m_directory->senderForIdHash(fromStd(download.from_uname()));
        created = true;
    }
    if (!sender) {
        dropUncreatableSender(session, download);
        return;
    }
    if (download.timestamp() == m_host->appClockSecond())
        emit m_service->signalAppClockMilliseconds(int(download.micro_secs() / 1000));

    auto arrival = KorvoInboxArrivalPtr::create();
    // One allocation for the record and its reference count: this runs for
    // every message of a log-on backlog.
    arrival->record = QSharedPointer<KorvoInbox>::create(
        KorvoMessage::Downloaded, false, messageId, fromStd(download.vgroup_id()), qint32(download.message_type()),
        qint32(download.read_timestamp()), qint32(download.timestamp()), qint32(download.micro_secs()), appAlias,
        userAlias, serverMSN, nullptr, nullptr);
    m_directory->attachSender(*arrival->record, sender);
    arrival->encryptedBody = QByteArray::fromStdString(download.message_body());
    arrival->createdSender = created;
    arrival->newlyReceived = m_linkState != SBLoggedOut;
    if (download.has_encryption_type()) {
        const int type = int(download.encryption_type());
        if (type < 0 || type > 2) {
            qCritical().noquote() << "Invalid encryption type. Dropping message";
            return;
        }
        arrival->encryptionType = type;
    }
    arrival->receiveSeqNum = m_receiveSeqNum;
    requestSenderValidation(session, arrival);
    // The receiver pulls the record to its own thread.
    arrival->record->moveToThread(nullptr);
    emit m_service->signalInboxReceived(session, m_syncPhase, arrival);
    applyFlowControl();
}

// Written once per received message: built in one buffer and handed to the
// message logger as it stands, without a debug stream around it (half the
// cost of the line lay in that stream).
void KorvoSwitchboardThread::logDownload(qint64 serverMSN, const QString &messageId, qint32 messageType)
{
    const QLoggingCategory *category = QLoggingCategory::defaultCategory();
    if (!category || !category->isInfoEnabled())
        return;
    const QString correlationId = KorvoSession::correlationId();
    const QString type = KorvoMessage::msgTypeToString(messageType);
    QString line;
    line.reserve(80 + correlationId.size() + messageId.size() + type.size());
    line.append(QLatin1String("SWITCHBOARD DOWNLOAD: { CorrId : "))
        .append(correlationId)
        .append(QLatin1String(", serverMSN : "))
        .append(QString::number(serverMSN))
        .append(QLatin1String(", msgID : "))
        .append(messageId)
        .append(QLatin1String(", msgType : "))
        .append(type)
        .append(QLatin1String(" }"));
    const QMessageLogContext context(nullptr, 0, nullptr, category->categoryName());
    qt_message_output(QtInfoMsg, context, line);
}

void KorvoSwitchboardThread::dropUncreatableSender(KorvoSession *session,
                                                   const SwitchboardMessage_DownloadMessage &download)
{
    qCritical().noquote() << QStringLiteral("SWITCHBOARD THREAD: Create new user failed. Dropped message")
                                 + QStringLiteral("\n\tServer MSN        : %1").arg(download.seq_number())
                                 + QStringLiteral("\n\tServer UserID Hash: ") + cutForLog(fromStd(download.from_uname()))
                                 + QStringLiteral("\n\tServer AppID  Hash: ") + cutForLog(fromStd(download.from_appid()))
                                 + QStringLiteral("\n\tServer MsgID      : ") + fromStd(download.message_id())
                                 + QStringLiteral("\n\tMessage Type      : %1").arg(download.message_type())
                                 + QStringLiteral("\n\tMessage Time      : %1").arg(download.timestamp())
                                 + QStringLiteral("\n\tVgroupID          : ") + fromStd(download.vgroup_id());
    // The last server MSN may only move behind the messages the commit
    // worker has stored: it learns of the drop in arrival order.
    emit m_service->signalDownloadDropped(session, m_syncPhase, download.seq_number());
}

void KorvoSwitchboardThread::applyFlowControl()
{
    if (m_syncPhase != SyncOnLoginSyncStart || m_syncDownloadLimit == 0 || m_syncDownloadLimit >= m_downloadCount)
        return;
    QWriteLocker locker(&lock);
    m_linkState = SBSyncWait;
    if (!m_socket)
        return;
    if (m_socket->isValid())
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    else
        reportLinkState(SBSessionSyncWait, QString(), false, m_receiveSeqNum);
}

void KorvoSwitchboardThread::requestSenderValidation(KorvoSession *session, const KorvoInboxArrivalPtr &arrival)
{
    KorvoInbox &record = *arrival->record;
    bool roomKey = false;
    if (!m_directory->needsValidation(record, &roomKey))
        return;
    auto *sender = qobject_cast<KorvoUser *>(record.senderUser);
    const QString key = sender ? sender->userIDHash : record.senderUserID;
    if (!m_pendingValidations.contains(key)) {
        qInfo().noquote() << "MESSAGE COMMIT: Sender = " + KorvoLog::userData(m_directory->senderName(sender))
                + ", App = " + KorvoLog::userData(record.senderAppID) + ", pending user validation.";
        HeldValidation held{QPointer<KorvoSession>(session), QPointer<KorvoUser>(sender), key, record.vGroupID,
                            roomKey, arrival.toWeakRef()};
        submitSenderValidation(held, 0);
        m_pendingValidations[key].append(record.senderAppID);
        arrival->issuedValidation = true;
        qInfo().noquote() << QStringLiteral("SWITCHBOARD VALIDATION REQUEST: Pending Sender Validation Requests "
                                            "Remaining: %1")
                                 .arg(m_pendingValidations.size());
    }
    arrival->heldForSenderValidation = true;
}

void KorvoSwitchboardThread::submitSenderValidation(const HeldValidation &held, int retry)
{
    // The request refers to the held message by a token: a flush forgets the
    // token, and a late answer then finds nothing to retry.
    const quint64 token = ++m_lastValidationToken;
    m_heldValidations.insert(token, held);
    auto *context = new KorvoUserValidateUpdate(held.session.data(), {held.sender.data()}, true, true, 0);
    context->parameters.insert(kParamSessionStamp, quint64(m_sessionStamp));
    context->parameters.insert(kParamRetry, retry);
    context->parameters.insert(kParamRecord, token);
    context->parameters.insert(kParamVGroupId, held.vGroupID);
    context->parameters.insert(kParamRoomKey, held.roomKey);
    context->showAlias = true;
    context->validationMode = 1;
    connect(context, &KorvoUserValidateUpdate::signalRequestCompleted, this,
            &KorvoSwitchboardThread::slotValidationComplete, Qt::QueuedConnection);
    const int delay = validationBackoffMs(retry, m_host->random32());
    if (retry > 0)
        qInfo().noquote() << QStringLiteral("MESSAGE COMMIT: Re-issuing validation request. Retry = %1, "
                                            "Backoff = %2ms.")
                                 .arg(retry)
                                 .arg(delay);
    if (!m_directory->submit(context, delay)) {
        qWarning().noquote() << "SWITCHBOARD VALIDATION: no task service took the sender validation request.";
        // A refusing service may already have answered the request as failed:
        // the answer finds no held message, and the request goes after it.
        m_heldValidations.remove(token);
        context->deleteLater();
    }
}

void KorvoSwitchboardThread::slotValidationComplete(KorvoUserValidateUpdate *context)
{
    if (!context)
        return;
    const quint64 token = context->parameters.value(kParamRecord).toULongLong();
    const HeldValidation held = m_heldValidations.take(token);
    const bool current = m_linkState == SBSyncWait
        || (m_linkState == SBLoggedIn
            && context->parameters.value(kParamSessionStamp).toULongLong() == m_sessionStamp);
    if (!current) {
        qInfo().noquote() << "SWITCHBOARD THREAD: Discarding validation response from previous switchboard session.";
        context->deleteLater();
        return;
    }
    KorvoUser *user = context->users.isEmpty() ? nullptr : context->users.first();
    if (!user) {
        qWarning().noquote() << "MESSAGE COMMIT: Invalid sender instance returned from user validation response.";
        context->deleteLater();
        return;
    }
    if (context->apiStatus != 0 || !context->errorText.isEmpty()) {
        validationFailed(context, held, user);
        context->deleteLater();
        return;
    }
    if (!m_pendingValidations.contains(user->userIDHash)) {
        qInfo().noquote() << "SWITCHBOARD THREAD: validation response ignored, no pending request (probably purged).";
        context->deleteLater();
        return;
    }
    m_pendingValidations.remove(user->userIDHash);
    emit m_service->signalSenderValidated(held.session.data(), SyncOnSenderValidation, context);
    qInfo().noquote() << QStringLiteral("SWITCHBOARD VALIDATION COMPLETE: Pending Sender Validation Requests "
                                        "Remaining: %1")
                             .arg(m_pendingValidations.size());
}

void KorvoSwitchboardThread::validationFailed(KorvoUserValidateUpdate *context, const HeldValidation &held,
                                              KorvoUser *user)
{
    const QString start = "SWITCHBOARD THREAD: Sender = " + KorvoLog::userData(m_directory->senderName(user))
        + ", failed user validation, error = " + context->errorText;
    const int retry = context->parameters.value(kParamRetry).toInt();
    if (context->errorText == QLatin1String("Host Sleep")) {
        qInfo().noquote() << start + ", aborting download and performing message flush.";
        forceSocketClose(held.session.data(), SyncOnFlushNoAck, false, QString());
    } else if (retry > kMaxValidationRetry) {
        qInfo().noquote() << start + ", aborting download and performing message flush, and user logout";
        forceSocketClose(held.session.data(), SyncOnFlushNoAck, true, QStringLiteral("Validation Failure"));
    } else {
        qInfo().noquote() << start;
        // A flush in between forgot the held message: nothing is left to retry.
        if (held.sender)
            submitSenderValidation(held, retry + 1);
    }
}

void KorvoSwitchboardThread::clearPendingValidations()
{
    m_pendingValidations.clear();
    m_heldValidations.clear();
}

int KorvoSwitchboardThread::pendingValidationCount() const
{
    return m_pendingValidations.size();
}

} // namespace KorvoCore
