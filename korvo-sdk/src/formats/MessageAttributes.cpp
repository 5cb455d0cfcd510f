#include "formats/MessageAttributes.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace MessageAttributes {

void write(MessageBody *body, const QVector<Entry> &entries, const QString &chatId)
{
    MessageBody_Control_MessageAttributesMsg *msg = body->mutable_control()->mutable_messageattributesmsg();
    for (const Entry &e : entries) {
        auto *out = msg->add_attributes();
        out->set_messageid(e.messageId.toStdString());
        out->set_isstarred(e.starred);
    }
    if (!chatId.isEmpty())
        msg->set_chatid(chatId.toStdString());
}

int apply(const MessageBody &body, bool fromSelf, const std::function<bool(const Entry &)> &setStarred)
{
    if (!body.has_control() || !body.control().has_messageattributesmsg())
        return 0;
    if (!fromSelf) {
        qWarning() << "KorvoMsgSubscriber::onRecvMessageAttributes: ignoring attributes not sent by the user, from"
                   << "<redacted>";
        return 0;
    }
    int applied = 0;
    for (const auto &a : body.control().messageattributesmsg().attributes()) {
        if (!setStarred({QString::fromStdString(a.messageid()), a.isstarred()})) {
            qWarning() << "KorvoMsgSubscriber::onRecvMessageAttributes: Could not find requested message to set isStarred.";
            break;
        }
        ++applied;
    }
    return applied;
}

} // namespace MessageAttributes
