#include "messaging/KorvoGroupControlModifyNotificationInfo.h"

#include "formats/ConvoPrivateSettings.h"

#include "ConvoPrivateProperties.pb.h"

namespace KorvoCore {

KorvoGroupControlModifyNotificationInfo::KorvoGroupControlModifyNotificationInfo(const KorvoUserSession *session)
    : KorvoControlMessage(ControlKinds::ModifyNotificationInfo, QString(), session)
{
}

KorvoGroupControlModifyNotificationInfo::KorvoGroupControlModifyNotificationInfo(
    const KorvoUserSession *session, const NotificationInfo &received, const QString &vGroupID)
    : KorvoControlMessage(ControlKinds::ModifyNotificationInfo, vGroupID, session)
{
    if (received.has_preferences())
        preferences = received.preferences();
    if (received.has_muteexpiration())
        muteExpiration = received.muteexpiration();
}

void KorvoGroupControlModifyNotificationInfo::writeMessageBody(MessageBody *body)
{
    writeSenderName(body);
    MessageBody_Control *control = body->mutable_control();
    if (!hasPreferences && !hasMuteExpiration)
        return;
    const NotificationInfo change = ConvoPrivateSettings::change(hasPreferences ? &preferences : nullptr,
                                                                 hasMuteExpiration ? &muteExpiration : nullptr);
    control->mutable_notificationinfo()->MergeFrom(change);
}

} // namespace KorvoCore
