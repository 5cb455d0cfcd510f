// The process-wide conversation list, its indexes, deletion and the MLS bulk
// operations, and the small member and moderator queries.
#include "messaging/KorvoConvo.h"
#include "messaging/KorvoMessage.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBCleanup.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoUser.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace KorvoCore {

namespace {

// The indexes hold plain pointers; an entry leaves before its object dies.
struct ConvoIndexes
{
    QMutex lock;
    QHash<QString, KorvoConvo *> mlsChats;
    QHash<QString, KorvoConvo *> dmUsers;
};

ConvoIndexes &indexes()
{
    static ConvoIndexes instance;
    return instance;
}

} // namespace

KorvoConvoList *KorvoConvo::convoList()
{
    return KorvoDBCaches::convoList();
}

QString KorvoConvo::mlsChatId() const
{
    return convoType == OneToOne ? vGroupID : vGroupID.mid(1);
}

void KorvoConvo::indexAdd(KorvoConvo *convo)
{
    if (!convo)
        return;
    const QList<KorvoUser *> members = convo->memberList();
    const QString dmUser = convo->convoType == OneToOne && !members.isEmpty() ? members.first()->userId() : QString();
    QMutexLocker lock(&indexes().lock);
    if (convo->isMLS)
        indexes().mlsChats.insert(convo->mlsChatId(), convo);
    if (!dmUser.isEmpty())
        indexes().dmUsers.insert(dmUser, convo);
}

void KorvoConvo::indexRemove(KorvoConvo *convo)
{
    const QList<KorvoUser *> members = convo->memberList();
    const QString dmUser = convo->convoType == OneToOne && !members.isEmpty() ? members.first()->userId() : QString();
    QMutexLocker lock(&indexes().lock);
    if (convo->isMLS && indexes().mlsChats.value(convo->mlsChatId()) == convo)
        indexes().mlsChats.remove(convo->mlsChatId());
    // An MLS and a non-MLS conversation with one user keep each other's entry.
    KorvoConvo *listed = indexes().dmUsers.value(dmUser);
    if (!dmUser.isEmpty() && listed && listed->isMLS == convo->isMLS)
        indexes().dmUsers.remove(dmUser);
}

void KorvoConvo::forgetIndexes(const KorvoConvo *convo)
{
    QMutexLocker lock(&indexes().lock);
    for (QHash<QString, KorvoConvo *> *index : {&indexes().mlsChats, &indexes().dmUsers}) {
        for (auto it = index->begin(); it != index->end();) {
            if (it.value() == convo)
                it = index->erase(it);
            else
                ++it;
        }
    }
}

void KorvoConvo::convoAdd(const QString &vGroupID, KorvoConvo *convo, bool emitAdded)
{
    if (vGroupID.isEmpty()) {
        qCritical() << "convoAdd: failed, attempting to add converation with empty vgroupID.";
        return;
    }
    convoList()->addItem(vGroupID, convo, emitAdded);
    indexAdd(convo);
}

KorvoConvo *KorvoConvo::removeFromConvoList(const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return nullptr;
    auto *convo = qobject_cast<KorvoConvo *>(convoList()->removeItem(vGroupID));
    if (convo)
        indexRemove(convo);
    return convo;
}

KorvoConvo *KorvoConvo::convoForMlsChatId(const QString &chatId)
{
    if (chatId.isEmpty())
        return nullptr;
    QMutexLocker lock(&indexes().lock);
    return indexes().mlsChats.value(chatId);
}

KorvoConvo *KorvoConvo::convoForDmUser(const QString &userId)
{
    if (userId.isEmpty())
        return nullptr;
    QMutexLocker lock(&indexes().lock);
    return indexes().dmUsers.value(userId);
}

QPointer<KorvoConvo> KorvoConvo::convoForVGroupID(const QString &vGroupID)
{
    if (vGroupID.isEmpty())
        return nullptr;
    if (auto *convo = qobject_cast<KorvoConvo *>(convoList()->findItem(vGroupID)))
        return convo;
    return convoForMlsChatId(vGroupID);
}

QString KorvoConvo::groupWithMembers(const QList<KorvoUser *> &users)
{
    QList<KorvoNotifyList::Item> items;
    convoList()->getAllItems(items, false);
    QString found;
    for (const KorvoNotifyList::Item &item : std::as_const(items)) {
        auto *convo = qobject_cast<KorvoConvo *>(item.data());
        if (!convo || convo->convoType != Group)
            continue;
        const QList<KorvoUser *> members = convo->memberList();
        if (members.size() != users.size())
            continue;
        QSet<QString> ids;
        for (KorvoUser *member : members)
            ids.insert(member->userId());
        bool all = true;
        for (KorvoUser *user : users)
            all = all && user && ids.contains(user->userId());
        if (all) {
            found = convo->vGroupID;
            break;
        }
    }
    convoList()->unlockList();
    return found;
}

void KorvoConvo::deleteConvo(KorvoConvo *convo, int reason, bool flag)
{
    if (!convo)
        return;
    convo->deleteReason = reason;
    convo->deleteFlag = flag;
    convo->fileVault = FileVaultInfo();
    convo->clearFileVaultDb(true);
    convo->detachCachedMessages();
    if (convo->id >= 0)
        KorvoDBCleanup::deleteConvo(convo->id);
    if (!convo->vGroupID.isEmpty())
        removeFromConvoList(convo->vGroupID);
    convo->markDeleted();
}

// The cached messages leave memory with the conversation; their rows go
// with the conversation's rows.
void KorvoConvo::detachCachedMessages()
{
    for (const QString &key : messageList.keys()) {
        auto *message = qobject_cast<KorvoMessage *>(messageList.findItem(key));
        if (!message)
            continue;
        message->convo = nullptr;
        message->purge(false);
    }
    messageList.clear();
}

// deleteConvo takes each conversation out of the index, so the walk runs
// over a copy taken first.
void KorvoConvo::wipeMlsConvos()
{
    QList<KorvoConvo *> convos;
    {
        QMutexLocker lock(&indexes().lock);
        convos = indexes().mlsChats.values();
    }
    for (KorvoConvo *convo : std::as_const(convos)) {
        emit KorvoConvoNotifier::instance()->scheduledResendsDropRequested(convo->vGroupID);
        convo->notify = true;
        deleteConvo(convo, 1, true);
    }
    QMutexLocker lock(&indexes().lock);
    indexes().mlsChats.clear();
}

void KorvoConvo::suspendMlsConvos()
{
    QList<KorvoConvo *> convos;
    {
        QMutexLocker lock(&indexes().lock);
        convos = indexes().mlsChats.values();
    }
    for (KorvoConvo *convo : std::as_const(convos)) {
        emit KorvoConvoNotifier::instance()->scheduledResendsDropRequested(convo->vGroupID);
        convo->notify = true;
        if (convo->isMLS && convo->rbacMask != 4) {
            convo->rbacMask = 4;
            convo->dirty = true;
            convo->save();
            convo->emitChange();
        }
    }
}

// ---- queries on one conversation -------------------------------------------

KorvoUser *KorvoConvo::memberAt(int index) const
{
    QReadLocker lock(&m_memberLock);
    return index >= 0 && index < m_members.size() ? m_members.at(index) : nullptr;
}

KorvoUser *KorvoConvo::memberForServerIdHash(const QString &serverIdHash) const
{
    for (KorvoUser *member : memberList()) {
        if (member->serverIdHash() == serverIdHash)
            return member;
    }
    return nullptr;
}

QString KorvoConvo::memberIdList() const
{
    QStringList ids;
    for (KorvoUser *member : memberList())
        ids.append(member->userId());
    return ids.join(QLatin1Char(','));
}

bool KorvoConvo::isModeratorUserId(const QString &userId) const
{
    if (convoType == Group)
        return true;
    for (KorvoUser *moderator : moderatorList()) {
        if (moderator->userId() == userId)
            return true;
    }
    return false;
}

QStringList KorvoConvo::moderatorIds() const
{
    QStringList ids;
    for (KorvoUser *moderator : moderatorList())
        ids.append(moderator->serverIdHash());
    return ids;
}

} // namespace KorvoCore
