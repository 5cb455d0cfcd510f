#include "runtime/KorvoNotificationWiring.h"

#include "messageservice/KorvoNotificationMgr.h"
#include "messaging/KorvoInbox.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoRuntime.h"

#include <QPointer>

void KorvoNotificationWiring::connectPrivatePart(KorvoClientSdkPrivate *privatePart)
{
    KorvoCore::KorvoNotificationMgr *manager = KorvoCore::KorvoRuntime::notificationMgr();
    if (!manager || !privatePart)
        return;
    QPointer<KorvoClientSdkPrivate> target(privatePart);
    QObject::connect(
        manager, &KorvoCore::KorvoNotificationMgr::pushNotification, privatePart,
        [target](KorvoCore::KorvoInbox *inbox) {
            QPointer<KorvoCore::KorvoInbox> message(inbox);
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target.data(),
                [target, message] {
                    if (target && message)
                        target->showMessageNotification(true, message.data());
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}
