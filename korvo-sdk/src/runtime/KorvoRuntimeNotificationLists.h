#pragma once

#include "messageservice/KorvoNotificationMgr.h"

namespace KorvoCore {

// The lists the notification manager watches in the running client: the
// global conversation list and each conversation's own message list, so a
// received message joining its conversation can raise a notification.
class KorvoRuntimeNotificationLists : public KorvoNotificationMgr::Lists
{
public:
    KorvoNotifyList *messageList(KorvoDBObject *convo) const override;
};

} // namespace KorvoCore
