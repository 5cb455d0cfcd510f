#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ChatSettings;
class NotificationInfo;

// The signed-in user's private settings of one MLS conversation, kept as a
// private metadata item of the chat. The MLS handler writes and fetches the
// item; these rules say what goes into it and what a read changes.
class ChatSettingsRecord
{
public:
    // The values of the conversation that the item mirrors.
    struct ConvoState
    {
        bool pinned = false;
        bool notifyMe = false;
        quint64 preferences = 0;
        qint64 muteExpiration = 0;
    };

    struct Changes
    {
        bool pinned = false;
        bool notifyMe = false;
        bool preferences = false;
        bool muteExpiration = false;
        bool any() const { return pinned || notifyMe || preferences || muteExpiration; }
    };

    enum class ReadResult { Applied, InvalidConversation, ParseError };

    // The MLS chat id: a room or group id without its first character, a
    // one-to-one id whole.
    static QString chatId(const QString &vGroupID);
    // "1:" followed by the chat id.
    static QString metadataKey(const QString &vGroupID);

    // The user flipped the notify-me switch.
    static ChatSettings forNotifyMe(const ConvoState &convo, bool notifyMe);
    // A private property change that would otherwise be a control message.
    static ChatSettings forPinned(const ConvoState &convo, bool pinned);
    // A notification change that would otherwise be a control message.
    static ChatSettings forNotificationInfo(const ConvoState &convo, quint64 preferences,
                                            qint64 muteExpiration);

    static QByteArray serialize(const ChatSettings &settings);

    // Reads an item's value into the conversation (null when unknown) and
    // reports what changed; absent fields leave the values alone.
    static ReadResult read(const QString &vGroupID, const QByteArray &value, ConvoState *convo,
                           Changes *changes);

    // "{ vgroupId : …, pinned : …, … }" with "<not set>" for absent fields.
    static QString describe(const QString &vGroupID, const ChatSettings &settings);

    static void copy(const NotificationInfo &from, ChatSettings *to);
    static void copy(const ChatSettings &from, NotificationInfo *to);
};
