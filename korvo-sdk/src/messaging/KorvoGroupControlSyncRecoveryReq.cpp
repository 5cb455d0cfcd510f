#include "messaging/KorvoGroupControlSyncRecoveryReq.h"

namespace KorvoCore {

KorvoGroupControlSyncRecoveryReq::KorvoGroupControlSyncRecoveryReq(const KorvoUserSession *session,
                                                                   const QString &refid)
    : KorvoControlMessage(ControlKinds::RecoveryRequest, QString(), session)
    , refid(refid)
{
}

KorvoGroupControlSyncRecoveryReq::KorvoGroupControlSyncRecoveryReq(
    const KorvoUserSession *session, const MessageBody_Control_StateRecoveryRequest &request)
    : KorvoControlMessage(ControlKinds::RecoveryRequest, QString(), session)
    , refid(request.has_refid() ? QString::fromStdString(request.refid()) : QString())
{
}

void KorvoGroupControlSyncRecoveryReq::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    MessageBody_Control_StateRecoveryRequest *request = body->mutable_control()->mutable_recoveryrequest();
    if (!refid.isNull())
        request->set_refid(refid.toStdString());
}

} // namespace KorvoCore
