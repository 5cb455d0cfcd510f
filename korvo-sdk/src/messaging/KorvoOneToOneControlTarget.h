#pragma once

#include <QString>

class ConvoPrivateProperties;
class NotificationInfo;

namespace KorvoCore {

class KorvoGroupControlDeleteMessage;
class KorvoGroupControlMessageAttributes;
class KorvoGroupControlModifyNotificationInfo;
class KorvoGroupControlModifyPrivateProperty;
class KorvoUser;

// What a one-to-one control message does once it is accepted: the
// one-to-one manager removes the conversation, the subscriber base's receive
// handlers apply deletions and the user's own settings. The manager hands
// itself in; tests hand in a recording fake. The control message objects
// live only for the call.
class KorvoOneToOneControlTarget
{
public:
    virtual ~KorvoOneToOneControlTarget() = default;

    virtual void convoRemoved(const QString &vGroupID, bool byUser, KorvoUser *user) = 0;
    virtual void onRecvDeleteMessage(KorvoUser *sender, KorvoGroupControlDeleteMessage *message) = 0;
    virtual void onRecvMessageAttributes(KorvoUser *sender, KorvoGroupControlMessageAttributes *message) = 0;
    virtual void onRecvModifyPrivateProperty(KorvoUser *sender, const QString &vGroupID,
                                             KorvoGroupControlModifyPrivateProperty *message,
                                             const ConvoPrivateProperties &properties) = 0;
    virtual void onRecvModifyNotificationInfo(KorvoUser *sender, const QString &vGroupID,
                                              KorvoGroupControlModifyNotificationInfo *message,
                                              const NotificationInfo &info) = 0;
};

} // namespace KorvoCore
