#include "runtime/KorvoRuntimeNotificationLists.h"

#include "messaging/KorvoConvo.h"

namespace KorvoCore {

KorvoNotifyList *KorvoRuntimeNotificationLists::messageList(KorvoDBObject *convo) const
{
    return KorvoConvo::messageListFor(convo);
}

} // namespace KorvoCore
