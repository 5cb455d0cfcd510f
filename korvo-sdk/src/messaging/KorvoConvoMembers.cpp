// Members, moderators and member validity of a conversation, the soft rules
// that keep the signed-in user out of the members, the group name and the
// key-validation start-up.
#include "messaging/KorvoConvo.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCleanup.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoListPreload.h"
#include "messaging/KorvoConvoNotifier.h"
#include "messaging/KorvoUser.h"
#include "process/KorvoLog.h"

#include <QDebug>
#include <QMap>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace KorvoCore {

namespace {

void logSqlFailure(const char *text, const QSqlQuery &query)
{
    qWarning().noquote() << QLatin1String(text) + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
}

bool redactionOn()
{
    return KorvoConvo::environment().isProduction() || KorvoLog::redactUserData();
}

// A member id for the validity lines: cut while redaction is on.
QString validityId(const QString &serverIdHash)
{
    return redactionOn() ? serverIdHash.left(10) : serverIdHash;
}

// Ten hex digits from offset 4: enough to tell keys apart, never the key.
QString keyFragment(const QByteArray &key)
{
    return QString::fromLatin1(key.toHex().mid(4, 10));
}

void validityLine(const char *what, const QString &serverIdHash, const QByteArray &key)
{
    if (!KorvoLog::extendedLogging())
        return;
    qInfo().noquote() << QStringLiteral("ROOM STATE: %1 { %2, %3 }")
                             .arg(QLatin1String(what), validityId(serverIdHash), keyFragment(key));
}

bool anyBot(const QList<KorvoUser *> &users)
{
    return std::any_of(users.cbegin(), users.cend(), [](KorvoUser *user) { return user && user->isBot; });
}

} // namespace

QString KorvoConvo::redactedUser(KorvoUser *user) const
{
    return redactionOn() || !user ? QStringLiteral("<redacted>") : user->userId();
}

void KorvoConvo::softRuleWarning(const QString &text, const char *file, int line) const
{
    if (environment().isProduction())
        qWarning().noquote() << text + QLatin1Char('.');
    else
        qWarning().noquote().nospace() << text << ", File: (" << file << "), Line: " << line;
}

// ---- moderators --------------------------------------------------------------

void KorvoConvo::recomputeMasterOfRoom()
{
    masterOfRoom = selfUser && m_moderators.contains(selfUser);
}

bool KorvoConvo::addModerator(KorvoUser *user, bool emitChangeNow)
{
    if (!user)
        return false;
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QWriteLocker lock(&m_moderatorLock);
        if (m_moderators.contains(user)) {
            qWarning() << "user already a room moderator";
            return false;
        }
        m_moderators.append(user);
        if (user->isBot)
            convoFlags |= 4u;
        dirty = true;
        if (persist && id >= 0 && user->id >= 0) {
            QSqlQuery query(KorvoDBAdapter::getConnection());
            query.prepare(QStringLiteral("INSERT OR IGNORE into Korvo_RoomMaster (master,room) VALUES (?, ?)"));
            query.addBindValue(QString::number(user->id));
            query.addBindValue(QString::number(id));
            if (!query.exec())
                logSqlFailure("KorvoConvo::addModerator, Error=", query);
        }
        recomputeMasterOfRoom();
    }
    if (emitChangeNow)
        emitChange();
    return true;
}

bool KorvoConvo::removeModerator(KorvoUser *user, bool emitChangeNow, bool removeFromList)
{
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QWriteLocker lock(&m_moderatorLock);
        if (!user || !m_moderators.contains(user))
            return false;
        qInfo().noquote() << "removing convo moderator " + redactedUser(user);
        QList<KorvoUser *> others = m_moderators;
        others.removeAll(user);
        if (!anyBot(others))
            convoFlags &= ~quint64(4);
        if (removeFromList) {
            m_moderators.removeAll(user);
            dirty = true;
        }
        if (id >= 0 && user->id >= 0) {
            QSqlQuery query(KorvoDBAdapter::getConnection());
            query.prepare(QStringLiteral("DELETE from Korvo_RoomMaster where master = ? and room = ?"));
            query.addBindValue(QString::number(user->id));
            query.addBindValue(QString::number(id));
            if (!query.exec())
                logSqlFailure("KorvoConvo::removeModerator, Error=", query);
        }
        recomputeMasterOfRoom();
    }
    if (emitChangeNow)
        emitChange();
    return true;
}

void KorvoConvo::setModerators(const QList<KorvoUser *> &users)
{
    for (KorvoUser *user : users) {
        if (user && !isModerator(user))
            addModerator(user, false);
    }
    QSet<QString> wanted;
    for (KorvoUser *user : users) {
        if (user)
            wanted.insert(user->serverIdHash());
    }
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QWriteLocker lock(&m_moderatorLock);
        const QList<KorvoUser *> current = m_moderators;
        for (KorvoUser *moderator : current) {
            if (wanted.contains(moderator->serverIdHash()))
                continue;
            removeModerator(moderator, false, false);
            m_moderators.removeAll(moderator);
            dirty = true;
        }
        recomputeMasterOfRoom();
    }
    emitChange();
}

void KorvoConvo::replaceModerators(const QList<KorvoUser *> &users)
{
    {
        QWriteLocker lock(&m_moderatorLock);
        m_moderators = users;
        for (KorvoUser *moderator : users) {
            if (moderator && selfUser && moderator->userIDHash == selfUser->userIDHash)
                masterOfRoom = true;
        }
    }
    dirty = true;
    save();
    emitChange();
}

void KorvoConvo::clearModeratorsDb()
{
    if (convoType == OneToOne)
        return;
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("DELETE from Korvo_RoomMaster where room = ?"));
    query.addBindValue(QString::number(id));
    if (!query.exec())
        logSqlFailure("KorvoConvo::clearModeratorsDb, Error=", query);
}

void KorvoConvo::saveModeratorsDb(bool clearFirst)
{
    if (convoType == OneToOne)
        return;
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    if (clearFirst)
        clearModeratorsDb();
    const QList<KorvoUser *> moderators = moderatorList();
    for (KorvoUser *moderator : moderators) {
        if (!moderator || moderator->id < 0)
            continue;
        QSqlQuery query(KorvoDBAdapter::getConnection());
        query.prepare(QStringLiteral("INSERT OR IGNORE into Korvo_RoomMaster (master,room,account) VALUES (?, ?, ?)"));
        query.addBindValue(QString::number(moderator->id));
        query.addBindValue(QString::number(id));
        query.addBindValue(account);
        if (!query.exec())
            logSqlFailure("KorvoConvo::saveModeratorsDb, Error=", query);
    }
}

// ---- members -----------------------------------------------------------------

void KorvoConvo::appendMember(const char *file, int line, KorvoUser *user, bool deleteSelfRow)
{
    if (!user) {
        qCritical() << "CONVO SOFT RULE VIOLATION: attempting to add invalid user to convo users list.";
        return;
    }
    if (user == selfUser) {
        softRuleWarning(QStringLiteral("CONVO SOFT RULE VIOLATION: attempting to add self user to convo users list "
                                       "(PATCHING)"),
                        file, line);
        if (deleteSelfRow && id >= 0 && user->id >= 0)
            KorvoDBCleanup::deleteConvoUser(user->id, id);
        return;
    }
    if (user->isSystemUser)
        return;
    m_members.append(user);
}

void KorvoConvo::enforceSelfNotMember(const char *file, int line)
{
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QWriteLocker lock(&m_memberLock);
    if (!selfUser || !m_members.contains(selfUser))
        return;
    softRuleWarning(QStringLiteral("CONVO SOFT RULE VIOLATION: self user is present in convo users list (PATCHING)"),
                    file, line);
    m_members.removeAll(selfUser);
    if (id >= 0 && selfUser->id >= 0)
        KorvoDBCleanup::deleteConvoUser(selfUser->id, id);
}

bool KorvoConvo::addMember(KorvoUser *user, qint64 timestamp)
{
    bool added = false;
    // The database mutex first (the order in the header): a save running
    // meanwhile sees the member together with its validity entry.
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    {
        QWriteLocker lock(&m_memberLock);
        if (!user || !m_members.contains(user)) {
            const qsizetype before = m_members.size();
            appendMember(__FILE__, __LINE__, user, false);
            added = m_members.size() > before;
        }
    }
    if (user && user->isOtherNetwork()) {
        const QString hash = user->serverIdHash();
        if (user->networkId.isEmpty())
            emit KorvoConvoNotifier::instance()->userStatusRequested(vGroupID, hash, timestamp);
        else if (otherNetworkMemberCount() == 0)
            emit KorvoConvoNotifier::instance()->dataRetentionPolicyRequested(vGroupID, timestamp);
        addOtherNetworkMember(hash);
    }
    if (!added)
        return false;
    addMemberValidity(user, user->signingKey());
    dbLock.unlock();
    emitChange();
    return true;
}

bool KorvoConvo::setMembersAndValidate(const QList<KorvoUser *> &users)
{
    persist = true;
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QWriteLocker lock(&m_memberLock);
        m_members = users;
    }
    dirty = true;
    save();
    keyValidationInit();
    return true;
}

void KorvoConvo::userStatusArrived(const QString &vGroupID, KorvoUser *user, bool succeeded, qint64 timestamp)
{
    if (!succeeded || !user || user->networkId.isEmpty() || !user->isOtherNetwork())
        return;
    const QPointer<KorvoConvo> convo = convoForVGroupID(vGroupID);
    if (!convo)
        return;
    if (convo->otherNetworkMemberCount() == 0)
        emit KorvoConvoNotifier::instance()->dataRetentionPolicyRequested(vGroupID, timestamp);
    convo->addOtherNetworkMember(user->serverIdHash());
}

void KorvoConvo::addOtherNetworkMember(const QString &serverIdHash)
{
    QWriteLocker lock(&m_otherNetworkLock);
    m_otherNetworkMembers.insert(serverIdHash);
}

int KorvoConvo::otherNetworkMemberCount() const
{
    QReadLocker lock(&m_otherNetworkLock);
    return int(m_otherNetworkMembers.size());
}

bool KorvoConvo::isOtherNetworkMember(const QString &serverIdHash) const
{
    QReadLocker lock(&m_otherNetworkLock);
    return m_otherNetworkMembers.contains(serverIdHash);
}

bool KorvoConvo::removeMember(KorvoUser *user, bool alsoRemoveValidity)
{
    bool wasMember = false;
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QWriteLocker lock(&m_memberLock);
        if (user && m_members.contains(user)) {
            wasMember = true;
            qInfo().noquote() << "removing convo user " + redactedUser(user);
            m_members.removeAll(user);
            {
                QWriteLocker networkLock(&m_otherNetworkLock);
                m_otherNetworkMembers.remove(user->serverIdHash());
            }
            if (id >= 0 && user->id >= 0)
                KorvoDBCleanup::deleteConvoUser(user->id, id);
            {
                // A kept entry has no row any more: rejoining writes one.
                QWriteLocker validityLock(&m_validityLock);
                auto it = m_memberValidity.find(user->serverIdHash());
                if (it != m_memberValidity.end()) {
                    it->stored = false;
                    it->dirty = true;
                }
            }
            removeModerator(user, false, true);
        }
    }
    if (user && alsoRemoveValidity)
        removeMemberValidity(user);
    const QString hash = user ? user->serverIdHash() : QString();
    bool unauthorizedRemoved = false;
    {
        QMutexLocker lock(&m_stateLock);
        unauthorizedRemoved = m_unauthorizedUsers.remove(hash);
    }
    if (unauthorizedRemoved && !wasMember)
        emitChange();
    if (wasMember) {
        emitChange();
        return true;
    }
    qWarning() << "REMOVE USER: user not in group";
    return false;
}

int KorvoConvo::activeBotCount() const
{
    const QList<KorvoUser *> members = memberList();
    return int(std::count_if(members.cbegin(), members.cend(),
                             [](KorvoUser *user) { return user && user->isBot && !user->isInactive; }));
}

QList<KorvoUser *> KorvoConvo::participantsWithEntries() const
{
    QList<KorvoUser *> users;
    if (selfUser)
        users.append(selfUser);
    QReadLocker memberLock(&m_memberLock);
    QReadLocker validityLock(&m_validityLock);
    for (KorvoUser *member : m_members) {
        if (m_memberValidity.contains(member->serverIdHash()))
            users.append(member);
    }
    return users;
}

QStringList KorvoConvo::mentionList() const
{
    if (convoType == OneToOne)
        return {};
    QStringList tokens;
    for (KorvoUser *user : participantsWithEntries())
        tokens.append(user->mentionTokens());
    std::sort(tokens.begin(), tokens.end());
    tokens.prepend(QStringLiteral("@all"));
    return tokens;
}

QString KorvoConvo::createConvoNameForGroup(const KorvoConvo *convo)
{
    if (!convo) {
        qDebug() << "createConvoNameForGroup Error, convo is null";
        return {};
    }
    if (convo->convoType != Group) {
        qDebug() << "createConvoNameForGroup Error, convo is not a group convo";
        return {};
    }
    const QString title = convo->vGroupTag();
    if (!title.isEmpty())
        return title;
    // Ordered by user id; of two members with one id the later wins.
    QMap<QString, KorvoUser *> byUserId;
    for (KorvoUser *member : convo->memberList())
        byUserId.insert(member->userId(), member);
    QStringList names;
    for (KorvoUser *member : std::as_const(byUserId))
        names.append(member->displayName(true));
    return names.join(QStringLiteral(", "));
}

// ---- member validity ------------------------------------------------------------

bool KorvoConvo::addMemberValidity(KorvoUser *user, const QByteArray &key)
{
    if (!user)
        return false;
    const QString hash = user->serverIdHash();
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    bool owesRow = true;
    {
        QWriteLocker lock(&m_validityLock);
        auto it = m_memberValidity.find(hash);
        if (it != m_memberValidity.end()) {
            if (it->signingKey != key) {
                it->signingKey = key;
                it->dirty = true;
            }
            // An unchanged key still owes its row when it was never written
            // (a member who left and came back).
            owesRow = it->dirty;
        } else {
            KorvoMemberValidity entry;
            entry.userId = user->id;
            entry.serverIdHash = hash;
            entry.signingKey = key;
            entry.dirty = true;
            m_memberValidity.insert(hash, entry);
            validityLine("Added member validity", hash, key);
        }
    }
    // The save reads the member list: never with the validity lock held,
    // members come before validity.
    if (owesRow)
        saveMemberValidities(false);
    return true;
}

bool KorvoConvo::clearMemberValidity(KorvoUser *user)
{
    if (!user)
        return false;
    const QString hash = user->serverIdHash();
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QByteArray oldKey;
    {
        QWriteLocker lock(&m_validityLock);
        auto it = m_memberValidity.find(hash);
        if (it == m_memberValidity.end())
            return false;
        oldKey = it->signingKey;
        it->signingKey.clear();
        it->userId = user->id;
        it->dirty = true;
    }
    saveMemberValidities(false);
    validityLine("Cleared member validity", hash, oldKey);
    return true;
}

bool KorvoConvo::removeMemberValidity(KorvoUser *user)
{
    if (!user)
        return false;
    QWriteLocker lock(&m_validityLock);
    const auto it = m_memberValidity.constFind(user->serverIdHash());
    if (it == m_memberValidity.constEnd())
        return false;
    validityLine("Removed member validity", it->serverIdHash, it->signingKey);
    m_memberValidity.erase(it);
    return true;
}

// Only members get a row: the row is what makes a user a member when the
// conversation is loaded again. The entry of anyone else stays dirty and is
// written once the user is a member.
bool KorvoConvo::saveMemberValidities(bool force)
{
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QSet<QString> memberHashes;
    for (KorvoUser *member : memberList())
        memberHashes.insert(member->serverIdHash());
    QWriteLocker lock(&m_validityLock);
    for (auto it = m_memberValidity.begin(); it != m_memberValidity.end(); ++it) {
        if (!(it->dirty || force) || !memberHashes.contains(it->serverIdHash))
            continue;
        if (saveMemberValidity(it->userId, it->serverIdHash, it->signingKey))
            it->dirty = false;
    }
    return true;
}

// The real result of the write: a failed row keeps its entry dirty, so the
// next save tries again.
bool KorvoConvo::saveMemberValidity(int userId, const QString &serverIdHash, const QByteArray &key)
{
    if (!persist || id < 0 || userId < 0)
        return false;
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    QWriteLocker lock(&m_validityLock);
    bool stored = m_memberValidity.value(serverIdHash).stored;
    const bool wasStored = stored;
    if (!KorvoDBBookkeeping::saveConvoUser(userId, id, key, stored))
        return false;
    auto it = m_memberValidity.find(serverIdHash);
    if (it != m_memberValidity.end())
        it->stored = true;
    if (convoType != OneToOne && KorvoLog::extendedLogging())
        qInfo().noquote() << QStringLiteral("ROOM STATE: Save Member Validity %1 { %2, %3 }")
                                 .arg(wasStored ? QStringLiteral("(updated)") : QStringLiteral("(created)"),
                                      validityId(serverIdHash), keyFragment(key));
    return true;
}

bool KorvoConvo::hasMemberValidity(KorvoUser *user) const
{
    if (convoType != Room || (user && user == selfUser))
        return true;
    if (!user)
        return false;
    QReadLocker lock(&m_validityLock);
    const auto it = m_memberValidity.constFind(user->serverIdHash());
    return it != m_memberValidity.constEnd() && !it->signingKey.isEmpty();
}

std::optional<KorvoMemberValidity> KorvoConvo::memberEntry(KorvoUser *user) const
{
    if (!user)
        return std::nullopt;
    QReadLocker lock(&m_validityLock);
    const auto it = m_memberValidity.constFind(user->serverIdHash());
    if (it == m_memberValidity.constEnd())
        return std::nullopt;
    return *it;
}

QMap<QString, QByteArray> KorvoConvo::memberSigningKeys() const
{
    QMap<QString, QByteArray> keys;
    QReadLocker lock(&m_validityLock);
    for (const KorvoMemberValidity &entry : m_memberValidity) {
        KorvoUser *user = KorvoUser::cachedUserForServerIdHash(entry.serverIdHash);
        keys.insert(user ? user->userId() : entry.serverIdHash, entry.signingKey);
    }
    return keys;
}

QByteArray KorvoConvo::memberValidityKey(const QString &serverIdHash) const
{
    QReadLocker lock(&m_validityLock);
    return m_memberValidity.value(serverIdHash).signingKey;
}

void KorvoConvo::setMemberValidity(const QString &serverIdHash, const QByteArray &signingKey)
{
    QWriteLocker lock(&m_validityLock);
    KorvoMemberValidity &entry = m_memberValidity[serverIdHash];
    entry.serverIdHash = serverIdHash;
    if (entry.signingKey != signingKey || !entry.stored) {
        entry.signingKey = signingKey; // written with the member row on the next save
        entry.dirty = true;
    }
}

void KorvoConvo::keyValidationInit(const KorvoConvoListPreload *preload)
{
    if (convoType == OneToOne) {
        const QList<KorvoUser *> members = memberList();
        if (members.size() == 1 && members.first()->Verified == 2)
            guiVerificationState = 4;
        return;
    }
    if (!persist || id < 0)
        return;
    QStringList withoutKey;
    {
        QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
        QList<KorvoConvoListPreload::Member> stored;
        if (preload)
            stored = preload->members(id);
        else if (!readStoredMemberKeys(stored))
            return;
        for (const KorvoConvoListPreload::Member &member : std::as_const(stored)) {
            KorvoUser *user = KorvoUser::cachedUser(member.userIDHash);
            if (!user)
                continue;
            KorvoMemberValidity entry;
            entry.userId = user->id;
            entry.serverIdHash = user->serverIdHash();
            entry.signingKey = member.signingKey;
            entry.stored = true;
            {
                QWriteLocker lock(&m_validityLock);
                m_memberValidity.insert(entry.serverIdHash, entry);
            }
            if (user != selfUser && user->signingKey().isEmpty())
                withoutKey.append(entry.serverIdHash);
        }
    }
    if (!withoutKey.isEmpty())
        emit KorvoConvoNotifier::instance()->userStatusBatchRequested(withoutKey);
}

bool KorvoConvo::readStoredMemberKeys(QList<KorvoConvoListPreload::Member> &out) const
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT Korvo_User.userIDHash, Korvo_ConvoUser.userSigningKey from "
                                 "Korvo_User,Korvo_ConvoUser where (Korvo_ConvoUser.user = Korvo_User._id) "
                                 "AND Korvo_ConvoUser.convo = ?"));
    query.addBindValue(QString::number(id));
    if (!query.exec()) {
        qDebug().noquote() << "KorvoConvo::keyValidationInit, Error=" + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return false;
    }
    while (query.next())
        out.append({query.value(0).toString(), query.value(1).toByteArray()});
    return true;
}

// ---- data-tag authorisation -------------------------------------------------------

void KorvoConvo::refreshUserAuthorization(bool stampRefreshTime)
{
    QList<KorvoUser *> users = memberList();
    if (!selfUser) {
        qWarning() << "GET UPDATED USER AUTHORIZATION: Failed to add self user, aborting user authorization update";
        return;
    }
    if (!users.contains(selfUser))
        users.append(selfUser);
    QStringList hashes;
    for (KorvoUser *user : std::as_const(users))
        hashes.append(user->serverIdHash());
    emit KorvoConvoNotifier::instance()->userAuthorizationRequested(vGroupID, hashes, tdfTags, stampRefreshTime);
}

void KorvoConvo::userAuthorizationArrived(const QString &vGroupID, int completionState, int apiStatus)
{
    if (completionState == 1 && apiStatus == 0)
        return;
    const QString shown = redactionOn() ? vGroupID.left(15) : vGroupID;
    qWarning().noquote() << "GET UPDATED USER AUTHORIZATION: Failed to update authorized users for:" << shown;
}

void KorvoConvo::setUnauthorizedUsers(const QSet<QString> &serverIdHashes)
{
    {
        QMutexLocker lock(&m_stateLock);
        if (m_unauthorizedUsers == serverIdHashes)
            return;
        m_unauthorizedUsers = serverIdHashes;
    }
    emitChange();
}

QSet<QString> KorvoConvo::unauthorizedUsers() const
{
    QMutexLocker lock(&m_stateLock);
    return m_unauthorizedUsers;
}

} // namespace KorvoCore
