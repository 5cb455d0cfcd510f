#pragma once

#include <QString>
#include <QStringList>

// The text of a desktop notification for one incoming message, from the
// facts of the message, its conversation, the network policy and the user's
// notification settings. An empty text means no notification.
class KorvoNotificationText
{
public:
    // Message kinds that have a notification text of their own.
    static constexpr int textType = 1000;
    static constexpr int fileType = 6000;
    static constexpr int locationType = 8000;

    struct Facts
    {
        int convoType = 0;       // 0 one-to-one, 1 room, 2 group
        quint64 convoFlags = 0;  // bit 0 notify-on-mention only, bit 1 mute "@you", bit 2 mute "@all"
        int msgType = 0;
        bool forwarded = false;
        bool mentionsAll = false;
        bool mentionsSelf = false;
        bool screenshot = false; // the first attachment is a screenshot
        QString messageText;
        QStringList mentionTokens; // the self user's, ending with "@all"
        QString senderName;
        QString convoName;
        bool filesEnabled = true;
        bool locationEnabled = true;
        bool onlyOneToOne = false;
    };

    static QString forMessage(const Facts &facts);
    // Hides who wrote and what when the policy forbids sender information or
    // the user asked for anonymous notifications.
    static QString anonymized(const QString &text, bool senderInfoAllowed, bool anonymous);
    // "You have %1 new message(s)" for a count without a message.
    static QString forCount(int count);
    static QString genericText();

private:
    static QString forRoom(const Facts &facts);
    static QString forRoomText(const Facts &facts);
    static QString forOneToOne(const Facts &facts);
};
