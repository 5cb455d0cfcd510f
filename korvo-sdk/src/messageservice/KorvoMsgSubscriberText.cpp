// The text kind of KorvoMsgSubscriber: start, completion by context and
// completion by outbox record.
#include "messageservice/KorvoMsgSubscriber.h"

#include "messageservice/KorvoSubscriberSendPath.h"
#include "messaging/KorvoComposeCtx.h"
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoOutbox.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include "MessageBody.pb.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

namespace KorvoCore {

namespace {

constexpr int kTextType = 1000;
constexpr int kEditType = 9000;

} // namespace

void KorvoMsgSubscriber::textMessageStart(const QString &vGroupID, const QString &msgText,
                                          const KorvoMessageFieldRecord &msgMetaData, const QString &userDataTag)
{
    const QPointer<KorvoConvo> convo = KorvoConvo::convoForVGroupID(vGroupID);
    if (!convo)
        return;
    textMessageStart(convo.data(), msgText, msgMetaData, userDataTag);
}

void KorvoMsgSubscriber::textMessageStart(KorvoConvo *convo, const QString &msgText,
                                          const KorvoMessageFieldRecord &msgMetaData, const QString &userDataTag)
{
    if (!convo || !m_sendPath)
        return;
    QString botCommand;
    KorvoUser *botUser = nullptr;
    if (KorvoConvo::convoTypeForVGroupID(convo->vGroupID) != 0)
        findBotCommand(msgText, botCommand, botUser);

    MessageBody body;
    KorvoMessage::buildMessageBody(m_sendPath->messageSessionFor(convo), body, msgText, convo, msgMetaData);
    const bool isEdit = msgMetaData.isEdit;
    // Owned by the message pipeline until textMessageDone releases it.
    auto *context = new KorvoSendContext(m_sendPath->sessionFor(convo), isEdit ? kEditType : kTextType, convo, body,
                                         botCommand, botUser, {}, {}, false);
    if (KorvoOutbox *outbox = context->outbox()) {
        outbox->setFields(msgMetaData);
        outbox->lastSendAttemptTimestamp = QDateTime::currentMSecsSinceEpoch();
        outbox->dirty = true;
    }
    context->setValue(SendSubTypeKey, isEdit ? KorvoSendContext::ContentEdit : KorvoSendContext::TextMessage);
    if (!userDataTag.isEmpty())
        context->setValue(UserDataTagKey, userDataTag);
    connect(context, &KorvoSendContext::signalRequestCompleted, this, &KorvoMsgSubscriber::textMessageDone,
            Qt::QueuedConnection);
    m_sendPath->submitSendContext(context, 0);
}

void KorvoMsgSubscriber::findBotCommand(const QString &text, QString &command, KorvoUser *&botUser)
{
    static const QRegularExpression commandPattern(QStringLiteral("^\\/+[a-zA-Z0-9]+@[a-z_A-Z0-9]+"));
    static const QRegularExpression namePattern(QStringLiteral("@[a-z_A-Z0-9]+"));
    const QRegularExpressionMatch match = commandPattern.match(text);
    if (!match.hasMatch())
        return;
    const QString matched = match.captured(0);
    const QString name = namePattern.match(matched).captured(0);
    const QString userId = name.mid(1);
    KorvoUser *user = KorvoUser::cachedUserForUserId(userId);
    if (!user) {
        qInfo().noquote() << "BOT USER NOT FOUND FOR BOT MENTION" << KorvoLog::userData(userId);
        return;
    }
    qInfo().noquote() << "BOT INFO: (" + KorvoLog::userData(matched) + ", " + KorvoLog::userData(name) + ")";
    command = matched;
    botUser = user;
}

void KorvoMsgSubscriber::textMessageDone(KorvoSendContext *context)
{
    if (!context)
        return;
    const QString userDataTag = context->value(UserDataTagKey).toString();
    if (context->composeCtx && context->composeCtx->outbox) {
        const bool isSuccess = context->apiStatus == 0 && context->result == 1;
        KorvoOutbox *outbox = context->composeCtx->createOutbox(QByteArray(), false);
        const KorvoSendContext::SendMsgSubType subType = completeTextOutbox(outbox);
        emit signalOutboxSendComplete(outbox, subType, isSuccess, context->errorText, userDataTag);
    }
    if (context->isForward && context->parameters.contains(ForwardInfoKey))
        sendForwardMessageComment(context->session(), context->value(ForwardInfoKey).toJsonObject());
    if (!context->keepForResend)
        context->deleteLater();
}

void KorvoMsgSubscriber::textOutboxComplete(KorvoOutbox *outbox, bool isSuccess, const QString &errorString,
                                            const QString &userDataTag)
{
    if (!outbox)
        return;
    const KorvoSendContext::SendMsgSubType subType = completeTextOutbox(outbox);
    emit signalOutboxSendComplete(outbox, subType, isSuccess, errorString, userDataTag);
}

KorvoSendContext::SendMsgSubType KorvoMsgSubscriber::completeTextOutbox(KorvoOutbox *outbox)
{
    const bool isEdit = outbox->type == kEditType;
    if (outbox->state == KorvoMessage::Sent && isEdit)
        applySentTextEdit(outbox);
    return isEdit ? KorvoSendContext::ContentEdit : KorvoSendContext::TextMessage;
}

void KorvoMsgSubscriber::applySentTextEdit(KorvoOutbox *outbox)
{
    Q_UNUSED(outbox);
}

void KorvoMsgSubscriber::sendForwardMessageComment(KorvoSession *session, const QJsonObject &forwardMessageInfo)
{
    Q_UNUSED(session);
    Q_UNUSED(forwardMessageInfo);
}

} // namespace KorvoCore
