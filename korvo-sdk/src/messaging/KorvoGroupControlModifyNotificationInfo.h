#pragma once

#include "messaging/KorvoControlMessage.h"

class NotificationInfo;

namespace KorvoCore {

// The notification preferences and mute expiry of a conversation, sent to
// the user's own devices.
class KorvoGroupControlModifyNotificationInfo : public KorvoControlMessage
{
public:
    // For sending: nothing set, empty vGroupID.
    explicit KorvoGroupControlModifyNotificationInfo(const KorvoUserSession *session);
    // Received: the present values, with both presence flags false, so a
    // received object is never valid; appliers read the body's presence marks.
    KorvoGroupControlModifyNotificationInfo(const KorvoUserSession *session, const NotificationInfo &received,
                                            const QString &vGroupID);

    void setPreferences(quint64 value)
    {
        preferences = value;
        hasPreferences = true;
    }
    void setMuteExpiration(qint64 value)
    {
        muteExpiration = value;
        hasMuteExpiration = true;
    }

    bool isValid() const override { return hasPreferences && hasMuteExpiration; }
    QString systemText(const QString &sender) const override
    {
        Q_UNUSED(sender);
        return {};
    }
    // Writes the values that are set; with neither, no action is selected.
    void writeMessageBody(MessageBody *body) override;

    bool hasPreferences = false;
    quint64 preferences = 0;
    bool hasMuteExpiration = false;
    qint64 muteExpiration = 0;
};

} // namespace KorvoCore
