#include "messageservice/KorvoSendConfirmCommit.h"

#include "messageservice/KorvoSendCompletions.h"
#include "messageservice/KorvoSendContext.h"
#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoOutbox.h"

#include <QDebug>
#include <QThread>

namespace KorvoCore {

namespace {

using Done = KorvoSendCompletions::Done;

QString threadIdText()
{
    return QString::number(quintptr(QThread::currentThreadId()));
}

bool isControl(int type)
{
    return KorvoMessage::msgClassForType(type) == 3;
}

int convoKindFor(const QString &vGroupID)
{
    return KorvoConvo::convoTypeForVGroupID(vGroupID);
}

// The completion of a confirmed send by message type; false for none.
bool completionFor(KorvoSendContext *context, Done *done)
{
    switch (context->messageType) {
    case 1000: *done = Done::Text; return true;
    case 4001: *done = Done::CreateRoom; return true;
    case 4002: *done = Done::EditRoom; return true;
    case 4003: *done = Done::LeaveRoom; return true;
    case 4004: *done = Done::EditRoomConfig; return true;
    case 4005:
        *done = context->convo && context->convo->convoType == KorvoConvo::Room ? Done::DeleteRoomConvo
                                                                                : Done::DeleteOneToOneConvo;
        return true;
    case 4006: *done = Done::RecoveryRequest; return true;
    case 4007: *done = Done::RecoveryResponse; return true;
    case 4011: *done = Done::DeleteMessage; return true;
    case 4012: *done = Done::MessageAttributes; return true;
    case 4014: *done = Done::ModifyPrivateProperties; return true;
    case 4017: *done = Done::ModifyNotificationInfo; return true;
    case 6000: *done = Done::File; return true;
    case 8000: *done = Done::Location; return true;
    case 9100: *done = Done::EditReaction; return true;
    case 9000:
        switch (context->value(KorvoSendContext::keySubType).toInt()) {
        case KorvoSendContext::LiveLocationEdit: *done = Done::EditLocation; return true;
        case KorvoSendContext::LinkPreview: *done = Done::LinkPreview; return true;
        case KorvoSendContext::ContentEdit: *done = Done::Text; return true;
        default: return false;
        }
    default:
        return false;
    }
}

void setOutboxState(KorvoOutbox *outbox, int state)
{
    if (outbox->state == state)
        return;
    outbox->state = state;
    outbox->dirty = true;
    outbox->notifyChanged();
}

} // namespace

KorvoSendConfirmCommit::KorvoSendConfirmCommit(KorvoSendCompletions *completions)
    : m_completions(completions)
{
}

void KorvoSendConfirmCommit::commitSendConfirmContext(KorvoSendContext *context)
{
    if (!context)
        return;
    const int type = context->messageType;
    qInfo().noquote() << QStringLiteral("COMMIT SEND CONFIRM CONTEXT (local ") + KorvoMessage::msgTypeToString(type)
                             + QStringLiteral("): ThreadId = ") + threadIdText();
    KorvoOutbox *outbox = context->outbox();
    if (outbox && outbox->serverMSN > 0 && m_completions)
        m_completions->confirmedServerMsn(outbox->serverMSN);
    const bool completesHere = isControl(type) || type == 1000 || type == 6000 || type == 8000 || type == 9000
                               || type == 9100 || context->isResend;
    if (completesHere)
        context->suppressCompletion = true;
    context->processResponse();
    if (!m_completions)
        return;
    if (context->isResend) {
        m_completions->complete(Done::Resend, context);
        return;
    }
    if (outbox && outbox->isHidden && isControl(outbox->type))
        qDebug().noquote() << QStringLiteral("HIDDEN CONTROL MESSAGE (commitSendConfirmFromContext): ")
                                  + KorvoMessage::msgTypeToString(outbox->type);
    completeByType(context);
}

void KorvoSendConfirmCommit::completeByType(KorvoSendContext *context)
{
    const int type = context->messageType;
    // A completion hands the context back to its sender, which may free it on
    // its own thread at once: the activity below is read from it beforehand.
    KorvoConvo *convo = context->convo;
    KorvoSession *session = context->session();
    const QString vGroupID = convo ? convo->vGroupID : QString();
    Done done;
    if (completionFor(context, &done))
        m_completions->complete(done, context);
    if (type == 4004 && convo)
        resendDowngraded(context);
    if (type == 4006 || type == 4007 || !convo)
        return;
    m_completions->convoActivity(session, vGroupID, type == 4003 || type == 4005);
}

void KorvoSendConfirmCommit::resendDowngraded(KorvoSendContext *context)
{
    KorvoSendContext *pending = m_completions->takePendingRequest(context->convo);
    if (!pending)
        return;
    const QString threadName = QThread::currentThread()->objectName();
    qDebug().noquote() << QStringLiteral("MLS SERVICE: ")
                              + (threadName.isEmpty() ? QStringLiteral("MlsLibraryThread") : threadName)
                              + QStringLiteral(", MLS CHAT DOWNGRADE RECEIVED, resend of message");
    pending->refreshBody();
    m_completions->submitSendContext(pending);
}

void KorvoSendConfirmCommit::commitSendConfirmOutbox(KorvoOutbox *outbox)
{
    if (!outbox)
        return;
    const int type = outbox->type;
    qInfo().noquote() << QStringLiteral("COMMIT SEND CONFIRM OUTBOX (local ") + KorvoMessage::msgTypeToString(type)
                             + QStringLiteral("): ThreadId = ") + threadIdText();
    if (m_completions)
        m_completions->confirmedServerMsn(outbox->serverMSN);
    KorvoConvo *convo = qobject_cast<KorvoConvo *>(outbox->convo.data());
    if (!convo)
        convo = KorvoConvo::convoForVGroupID(outbox->vGroupID);
    const int kind = convoKindFor(outbox->vGroupID);
    const bool oneToOne = kind == KorvoConvo::OneToOne;
    if (outbox->sendErrorCode != 0) {
        if (type == 4001) {
            if (convo && m_completions)
                m_completions->deleteConvoLocally(convo);
            outbox->removeMessage(true);
            return;
        }
        setOutboxState(outbox, KorvoMessage::SentError);
        outbox->clearUploadErrors(oneToOne);
        outbox->addGeneralUploadError(outbox->sendErrorText, KorvoAPICodeStrings::messageForCode(outbox->sendErrorCode));
    } else {
        setOutboxState(outbox, KorvoMessage::Sent);
        outbox->clearUploadErrors(oneToOne);
        if (convo && m_completions) {
            using OutboxDone = KorvoSendCompletions::OutboxDone;
            if (isControl(type)) {
                m_completions->processSentControlMessage(outbox, !oneToOne);
            } else if (type == 1000) {
                m_completions->completeOutbox(OutboxDone::Text, outbox);
            } else if (type == 8000) {
                m_completions->completeOutbox(OutboxDone::Location, outbox);
            } else if (type == 9100) {
                m_completions->completeOutbox(OutboxDone::EditReaction, outbox);
            } else if (type == 9000) {
                const KorvoSendCompletions::EditInfo edit = m_completions->editInfo(outbox);
                if (edit.kind == 1)
                    m_completions->completeOutbox(OutboxDone::EditLocation, outbox);
                else if (edit.kind == 2)
                    m_completions->completeOutbox(edit.isLinkPreview ? OutboxDone::LinkPreview : OutboxDone::Text,
                                                  outbox);
            }
        }
    }
    if (!outbox->deleted)
        outbox->save();
}

} // namespace KorvoCore
