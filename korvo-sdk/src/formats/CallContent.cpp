#include "formats/CallContent.h"

#include "formats/MessageTypeCode.h"

#include "MessageBody.pb.h"

namespace CallContent {

namespace {
std::string s(const QString &v) { return v.toStdString(); }
QString q(const std::string &v) { return QString::fromStdString(v); }
}

void writeStart(MessageBody *body, const CallStart &in)
{
    MessageBody_CallMessage_CallStart *out = body->mutable_callmessage()->mutable_startinfo();
    out->set_eventid(s(in.callId));
    out->set_meetingkey(in.callKey.toStdString());
    out->set_hostipvsix(s(in.hostIPv6));
    out->set_hostip(s(in.host));
    for (const QString &p : in.participants)
        out->add_listofparticipants(s(p));
    out->set_status(MessageBody_CallMessage::START);
    out->set_version(in.version);
    if (!in.inviteMsgId.isEmpty())
        out->set_invitemsgid(s(in.inviteMsgId));
    out->set_vgroupid(s(in.vGroupID));
    if (in.domain)
        out->set_domain(s(*in.domain));
    for (const QString &c : in.certificates)
        out->add_certificates(s(c));
    out->set_isfederated(in.isFederated);
    out->set_tcpport(in.tcpPort);
    out->set_ingressuri(s(in.ingressUri));
    out->set_ingressuriipvsix(s(in.ingressUriIPv6));
    out->set_ingresstcpport(in.ingressTcpPort);
}

void writeSummary(MessageBody *body, const CallSummary &in)
{
    MessageBody_CallMessage_CallSummary *out = body->mutable_callmessage()->mutable_summary();
    out->set_msgid(s(in.startMsgId));
    out->set_callduration(in.durationSecs);
    const int status = MessageBody_CallMessage::CallStatus_IsValid(in.status) ? in.status : Completed;
    out->set_status(static_cast<MessageBody_CallMessage::CallStatus>(status));
    out->set_eventid(s(in.callId));
}

void writeSilentRing(MessageBody *body, const QString &startMsgId)
{
    body->mutable_callmessage()->mutable_synccall()->set_msgid(s(startMsgId));
}

Kind kind(const MessageBody &body)
{
    if (!body.has_callmessage())
        return Kind::None;
    switch (body.callmessage().content_case()) {
    case MessageBody_CallMessage::kStartInfo: return Kind::Start;
    case MessageBody_CallMessage::kSummary: return Kind::Summary;
    case MessageBody_CallMessage::kSyncCall: return Kind::SilentRing;
    default: return Kind::None;
    }
}

std::optional<int> sendSubType(const MessageBody &body)
{
    switch (kind(body)) {
    case Kind::Start: return MessageTypeCode::MsgType_CallStart;
    case Kind::SilentRing: return MessageTypeCode::MsgType_CallSync;
    case Kind::Summary:
        if (readSummary(body.callmessage()).status == Completed)
            return MessageTypeCode::MsgType_CallEnd;
        return std::nullopt;
    default: return std::nullopt;
    }
}

CallStart readStart(const MessageBody_CallMessage &call)
{
    const MessageBody_CallMessage_CallStart &in = call.startinfo();
    CallStart out;
    out.callId = q(in.eventid());
    out.callKey = QByteArray::fromStdString(in.meetingkey());
    out.hostIPv6 = q(in.hostipvsix());
    out.host = q(in.hostip());
    for (const std::string &p : in.listofparticipants())
        out.participants << q(p);
    out.version = in.has_version() ? in.version() : 1;
    out.inviteMsgId = q(in.invitemsgid());
    out.vGroupID = q(in.vgroupid());
    if (in.has_domain())
        out.domain = q(in.domain());
    for (const std::string &c : in.certificates())
        out.certificates << q(c);
    out.isFederated = in.isfederated();
    out.tcpPort = in.tcpport();
    out.ingressUri = q(in.ingressuri());
    out.ingressUriIPv6 = q(in.ingressuriipvsix());
    out.ingressTcpPort = in.ingresstcpport();
    return out;
}

CallSummary readSummary(const MessageBody_CallMessage &call)
{
    const MessageBody_CallMessage_CallSummary &in = call.summary();
    return CallSummary{q(in.msgid()), in.callduration(), in.has_status() ? int(in.status()) : int(Completed),
                       q(in.eventid())};
}

} // namespace CallContent
