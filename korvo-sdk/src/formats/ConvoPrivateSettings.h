#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class MessageBody;
class NotificationInfo;

// The settings of a conversation that belong to the signed-in user alone: the
// pinned flag and the notification preferences with their mute expiry. These
// rules work on the values a conversation keeps; looking the conversation up,
// saving it and sending control messages belong to the conversation and room
// managers.
class ConvoPrivateSettings
{
public:
    // Bits of the notification preferences.
    enum Preference : quint64 {
        IsMuted = 0x01,
        MuteSelfMentions = 0x02,
        MuteAllMentions = 0x04,
        SyncedNotificationPreferences = 0x08,
        MuteCalls = 0x10,
        HideBadgeCount = 0x20,
    };

    // Bit 1 of a conversation's stored flags.
    static constexpr quint32 PinnedFlag = 0x02;
    static constexpr qint64 MutedWithoutEnd = -1;

    // What a conversation keeps of its notification info.
    struct Values
    {
        quint32 preferences = 0;  // the low 32 bits of the record's bit set
        qint64 muteExpiration = 0;
        bool operator==(const Values &o) const
        {
            return preferences == o.preferences && muteExpiration == o.muteExpiration;
        }
    };

    enum class ReceiveResult {
        Applied,
        UnknownConversation,
        IncorrectSender,
        InvalidMuteExpiration,
    };

    struct CleanupDecision
    {
        bool unmute = false;          // set preferences and expiry to 0
        bool throughDevices = false;  // the preferences were synchronised (bit 3)
        bool expiryWasZero = false;   // muted with expiry 0: unmuted at once
    };

    static bool isValidMuteExpiration(qint64 muteExpiration) { return muteExpiration >= -1; }

    static bool isPinned(quint32 flags) { return flags & PinnedFlag; }
    static quint32 withPinned(quint32 flags, bool pinned);

    // Present fields of |received| replace those of |stored|; absent ones keep
    // them. A mute expiry below -1 changes nothing and answers false.
    static bool merge(NotificationInfo *stored, const NotificationInfo &received);

    // Parses a stored notificationData column into |values|; each present field
    // replaces the value. An empty column is no change; a parse failure logs
    // and leaves |values| as they were.
    static bool loadStored(const QByteArray &notificationData, Values *values);
    static QByteArray serialize(const NotificationInfo &info);

    // The record a change sends to the user's devices: only the fields given.
    static NotificationInfo change(const quint64 *preferences, const qint64 *muteExpiration);

    // The control messages of a change that goes through the user's devices,
    // addressed to the signed-in user alone and sent as message types 4017
    // and 4014.
    static constexpr int ModifyNotificationInfoType = 4017;
    static constexpr int ModifyPrivatePropertyType = 4014;
    static MessageBody notificationInfoMessage(const QString &selfUserId, const NotificationInfo &info);
    static MessageBody pinnedMessage(const QString &selfUserId, bool pinned);

    // Applies a local change to a conversation's values and its own record;
    // true when anything differed.
    static bool applyLocal(Values *values, NotificationInfo *own,
                           const quint64 *preferences, const qint64 *muteExpiration);

    // A received notification change from the user's devices. |stored| is the
    // conversation's record (null when no conversation has |vGroupID|); on
    // success it holds the merged record and |values| the decoded result.
    static ReceiveResult receiveNotificationInfo(const QString &vGroupID, const QString &sender,
                                                 const QString &selfUserId,
                                                 const NotificationInfo &received,
                                                 NotificationInfo *stored, Values *values);

    // A received private property change. |flags| is null when no conversation
    // has |vGroupID|.
    static ReceiveResult receivePinned(const QString &vGroupID, const QString &sender,
                                       const QString &selfUserId, bool hasPinned, bool pinned,
                                       quint32 *flags);

    // The once-per-run mute expiry cleanup of one conversation at |nowSecs|.
    static CleanupDecision muteCleanup(const Values &values, qint64 nowSecs);

    // Backups carry notification info only for synchronised preferences.
    static bool backupNotificationInfo(const Values &values, NotificationInfo *out);
};
