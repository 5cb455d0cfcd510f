#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include "ConvoCollection.pb.h"

// The values of the conversation collections that follow from a
// conversation's stored state alone. Which conversations are listed, and
// reading them, belong to the conversation store.
class ConvoCollectionRules
{
public:
    // Stored conversation types.
    enum StoredType { OneToOne = 0, Room = 1, Group = 2 };

    // Permission bits of the signed-in user in a conversation.
    enum Permission : quint64 {
        CanAddUser = 0x01,
        CanRemoveUser = 0x02,
        CanDeleteConvo = 0x04,
        CanLeaveConvo = 0x08,
        CanSendMessage = 0x10,
        CanModifyUserRole = 0x20,
        CanModifyTitleDescription = 0x40,
        CanModifyEphemerality = 0x80,
        CanModifyPinnedFilesLinks = 0x100,
    };

    // Bit 2 of a conversation's stored flags.
    static constexpr quint32 BotWarningFlag = 0x04;

    struct UnreadMessage
    {
        bool fromSelf = false;
        bool mentionsSelf = false;
        bool mentionsAll = false;
    };

    struct MentionCounts
    {
        quint64 self = 0;
        quint64 all = 0;
        quint64 total() const { return self + all; }
    };

    static ConvoCollection_ConvoMeta_ConvoType convoType(int storedType);
    static quint64 rbacMask(bool isMls, quint64 storedMask, int storedType, bool selfIsModerator);
    static QString shortenTdfTag(const QString &tag);
    static MentionCounts countMentions(const QVector<UnreadMessage> &unread);
    // Sets fields 14 to 19 and 22 of the meta from the notification values.
    static void setNotificationFields(ConvoCollection_ConvoMeta *meta, quint32 preferences,
                                      qint64 muteExpiration);
    // A room or group counts as synchronised once its room state holds an
    // entry or while it was downgraded from MLS; the rest always do.
    static bool isSynchronised(int storedType, bool isMls, int roomStateEntries,
                               bool downgradedFromMls);
    // The member list never holds the signed-in user.
    static quint64 groupMemberCount(int memberListSize) { return quint64(memberListSize) + 1; }
    // The other user's name as the list shows it.
    static QString directTitle(const QString &customName, const QString &fullName,
                               const QString &userId);
    static bool containsExternal(const QStringList &memberNetworkIds, const QString &selfNetworkId);
};
