#include "formats/ConvoCollectionRules.h"

#include "formats/ConvoPrivateSettings.h"

ConvoCollection_ConvoMeta_ConvoType ConvoCollectionRules::convoType(int storedType)
{
    switch (storedType) {
    case Room:
        return ConvoCollection_ConvoMeta::Room;
    case Group:
        return ConvoCollection_ConvoMeta::Group;
    default:
        return ConvoCollection_ConvoMeta::DM;
    }
}

quint64 ConvoCollectionRules::rbacMask(bool isMls, quint64 storedMask, int storedType,
                                       bool selfIsModerator)
{
    if (isMls)
        return storedMask;
    switch (storedType) {
    case Room:
        return selfIsModerator ? 0x1ff : (CanLeaveConvo | CanSendMessage);
    case Group:
        return CanAddUser | CanLeaveConvo | CanSendMessage | CanModifyTitleDescription
            | CanModifyEphemerality | CanModifyPinnedFilesLinks;
    default:
        return CanDeleteConvo | CanSendMessage | CanModifyEphemerality;
    }
}

QString ConvoCollectionRules::shortenTdfTag(const QString &tag)
{
    const int slash = tag.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? tag : tag.mid(slash + 1);
}

ConvoCollectionRules::MentionCounts ConvoCollectionRules::countMentions(
    const QVector<UnreadMessage> &unread)
{
    MentionCounts counts;
    for (const UnreadMessage &m : unread) {
        if (m.fromSelf)
            continue;
        if (m.mentionsSelf)
            ++counts.self;
        else if (m.mentionsAll)
            ++counts.all;
    }
    return counts;
}

void ConvoCollectionRules::setNotificationFields(ConvoCollection_ConvoMeta *meta,
                                                 quint32 preferences, qint64 muteExpiration)
{
    using P = ConvoPrivateSettings;
    meta->set_ismuted(preferences & P::IsMuted);
    meta->set_muteselfmentions(preferences & P::MuteSelfMentions);
    meta->set_muteallmentions(preferences & P::MuteAllMentions);
    meta->set_syncednotificationpreferences(preferences & P::SyncedNotificationPreferences);
    meta->set_mutecalls(preferences & P::MuteCalls);
    meta->set_hidebadgecount(preferences & P::HideBadgeCount);
    meta->set_muteexpiration(muteExpiration);
}

bool ConvoCollectionRules::isSynchronised(int storedType, bool isMls, int roomStateEntries,
                                          bool downgradedFromMls)
{
    if (isMls || (storedType != Room && storedType != Group))
        return true;
    return roomStateEntries > 0 || downgradedFromMls;
}

QString ConvoCollectionRules::directTitle(const QString &customName, const QString &fullName,
                                          const QString &userId)
{
    const QString name = customName.isEmpty() ? fullName : customName;
    return name.size() < 2 ? userId : name;
}

bool ConvoCollectionRules::containsExternal(const QStringList &memberNetworkIds,
                                            const QString &selfNetworkId)
{
    for (const QString &id : memberNetworkIds) {
        if (!id.isEmpty() && id != selfNetworkId)
            return true;
    }
    return false;
}
