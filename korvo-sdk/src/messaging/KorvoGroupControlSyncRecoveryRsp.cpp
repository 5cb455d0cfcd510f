#include "messaging/KorvoGroupControlSyncRecoveryRsp.h"

#include <QDebug>

namespace KorvoCore {

KorvoGroupControlSyncRecoveryRsp::KorvoGroupControlSyncRecoveryRsp(const KorvoUserSession *session,
                                                                   const QList<SyncMsgEvent> &records)
    : KorvoControlMessage(ControlKinds::RecoveryResponse, QString(), session)
{
    for (const SyncMsgEvent &record : records) {
        qDebug().noquote() << "\nSENDING CONTROL EVENT :"
                           << "\nID                   : " + record.msgID
                           << "\nSENDER USERID HASH   : " + record.senderUserID
                           << "\nSENDER APPID HASH    : " + record.senderAppID
                           << "\nTYPE                 : " + QString::number(record.msgType)
                           << "\nTIMESTAMP            : " + QString::number(record.msgTimestamp)
                           << "\n------------------------------------------------------";
        responses.append(record);
    }
}

KorvoGroupControlSyncRecoveryRsp::KorvoGroupControlSyncRecoveryRsp(
    const KorvoUserSession *session, const MessageBody_Control_StateRecoveryResponse &response)
    : KorvoControlMessage(ControlKinds::RecoveryResponse, QString(), session)
{
    for (const MessageBody_Control_StateRecoveryResponse_MsgInfo &info : response.responses())
        responses.append(SyncMsgEvent::fromMsgInfo(info));
}

void KorvoGroupControlSyncRecoveryRsp::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    MessageBody_Control_StateRecoveryResponse *response = body->mutable_control()->mutable_recoveryresponse();
    for (const SyncMsgEvent &record : std::as_const(responses))
        record.toMsgInfo(response->add_responses());
}

} // namespace KorvoCore
