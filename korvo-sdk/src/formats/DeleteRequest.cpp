#include "formats/DeleteRequest.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace DeleteRequest {

void write(MessageBody *body, const QString &messageId, bool recall, const QString &chatId)
{
    MessageBody_Control_DeleteMsgRequest *request = body->mutable_control()->mutable_deletemsgrequest();
    request->set_msgid(messageId.toStdString());
    request->set_isrecallmsg(recall);
    if (!chatId.isEmpty())
        request->set_chatid(chatId.toStdString());
    body->set_ishidden(false);
}

bool accept(bool recall, bool fromSelf, bool senderOwnsMessage)
{
    if (recall && !senderOwnsMessage) {
        qWarning() << "KorvoMsgSubscriber::onRecvDeleteMessage: Sender attempting to recall message they do not own. Ignoring recall request from"
                   << "<redacted>";
        return false;
    }
    if (!recall && !fromSelf) {
        qWarning() << "KorvoMsgSubscriber::onRecvDeleteMessage: Sender delete request not from self. Ignoring delete request from"
                   << "<redacted>";
        return false;
    }
    return true;
}

} // namespace DeleteRequest
