#pragma once

#include "messaging/KorvoControlMessage.h"

#include <QList>

namespace KorvoCore {

// The starred flag of one message.
struct KorvoMessageAttributes
{
    QString messageID;
    bool isStarred = false;
    bool operator==(const KorvoMessageAttributes &o) const
    {
        return messageID == o.messageID && isStarred == o.isStarred;
    }
};

// Starred flags of messages, synchronised between the user's own devices.
class KorvoGroupControlMessageAttributes : public KorvoControlMessage
{
public:
    // For sending: vGroupID from convo, which must not be null.
    KorvoGroupControlMessageAttributes(const KorvoUserSession *session, KorvoConvo *convo,
                                       const QList<KorvoMessageAttributes> &attributes);
    // Received: the chat id is not read and there is no conversation object.
    KorvoGroupControlMessageAttributes(const KorvoUserSession *session,
                                       const MessageBody_Control_MessageAttributesMsg &received,
                                       const QString &vGroupID);

    bool isValid() const override { return true; }
    QString systemText(const QString &sender) const override
    {
        Q_UNUSED(sender);
        return {};
    }
    void writeMessageBody(MessageBody *body) override;

    KorvoConvo *convo = nullptr;
    QList<KorvoMessageAttributes> attributes;
};

} // namespace KorvoCore
