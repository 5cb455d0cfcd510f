// What the message-list web view receives about conversations: the list,
// one conversation's details, and conversation hits of a search.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "formats/ConvoCollectionRules.h"
#include "messaging/KorvoConvoBackupResult.h"
#include "messaging/KorvoConvoListServices.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserCollection.h"

#include "ConvoBackup.pb.h"
#include "ConvoCollection.pb.h"
#include "ConvoListCollection.pb.h"
#include "UserCollection.pb.h"

#include <QDebug>
#include <QJsonObject>

#include <algorithm>

namespace KorvoCore {

namespace {

bool mlsServiceEnabled()
{
    return KorvoConvo::listServices().mlsServiceState() == 0;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QStringList networkIdsOf(const QList<KorvoUser *> &users)
{
    QStringList ids;
    for (const KorvoUser *user : users) {
        if (user)
            ids << user->networkId;
    }
    return ids;
}

bool anyCrossBoundary(const QList<KorvoUser *> &users)
{
    return std::any_of(users.begin(), users.end(), [](const KorvoUser *u) { return u && u->isCrossBoundary(); });
}

// The time the list and the search sort by.
qint64 sortTime(const KorvoConvo *convo)
{
    const qint64 sorting = convo->lastSortingTimestamp.load();
    return sorting != 0 ? sorting : convo->lastTimestamp.load();
}

} // namespace

KorvoConvo *KorvoConvo::convoForExport(const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return nullptr;
    if (auto *convo = qobject_cast<KorvoConvo *>(convoList()->findItem(vGroupID)))
        return convo;
    return convoForMlsChatId(vGroupID);
}

// ---- the list --------------------------------------------------------------------

ConvoListCollection *KorvoConvo::exportConvoListCollection(const KorvoUserSession *session, const QString &vGroupID)
{
    if (!KorvoUser::selfUser(session))
        return nullptr;
    auto collection = std::make_unique<ConvoListCollection>();
    if (vGroupID.isEmpty()) {
        const bool mlsEnabled = mlsServiceEnabled();
        QList<KorvoNotifyList::Item> items;
        // The list stays locked until the walk is done.
        convoList()->getAllItems(items, false);
        for (const KorvoNotifyList::Item &item : std::as_const(items)) {
            auto *convo = qobject_cast<KorvoConvo *>(item.data());
            if (!convo || convo->deleted || (convo->isMLS && !mlsEnabled) || !convo->isRoomStateReady())
                continue;
            convo->fillListItem(collection->add_convolistitem());
        }
        convoList()->unlockList();
        return collection.release();
    }
    KorvoConvo *convo = convoForExport(vGroupID);
    // No MLS conversation leaves while the MLS service is disabled.
    if (!convo || (convo->isMLS && !mlsServiceEnabled()))
        return nullptr;
    if (!convo->isRoomStateReady())
        qDebug() << "KorvoConvo::exportConvoListCollection - web has received a vgroupId for a room that is not synced";
    convo->fillListItem(collection->add_convolistitem());
    return collection.release();
}

void KorvoConvo::fillListItem(ConvoListCollection_ConvoListItem *item) const
{
    const QList<KorvoUser *> members = memberList();
    KorvoUser *last = members.isEmpty() ? nullptr : members.last();
    item->set_vgroupid(utf8(vGroupID));
    item->set_convotype(ConvoCollectionRules::convoType(convoType));
    switch (convoType) {
    case Group:
        item->set_convotitle(utf8(createConvoNameForGroup(this)));
        item->set_groupmembercount(ConvoCollectionRules::groupMemberCount(int(members.size())));
        break;
    case Room: {
        item->set_convotitle(utf8(vGroupTag()));
        const QList<KorvoUser *> moderators = moderatorList();
        item->set_moderatorcount(quint64(moderators.size()));
        const QString selfHash = selfUser ? selfUser->serverIdHash() : QString();
        item->set_ismoderator(!selfHash.isEmpty()
                              && std::any_of(moderators.begin(), moderators.end(), [&](KorvoUser *m) {
                                     return m && m->serverIdHash() == selfHash;
                                 }));
        break;
    }
    default:
        if (last) {
            item->set_convotitle(utf8(last->displayName(true)));
            item->set_dmuserid(utf8(last->userId()));
            item->set_dmuserhash(utf8(last->serverIdHash()));
            item->set_isbot(last->isBot);
            item->set_inactive(last->isInactive);
        }
        break;
    }
    item->set_containsexternal(
        ConvoCollectionRules::containsExternal(networkIdsOf(members), selfUser ? selfUser->networkId : QString()));
    if (listServices().governmentEdition())
        item->set_crossboundary(anyCrossBoundary(members));
    item->set_pinned(convoFlags & 2u);
    item->set_unreadcount(quint64(std::max(0, unreadMessages.load())));
    if (convoType == Room || convoType == Group) {
        qint32 selfCount = 0;
        qint32 allCount = 0;
        item->set_mentioncount(quint64(std::max(0, mentionCounts(selfCount, allCount))));
        item->set_selfmentioncount(quint64(std::max(0, selfCount)));
        item->set_allmentioncount(quint64(std::max(0, allCount)));
    }
    item->set_activecall(activeCall().active);
    if (const std::optional<bool> typing = listServices().othersTyping(*this))
        item->set_typing(*typing);
    item->set_sorttimestamp(quint64(lastSortingTimestamp.load()));
    item->set_displaytimestamp(quint64(lastInboxTimestamp.load()));
    item->set_unacknowledgedsenderrorcount(quint64(std::max(0, unreadErrors)));
    item->set_resendinprogress(resendInProgress());
    item->set_ismls(isMLS);
    item->set_ismlssynced(isMLS ? isMLSSynced : true);
    item->set_rbacmask(permissionMask());
    item->set_ismuted(notificationPreferences & 1u);
    item->set_markedasunread(markedAsUnreadFlag());
}

// ---- one conversation -------------------------------------------------------------

ConvoCollection *KorvoConvo::toConvoCollection(const QString &vGroupID)
{
    KorvoConvo *convo = convoForExport(vGroupID);
    if (!convo || (convo->isMLS && !mlsServiceEnabled()) || !convo->isRoomStateReady())
        return nullptr;
    auto collection = std::make_unique<ConvoCollection>();
    ConvoCollection_ConvoItem *item = collection->add_convoitem();
    KorvoConvoBackupResult counters;
    QString error;
    if (convo->convoType == Room || convo->convoType == Group) {
        if (!backupRoom(convo, item->mutable_rooms(), true, false, counters, error))
            item->clear_rooms();
    } else if (!backupDirectConvo(convo, item->mutable_convos(), true, false, counters, error)) {
        item->clear_convos();
    }
    convo->fillConvoMeta(item->mutable_convometa());
    return collection.release();
}

void KorvoConvo::fillConvoMeta(ConvoCollection_ConvoMeta *meta) const
{
    const bool groupLike = convoType == Room || convoType == Group;
    meta->set_vgroupid(utf8(vGroupID));
    meta->set_type(ConvoCollectionRules::convoType(convoType));
    QList<KorvoUser *> people = memberList();
    if (selfUser)
        people.append(selfUser);
    const bool tdf = listServices().tdfEnabled();
    const QSet<QString> unauthorized = tdf ? unauthorizedUsers() : QSet<QString>();
    for (KorvoUser *user : std::as_const(people)) {
        if (!user)
            continue;
        ConvoCollection_ConvoMeta_ConvoMember *member = meta->add_members();
        KorvoUserCollection::fillUserItem(member->mutable_user(), user, m_session);
        member->set_moderator(isModerator(user));
        if (tdf)
            member->set_isunauthorized(unauthorized.contains(user->serverIdHash()));
    }
    meta->set_unreadcount(quint64(std::max(0, unreadMessages.load())));
    if (groupLike) {
        qint32 selfCount = 0;
        qint32 allCount = 0;
        meta->set_mentioncount(quint64(std::max(0, mentionCounts(selfCount, allCount))));
        meta->set_selfmentioncount(quint64(std::max(0, selfCount)));
        meta->set_allmentioncount(quint64(std::max(0, allCount)));
        meta->set_description(utf8(roomPurpose));
    }
    meta->set_unacknowledgedsenderrorcount(quint64(std::max(0, unreadErrors)));
    meta->set_activecall(activeCall().active);
    meta->set_botwarning(convoFlags & ConvoCollectionRules::BotWarningFlag);
    if (const std::optional<KorvoConvoListServices::Guard> guard = listServices().guard(*this)) {
        meta->set_guardwarning(guard->warning);
        meta->set_guardtext(utf8(guard->hasLevel ? guard->label : QStringLiteral("<invalid label>")));
        meta->set_guardtagcolor(utf8(guard->hasLevel ? guard->tagColor : QStringLiteral("#000000")));
    }
    meta->set_ismls(isMLS);
    meta->set_ismlssynced(isMLS ? isMLSSynced : true);
    meta->set_rbacmask(permissionMask());
    ConvoCollectionRules::setNotificationFields(meta, notificationPreferences, muteExpiration);
    if (convoType == Room) {
        for (const QJsonValue &tag : tdfTags)
            meta->add_shortenedtdftags(utf8(ConvoCollectionRules::shortenTdfTag(tag.toString())));
    }
}

// ---- search ----------------------------------------------------------------------

void KorvoConvo::appendSearchResultJson(QJsonArray &array, const QString &text, int limit)
{
    if (text.trimmed().isEmpty())
        return;
    const QString wanted = text.toLower();
    QList<KorvoNotifyList::Item> items;
    convoList()->getAllItems(items, true);
    QList<QPointer<KorvoConvo>> convos;
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        if (auto *convo = qobject_cast<KorvoConvo *>(item.data()))
            convos.append(convo);
    }
    // Newest first, by the numbers: as texts "999999" would sort above "1000000".
    std::stable_sort(convos.begin(), convos.end(), [](const QPointer<KorvoConvo> &a, const QPointer<KorvoConvo> &b) {
        return sortTime(a) > sortTime(b);
    });
    const qsizetype effective = (limit < 0 || limit > convos.size()) ? convos.size() : qsizetype(limit);
    for (const QPointer<KorvoConvo> &convo : std::as_const(convos)) {
        if (array.size() >= effective)
            break;
        if (!convo || convo->deleted || !convo->isRoomStateReady())
            continue;
        QString name;
        if (convo->convoType == Room) {
            name = convo->vGroupTag();
        } else if (convo->convoType == Group) {
            name = createConvoNameForGroup(convo);
        } else {
            KorvoUser *first = convo->memberAt(0);
            if (!first)
                continue;
            name = first->displayName(true);
        }
        if (!name.toLower().contains(wanted))
            continue;
        array.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("convo")},
                                 {QStringLiteral("convoName"), name},
                                 {QStringLiteral("vgroupId"), convo->vGroupID},
                                 {QStringLiteral("isRoom"), convo->convoType == Room}});
    }
}

} // namespace KorvoCore
