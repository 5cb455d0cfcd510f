// The receive handlers of KorvoMsgSubscriber for control messages that change
// messages and the user's own settings. Nothing applies them yet: each one
// logs what arrived, so a dropped change shows in the log.
#include "messageservice/KorvoMsgSubscriber.h"

#include <QDebug>

namespace KorvoCore {

void KorvoMsgSubscriber::onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message)
{
    Q_UNUSED(sender);
    Q_UNUSED(message);
    qInfo().noquote() << "DELETE MESSAGE: received, not applied (no handler).";
}

void KorvoMsgSubscriber::onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message)
{
    Q_UNUSED(sender);
    Q_UNUSED(message);
    qInfo().noquote() << "MESSAGE ATTRIBUTES: received, not applied (no handler).";
}

void KorvoMsgSubscriber::onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                                     KorvoGroupControlModifyPrivateProperty *message,
                                                     const ConvoPrivateProperties &properties)
{
    Q_UNUSED(sender);
    Q_UNUSED(vGroupID);
    Q_UNUSED(message);
    Q_UNUSED(properties);
    qInfo().noquote() << "MODIFY PRIVATE PROPERTY: received, not applied (no handler).";
}

void KorvoMsgSubscriber::onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                                      KorvoGroupControlModifyNotificationInfo *message,
                                                      const NotificationInfo &info)
{
    Q_UNUSED(sender);
    Q_UNUSED(vGroupID);
    Q_UNUSED(message);
    Q_UNUSED(info);
    qInfo().noquote() << "MODIFY NOTIFICATION INFO: received, not applied (no handler).";
}

} // namespace KorvoCore
