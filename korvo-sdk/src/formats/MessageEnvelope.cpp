#include "formats/MessageEnvelope.h"

#include "formats/MessageBodyCodec.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace MessageEnvelope {

bool fill(MessageBody *body, const QString &senderUserId, const QString &vGroupID,
          const std::optional<Party> &otherMember, const QString &logPrefix)
{
    body->set_senderusername(senderUserId.toStdString());
    if (!MessageBodyCodec::isOneToOne(vGroupID))
        return true;
    if (!otherMember || otherMember->userId.isEmpty()) {
        qWarning().noquote() << logPrefix << "Error - empty all users for" << vGroupID;
        return false;
    }
    body->add_targetusers(otherMember->userId.toStdString());
    MessageBody_User *user = body->add_targetusersv2();
    user->set_userid(otherMember->idHash.toStdString());
    user->set_username(otherMember->userId.toStdString());
    return true;
}

void stampSent(MessageBody *body, quint32 unixSeconds)
{
    body->set_senttimestamp(unixSeconds);
}

} // namespace MessageEnvelope
