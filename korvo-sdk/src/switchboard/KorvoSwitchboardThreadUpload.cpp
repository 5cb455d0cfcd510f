// The sending half of the switchboard worker's traffic: a prepared send
// context becomes one numbered send_message frame, its confirmation is
// applied to the context (or, when that is gone, to the stored outbox
// record), and a gap in the confirmed client MSNs fails the sends that fell
// into it.
#include "switchboard/KorvoSwitchboardThread.h"

#include "Switchboard.pb.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "process/KorvoLog.h"
#include "session/KorvoSession.h"
#include "switchboard/KorvoSwitchboardHost.h"
#include "switchboard/KorvoSwitchboardService.h"

#include <QDebug>

#include <google/protobuf/text_format.h>

namespace KorvoCore {

namespace {

using Frame = SwitchboardMessage;
using Confirmation = SwitchboardMessage::SendMessageConfirmation;

constexpr quint64 kNoMsn = quint64(-1);
constexpr int kDeliveryFailure = 2002;

QString textFormat(const google::protobuf::Message &message)
{
    std::string text;
    google::protobuf::TextFormat::PrintToString(message, &text);
    return QString::fromStdString(text);
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

bool isSelfOnlyType(int type)
{
    return type == 4012 || type == 4014;
}

void addTargets(google::protobuf::RepeatedPtrField<Frame::AppTarget> *out, const QList<KorvoComposeCtx::Target> &in)
{
    for (const KorvoComposeCtx::Target &target : in) {
        Frame::AppTarget *entry = out->Add();
        entry->set_app_id(toStd(target.first));
        entry->set_domain(toStd(target.second));
    }
}

QString typeName(int type)
{
    return KorvoMessage::msgTypeToString(type);
}

} // namespace

int KorvoSwitchboardThread::confirmationClientCode(bool present, int errorCode)
{
    if (!present)
        return 0;
    static const int codes[] = {0, 2002, 2003, 9, 17, 4, 3, 18, 2004, 2005, -2, 2012, 2013, 2014, 2015, 2016, 2017};
    if (errorCode < 0 || errorCode >= int(std::size(codes)))
        return -2;
    if (errorCode == Confirmation::UNKNOWN)
        qDebug().noquote() << "SWITCHBOARD SEND CONFIRMATION: Unknown error returned.";
    return codes[errorCode];
}

QByteArray KorvoSwitchboardThread::createSendMessageProtobuf(SwitchboardMessage &message, KorvoSendContext *context,
                                                             quint64 clientMSN)
{
    KorvoComposeCtx *compose = context->composeCtx.get();
    Frame::SendMessage *send = message.mutable_send_message();
    Frame::SenderInfo *sender = send->mutable_sender();
    QString vGroupID = compose ? compose->vGroupID : QString();
    if (compose) {
        sender->set_app_id(toStd(compose->senderAppId));
        sender->set_username_hash(toStd(compose->senderUsernameHash));
        sender->set_device_id(toStd(compose->senderDeviceId));
        sender->set_correlation_id(toStd(compose->correlationId));
        if (compose->isMls && isSelfOnlyType(compose->msgType)
            && (vGroupID.startsWith(QLatin1Char('S')) || vGroupID.startsWith(QLatin1Char('G'))))
            vGroupID = vGroupID.mid(1);
        send->set_ttl(quint64(compose->ttl));
        send->set_message_type(quint32(quint16(compose->msgType)));
    }
    send->set_vgroup_id(toStd(vGroupID));
    send->set_client_msn(clientMSN);
    if (compose && compose->noNodes) {
        qDebug().noquote() << "SWITCHBOARD THREAD: createSendMessageProtobuf(), excluded payload from protocol "
                              "buffer, no targets.";
    } else if (compose) {
        send->set_encrypted_message(compose->packet.constData(), size_t(compose->packet.size()));
        send->set_message_hash(toStd(compose->messageHash));
        addTargets(send->mutable_recipients(), compose->recipientTargets);
        addTargets(send->mutable_outbox(), compose->outboxTargets);
    }
    send->set_request_id(quint64(context->requestId));
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        qCritical().noquote() << "SWITCHBOARD THREAD: Error - Failed to Serialize Message:\n"
                + KorvoLog::userData(textFormat(message));
        return {};
    }
    return QByteArray::fromStdString(bytes);
}

void KorvoSwitchboardThread::slotMessageSendSwitchboard(KorvoSession *session, KorvoSendContext *context)
{
    if (!context)
        return;
    QWriteLocker locker(&lock);
    if (m_linkState != SBLoggedIn || !session) {
        failSendLocally(context);
        return;
    }
    const quint64 clientMSN = quint64(m_host->nextClientMSN());
    Frame message;
    const QByteArray bytes = createSendMessageProtobuf(message, context, clientMSN);
    KorvoComposeCtx *compose = context->composeCtx.get();
    const QString label = compose ? typeName(compose->msgType) : QStringLiteral("Korvo Message");
    if (!sendSwitchboardMessage(session, bytes, message, label)) {
        failSendLocally(context);
        return;
    }
    QString details;
    if (compose) {
        const int inbox = compose->recipientTargets.size();
        const int outbox = compose->outboxTargets.size();
        details = QStringLiteral(" { reqId : %1, msgType : %2, inboxApps : %3, outboxApps : %4, totalApps : %5, "
                                 "bytesSent : %6 }")
                      .arg(context->requestId)
                      .arg(label)
                      .arg(inbox)
                      .arg(outbox)
                      .arg(inbox + outbox)
                      .arg(bytes.size());
    }
    context->logElapsedTime(QStringLiteral("Message Send Complete") + details, QStringLiteral("MESSAGE SEND"));
    context->setClientMsn(clientMSN);
    m_pendingSends.insert(clientMSN, context);
    m_host->setNextClientMSN(qint64(clientMSN) + 1);
}

void KorvoSwitchboardThread::failSendLocally(KorvoSendContext *context)
{
    KorvoOutbox *record = context->outbox();
    KorvoComposeCtx *compose = context->composeCtx.get();
    if (!record && compose)
        record = compose->createOutbox(compose->body, false);
    if (!record)
        return;
    context->setSendConfirmation(record->msgId(), 0, kDeliveryFailure, QString(), kNoMsn, kNoMsn, false);
    context->processResponse();
}

void KorvoSwitchboardThread::processDeliveryFailuresSession(KorvoSession *session, const SwitchboardMessage &message)
{
    const Confirmation &confirmation = message.send_confirmation();
    if (isDuplicateMessage(qint64(confirmation.server_msn()), true))
        return;
    if (session) {
        m_serverReceivedClientMSN = qint64(confirmation.client_msn());
        const qint64 expected = m_host->nextExpectedClientMSN();
        if (!handleSendConfirmationGap(session, expected, qint64(confirmation.client_msn())))
            qCritical().noquote() << QStringLiteral("SWITCHBOARD MESSAGE UPLOAD SYNC: MSN received for send confirm = "
                                                    "%1, less than Next Expected MSN for send confirm = %2")
                                         .arg(confirmation.client_msn())
                                         .arg(expected);
    } else {
        qWarning().noquote() << "SWITCHBOARD THREAD: processDeliveryFailuresSession failed, no active session.";
    }
    KorvoSendContext *context = m_pendingSends.take(confirmation.client_msn()).data();
    if (context && context->isMessageSend) {
        context->logElapsedTime(QStringLiteral("Message Upload Send Confirmation (Request-Id: %1)")
                                    .arg(confirmation.request_id()),
                                QStringLiteral("MESSAGE SEND"));
        applyResponseToContext(session, confirmation, context, false);
        return;
    }
    applyResponseToOutbox(session, confirmation, false);
}

void KorvoSwitchboardThread::applyResponseToContext(KorvoSession *session,
                                                    const SwitchboardMessage_SendMessageConfirmation &confirmation,
                                                    KorvoSendContext *context, bool forced)
{
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: applyResponseToContext failed, no active session.";
        return;
    }
    const quint64 ownMSN = context->clientMsn();
    if (!forced && ownMSN != kNoMsn)
        qInfo().noquote() << QStringLiteral("SWITCHBOARD DOWNLOAD: CorrId = %1, serverMSN = %2, clientMSN = %3, "
                                            "MsgType_SendConfirmation (%4), from context.")
                                 .arg(KorvoSession::correlationId())
                                 .arg(confirmation.server_msn())
                                 .arg(confirmation.client_msn())
                                 .arg(typeName(context->messageType));
    raiseComplianceSignal(confirmation);
    const int code = confirmationClientCode(confirmation.has_error_code(), int(confirmation.error_code()));
    context->setSendConfirmation(QString::fromStdString(confirmation.message_id()), confirmation.timestamp(), code,
                                 QString::fromStdString(confirmation.error_detail()), ownMSN,
                                 confirmation.server_msn(), forced);
    emit m_service->signalSendConfirmCommit(m_syncPhase, context, nullptr);
    if (m_host->nextExpectedClientMSN() < qint64(ownMSN) + 1)
        m_host->setNextExpectedClientMSN(qint64(ownMSN) + 1);
}

void KorvoSwitchboardThread::raiseComplianceSignal(const SwitchboardMessage_SendMessageConfirmation &confirmation)
{
    // Both codes mean the server wants compliance information this client
    // did not send.
    if (confirmation.has_error_code()
        && (confirmation.error_code() == Confirmation::VALIDATION_ERROR
            || confirmation.error_code() == Confirmation::COMPLIANCE_MISSING))
        emit m_service->signalMessageSendMissingComplianceBot();
}

void KorvoSwitchboardThread::applyResponseToOutbox(KorvoSession *session,
                                                   const SwitchboardMessage_SendMessageConfirmation &confirmation,
                                                   bool forced)
{
    if (!session) {
        qWarning().noquote() << "SWITCHBOARD THREAD: applyResponseToOutbox failed, no active session.";
        return;
    }
    const quint64 clientMsn = confirmation.client_msn();
    KorvoOutbox *record = m_host->outboxForClientMsn(qint64(clientMsn));
    const int code = confirmationClientCode(confirmation.has_error_code(), int(confirmation.error_code()));
    const QString codeText = KorvoAPICodeStrings::messageForCode(code);
    if (!record) {
        const QString start = QStringLiteral("SWITCHBOARD SEND CONFIRMATION (no outbox): ");
        if (forced)
            qCritical().noquote() << start + QStringLiteral("Forced failure from gap detection, confirmation not "
                                                            "received for clientMSN = %1")
                                                 .arg(clientMsn);
        else if (clientMsn == kNoMsn)
            qCritical().noquote() << start + QStringLiteral("Forced failure from socket network error,  confirmation "
                                                            "internally failed for send request");
        else {
            qCritical().noquote() << start + QStringLiteral("Error, could not find outbox for clientMSN = %1")
                                                 .arg(clientMsn);
            if (m_host->nextExpectedClientMSN() < qint64(clientMsn) + 1)
                m_host->setNextExpectedClientMSN(qint64(clientMsn) + 1);
        }
        return;
    }
    const QString type = typeName(record->type);
    if (!forced && clientMsn != kNoMsn)
        qInfo().noquote() << QStringLiteral("SWITCHBOARD DOWNLOAD: CorrId = %1, serverMSN = %2, clientMSN = %3, "
                                            "MsgType_SendConfirmation (%4), from outbox.")
                                 .arg(KorvoSession::correlationId())
                                 .arg(confirmation.server_msn())
                                 .arg(clientMsn)
                                 .arg(type);
    if (!confirmation.message_id().empty() && confirmation.timestamp() != 0)
        record->setServerIdAndTime(QString::fromStdString(confirmation.message_id()),
                                   qint32(confirmation.timestamp() / 1000000),
                                   qint32(confirmation.timestamp() % 1000000), false);
    record->serverMSN = qint64(confirmation.server_msn());
    record->sendErrorCode = code;
    if (confirmation.has_error_detail())
        record->sendErrorText = QString::fromStdString(confirmation.error_detail());
    if (confirmation.has_error_code() && confirmation.error_code() != Confirmation::SUCCESS) {
        const QString start = QStringLiteral("SWITCHBOARD SEND CONFIRMATION (outbox lookup): ");
        const QString typePart = QStringLiteral(", MsgType_SendConfirmation (") + type + QStringLiteral(")");
        if (forced)
            qCritical().noquote() << start
                    + QStringLiteral("Forced failure from gap detection, confirmation not received for clientMSN = %1")
                          .arg(clientMsn)
                    + typePart + QStringLiteral(", client error = ") + codeText;
        else if (clientMsn == kNoMsn)
            qCritical().noquote() << start
                    + QStringLiteral("Forced failure from socket network error,  confirmation internally failed for "
                                     "send request")
                    + typePart + QStringLiteral(", client error = ") + codeText;
        else
            qCritical().noquote() << start
                    + QStringLiteral("Found outbox send request for clientMSN = %1").arg(clientMsn) + typePart
                    + QStringLiteral(", server error = ") + codeText;
    }
    emit m_service->signalSendConfirmCommit(m_syncPhase, nullptr, record);
    if (!forced && m_host->nextExpectedClientMSN() < qint64(clientMsn) + 1)
        m_host->setNextExpectedClientMSN(qint64(clientMsn) + 1);
}

bool KorvoSwitchboardThread::handleSendConfirmationGap(KorvoSession *session, qint64 expected, qint64 received)
{
    if (expected == received)
        return true;
    if (expected > received)
        return false;
    const auto nextText = [&] {
        return session ? QString::number(m_host->nextExpectedClientMSN()) : QStringLiteral("<no session>");
    };
    if (m_pendingSends.isEmpty()) {
        qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): scheduled gap "
                                                "fail job for outboxes., beginGapMSN = %1, endGapMSN = %2, "
                                                "nextExpectedClientMSN = %3")
                                     .arg(expected)
                                     .arg(received - 1)
                                     .arg(nextText());
        emit m_service->signalSendGapFailJob(expected, received - 1);
        return true;
    }
    qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (start): started gap fail for "
                                            "cached requests., beginGapMSN = %1")
                                 .arg(expected);
    Confirmation forcedFailure;
    forcedFailure.set_message_id(std::string());
    forcedFailure.set_timestamp(0);
    forcedFailure.set_server_msn(0);
    forcedFailure.set_error_code(Confirmation::DELIVERY_FAILURE);
    for (qint64 msn = expected; msn < received; ++msn) {
        forcedFailure.set_client_msn(quint64(msn));
        if (KorvoSendContext *context = m_pendingSends.take(quint64(msn)).data())
            applyResponseToContext(session, forcedFailure, context, true);
        else
            applyResponseToOutbox(session, forcedFailure, true);
    }
    qCritical().noquote() << QStringLiteral("SWITCHBOARD SEND CONFIRMATION GAP DETECTED (end): completed gap fail for "
                                            "cached requests., endGapMSN = %1, nextExpectedClientMSN = %2")
                                 .arg(received - 1)
                                 .arg(nextText());
    return true;
}

void KorvoSwitchboardThread::clearPendingSends()
{
    for (const QPointer<KorvoSendContext> &context : std::as_const(m_pendingSends))
        if (context)
            context->deleteLater();
    m_pendingSends.clear();
}

int KorvoSwitchboardThread::pendingSendCount() const
{
    return m_pendingSends.size();
}

} // namespace KorvoCore
