#include "messaging/SyncMsgEvent.h"

#include "MessageBody.pb.h"

namespace KorvoCore {

namespace {

constexpr int kShortestId = 32;

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

SyncMsgEvent SyncMsgEvent::fromMsgInfo(const MessageBody_Control_StateRecoveryResponse_MsgInfo &info)
{
    const std::string &key = info.key();
    return fromValues(fromStd(info.msgid()), QByteArray(key.data(), qsizetype(key.size())), fromStd(info.senderuser()),
                      fromStd(info.senderapp()), int(info.type()), 0, qint32(info.timestamp()));
}

SyncMsgEvent SyncMsgEvent::fromValues(const QString &msgID, const QByteArray &msgKey, const QString &senderUserID,
                                      const QString &senderAppID, int msgType, int ctlMsgType, qint32 msgTimestamp)
{
    SyncMsgEvent event;
    event.msgID = msgID;
    event.msgKey = msgKey;
    event.senderUserID = senderUserID;
    event.senderAppID = senderAppID;
    event.msgType = msgType;
    event.ctlMsgType = ctlMsgType;
    event.msgTimestamp = msgTimestamp;
    return event;
}

void SyncMsgEvent::toMsgInfo(MessageBody_Control_StateRecoveryResponse_MsgInfo *info) const
{
    info->set_msgid(msgID.toStdString());
    info->set_key(msgKey.toStdString());
    info->set_senderuser(senderUserID.toStdString());
    info->set_senderapp(senderAppID.toStdString());
    info->set_type(quint32(msgType));
    info->set_timestamp(quint64(qint64(msgTimestamp)));
}

bool SyncMsgEvent::isValid() const
{
    return msgType >= 4001 && msgType <= 4004 && msgID.size() >= kShortestId && msgKey.size() >= kShortestId
           && senderUserID.size() >= kShortestId && senderAppID.size() >= kShortestId && msgTimestamp != 0;
}

} // namespace KorvoCore
