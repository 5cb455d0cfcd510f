#include "messaging/KorvoIdentityWarning.h"

#include "messaging/KorvoUser.h"

namespace KorvoCore {

KorvoIdentityWarning::KorvoIdentityWarning(const KorvoUserSession *session,
                                           const MessageBody_Control_IdentityWarning &received,
                                           const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::IdentityWarning, vGroupID, session)
{
    if (received.has_uname())
        uname = QString::fromStdString(received.uname());
    if (received.has_domain())
        domain = QString::fromStdString(received.domain());
    if (received.has_type())
        warningType = received.type();
    user = uname.isEmpty() ? nullptr : KorvoUser::userForAlias(uname, session);
}

QString KorvoIdentityWarning::systemText(const QString &sender) const
{
    Q_UNUSED(sender);
    const QString name = user ? user->displayName(true) : uname;
    return KorvoControlMessage::tr("Secuity key has change for %1").arg(name);
}

void KorvoIdentityWarning::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    MessageBody_Control_IdentityWarning *warning = body->mutable_control()->mutable_identitywarning();
    warning->set_uname(uname.toStdString());
    warning->set_domain(domain.toStdString());
    const bool known = MessageBody_Control_IdentityWarning_WarningType_IsValid(warningType);
    warning->set_type(known ? MessageBody_Control_IdentityWarning_WarningType(warningType)
                            : MessageBody_Control_IdentityWarning::UNKNOWN);
}

} // namespace KorvoCore
