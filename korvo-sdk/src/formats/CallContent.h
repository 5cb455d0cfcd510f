#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class MessageBody;
class MessageBody_CallMessage;

// In-conversation signalling of calls and meetings: starts, summaries and
// silent rings.
namespace CallContent {

enum class Kind { None, Start, Summary, SilentRing };

// CallMessage.CallStatus values.
enum Status { Start = 0, Completed = 1, Missed = 2, Canceled = 3 };

struct CallStart {
    QString callId;
    QByteArray callKey;
    QString hostIPv6;
    QString host;
    QStringList participants;
    quint64 version = 2;
    QString inviteMsgId;  // non-empty only for an invitation into a running call
    QString vGroupID;
    std::optional<QString> domain;
    QStringList certificates;
    bool isFederated = false;
    quint32 tcpPort = 0;
    QString ingressUri;
    QString ingressUriIPv6;
    quint32 ingressTcpPort = 0;
};

struct CallSummary {
    QString startMsgId;
    quint64 durationSecs = 0;
    int status = Completed;
    QString callId;
};

// This client writes version 2 and status START in every start.
void writeStart(MessageBody *body, const CallStart &start);
void writeSummary(MessageBody *body, const CallSummary &summary);
void writeSilentRing(MessageBody *body, const QString &startMsgId);

// Every call message is sent as type 7000, tagged with this sub-type: 7001
// for a start, 7002 for a COMPLETED summary, 7003 for a silent ring, none
// for MISSED and CANCELED.
std::optional<int> sendSubType(const MessageBody &body);

Kind kind(const MessageBody &body);
// Absent ports read 0 and an absent version 1.
CallStart readStart(const MessageBody_CallMessage &call);
// An absent status reads COMPLETED and an absent duration 0.
CallSummary readSummary(const MessageBody_CallMessage &call);

// A start from another user rings only when received at most 30 seconds
// after its timestamp.
constexpr qint64 kRingWindowSecs = 30;
constexpr bool shouldRing(qint64 messageSecs, qint64 nowSecs)
{
    return nowSecs - messageSecs <= kRingWindowSecs;
}

} // namespace CallContent
