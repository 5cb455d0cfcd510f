#include "formats/RoomRecovery.h"

#include "MessageBody.pb.h"

#include <QDebug>

namespace RoomRecovery {

void writeRequest(MessageBody *body)
{
    body->mutable_control()->mutable_recoveryrequest()->set_refid(std::string());
}

void writeResponse(MessageBody *body, const QVector<Event> &events)
{
    MessageBody_Control_StateRecoveryResponse *response = body->mutable_control()->mutable_recoveryresponse();
    for (const Event &e : events) {
        MessageBody_Control_StateRecoveryResponse_MsgInfo *info = response->add_responses();
        info->set_msgid(e.msgId.toStdString());
        info->set_senderapp(e.senderApp.toStdString());
        info->set_senderuser(e.senderUser.toStdString());
        info->set_timestamp(e.timestamp);
        info->set_type(e.type);
        info->set_key(e.key.toStdString());
    }
    body->set_ishidden(false);
}

bool isValid(const Event &e)
{
    return e.type >= 4001 && e.type <= 4004 && e.msgId.size() >= 32 && e.key.size() >= 32
        && e.senderUser.size() >= 32 && e.senderApp.size() >= 32 && e.timestamp != 0;
}

QVector<Event> read(const MessageBody_Control_StateRecoveryResponse &response, const QString &recipientUserId)
{
    QVector<Event> out;
    for (const auto &info : response.responses()) {
        Event e{QString::fromStdString(info.msgid()), QString::fromStdString(info.senderapp()),
                QString::fromStdString(info.senderuser()), info.timestamp(), info.type(),
                QByteArray::fromStdString(info.key())};
        if (!isValid(e)) {
            // Ids are pseudonymous hashes; the key is never logged.
            qWarning().nospace() << "ROOM STATE (room recovery response received): bad message event { recipientUserId: "
                                 << "<redacted>" << ", msgid: " << e.msgId << ", type: " << e.type
                                 << ", timestamp: " << e.timestamp << ", keyBytes: " << e.key.size() << " }";
            Q_UNUSED(recipientUserId)
            continue;
        }
        out << e;
    }
    return out;
}

QVector<Event> toFetch(const QVector<Event> &events, std::optional<quint64> lastSyncSecs)
{
    QVector<Event> out;
    for (const Event &e : events) {
        if (!lastSyncSecs || e.timestamp >= *lastSyncSecs)
            out << e;
    }
    return out;
}

} // namespace RoomRecovery
