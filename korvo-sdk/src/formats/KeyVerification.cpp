#include "formats/KeyVerification.h"

#include "formats/MessageBodyCodec.h"

#include "MessageBody.pb.h"

namespace KeyVerification {

void write(MessageBody *body, Kind kind, const QByteArray &verifiedKey, const QString &postponedIdHash,
           bool manuallyUnverified)
{
    MessageBody_KeyVerify *v = body->mutable_keyverify();
    switch (kind) {
    case Request:
    case Accepted:
        v->set_key(std::string());
        v->set_videohash(std::string());
        v->set_reply(true);
        if (kind == Accepted) {
            v->set_accept(true);
            if (!verifiedKey.isEmpty())
                v->set_verifiedkey(verifiedKey.toStdString());
        }
        break;
    case MarkedVerified:
        v->set_reply(false);
        v->set_accept(true);
        if (!verifiedKey.isEmpty())
            v->set_verifiedkey(verifiedKey.toStdString());
        break;
    case Declined:
        v->set_reply(false);
        v->set_accept(false);
        break;
    case ManualState:
        v->set_verifiedkey(verifiedKey.toStdString());
        v->set_postponedidhash(postponedIdHash.toStdString());
        v->set_manuallyunverified(manuallyUnverified);
        break;
    case Invalid:
        break;
    }
}

Kind classify(const MessageBody_KeyVerify &v)
{
    if (v.has_reply() && v.reply()) {
        if (v.has_accept()) {
            if (!v.accept())
                return Declined;
            if (v.has_key())
                return Accepted;
        } else if (v.has_key()) {
            return Request;
        }
    } else if (v.has_reply() && !v.reply() && v.has_accept()) {
        return v.accept() ? MarkedVerified : Declined;
    } else if (!v.has_reply() && v.has_accept() && !v.accept()) {
        return Declined;
    }
    return v.has_postponedidhash() && v.has_verifiedkey() ? ManualState : Invalid;
}

bool ownDevicesOnly(Kind kind)
{
    return kind == MarkedVerified || kind == ManualState;
}

bool acceptFrom(Kind kind, bool senderIsSelf)
{
    if (kind == Invalid)
        return false;
    return !ownDevicesOnly(kind) || senderIsSelf;
}

bool appliesIn(const QString &vGroupID, int otherMembers)
{
    return MessageBodyCodec::isOneToOne(vGroupID) && otherMembers == 1;
}

bool recordsVerifiedKey(Kind kind)
{
    return kind == Accepted || kind == MarkedVerified || kind == ManualState;
}

} // namespace KeyVerification
