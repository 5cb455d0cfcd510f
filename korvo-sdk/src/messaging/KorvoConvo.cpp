#include "messaging/KorvoConvo.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBColumnIndexes.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoListPreload.h"
#include "messaging/KorvoConvoRoomEvents.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include "ConvoPrivateProperties.pb.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

namespace KorvoCore {

namespace {

class DefaultConvoEnvironment : public KorvoConvoEnvironment
{
public:
    qint64 maxMessageTTL() const override { return 0; }
    qint64 maxMessageBOR() const override { return 0; }
};

std::atomic<const KorvoConvoEnvironment *> g_environment{nullptr};
std::atomic<const KorvoConvoRoomStateFactory *> g_roomStateFactory{nullptr};


bool flagAt(const QSqlQuery &query, int column)
{
    return column >= 0 && query.value(column).toInt() == 1;
}

qint64 int64At(const QSqlQuery &query, int column)
{
    return column >= 0 ? query.value(column).toLongLong() : 0;
}

} // namespace

void KorvoConvo::setEnvironment(const KorvoConvoEnvironment *environment)
{
    g_environment.store(environment);
}

void KorvoConvo::setRoomStateFactory(const KorvoConvoRoomStateFactory *factory)
{
    g_roomStateFactory.store(factory);
}

const KorvoConvoEnvironment &KorvoConvo::environment()
{
    static const DefaultConvoEnvironment fallback;
    const KorvoConvoEnvironment *current = g_environment.load();
    return current ? *current : fallback;
}

int KorvoConvo::convoTypeForVGroupID(const QString &vGroupID)
{
    if (vGroupID.startsWith(QLatin1Char('S')))
        return Room;
    if (vGroupID.startsWith(QLatin1Char('G')))
        return Group;
    return OneToOne;
}

QString KorvoConvo::recoveryStateName(int value)
{
    switch (value) {
    case 0: return QStringLiteral("RECOVERY NOT NEEDED");
    case 1: return QStringLiteral("RECOVERY_V1_NEEDED");
    case 2: return QStringLiteral("RECOVERY_V1_SENT");
    case 3: return QStringLiteral("RECOVERY_V2_NEEDED");
    case 4: return QStringLiteral("RECOVERY_V2_ROOMKEY_REQUST_SENT");
    default: return QStringLiteral("RECOVERY_NOT_NEEDED");
    }
}

// ---- construction ----------------------------------------------------------

void KorvoConvo::initNew(const QList<KorvoUser *> &members, qint64 borSeconds, std::optional<KorvoUser *> self)
{
    m_members = members;
    m_notificationInfo = std::make_unique<NotificationInfo>();
    const KorvoConvoRoomStateFactory *factory = g_roomStateFactory.load();
    m_roomState = factory ? factory->create(vGroupID) : nullptr;
    if (!m_roomState)
        m_roomState = std::make_unique<KorvoConvoRoomEvents>();
    destructTime = environment().maxMessageTTL();
    bor = borSeconds;
    convoType = convoTypeForVGroupID(vGroupID);
    account = environment().accountId();
    if (self)
        selfUser = *self;
    else if (m_session && !m_session->userName().isEmpty())
        selfUser = KorvoUser::userForAlias(m_session->userName(), m_session);
}

KorvoConvo::KorvoConvo(const KorvoUserSession *session, const QString &vGroupID, const QString &title,
                       const QList<KorvoUser *> &members, qint64 destructTimeSeconds, qint64 borSeconds,
                       bool setTimestamps, bool isMLSConvo, bool persistRow)
    : vGroupID(vGroupID)
    , m_session(session)
{
    initNew(members, borSeconds);
    isMLS = isMLSConvo;
    if (setTimestamps) {
        const qint64 seconds = environment().applicationSeconds();
        lastTimestamp = (seconds < 0 ? -1 : seconds) * 1000000;
        lastSortingTimestamp = lastTimestamp.load();
    }
    persist = persistRow;
    if (!persistRow)
        notify = false;
    if (passesMinimumTTL(destructTimeSeconds)) {
        destructTime = destructTimeSeconds;
    } else {
        const qint64 fallback = environment().maxMessageTTL();
        qInfo().noquote().nospace() << "CONVO CREATE WARNING: Attempting to create convo with invalid expiration "
                                    << destructTimeSeconds << "secs , using environment default instead.\n"
                                    << "CONVO NAME = <redacted>\n"
                                    << "CONVO VGROUPID = " << logId() << "\n"
                                    << "CONVO EXPIRATION (default) = " << fallback;
        destructTime = fallback;
    }
    dirty = true;
    setVGroupTag(title);
    writeFirstRow();
    enforceSelfNotMember(__FILE__, __LINE__);
}

// The row and its member rows are written once even for a conversation that
// is otherwise never stored.
void KorvoConvo::writeFirstRow()
{
    const bool persistRow = persist;
    dirty = true;
    persist = true;
    save();
    keyValidationInit();
    persist = persistRow;
}

KorvoConvo::KorvoConvo(const KorvoUserSession *session, const QString &vGroupID, KorvoMessage *message,
                       const QList<KorvoUser *> &members, bool isMLSConvo, bool persistRow)
    : vGroupID(vGroupID)
    , m_session(session)
{
    initNew(members, environment().maxMessageBOR());
    isMLS = isMLSConvo;
    persist = persistRow;
    if (!persistRow)
        notify = false;
    writeFirstRow();
    enforceSelfNotMember(__FILE__, __LINE__);
    // After the first row: the message's row then names the conversation.
    if (message)
        addMessage(message);
}

KorvoConvo::KorvoConvo(const KorvoUserSession *session, const QString &vGroupID)
    : vGroupID(vGroupID)
    , m_session(session)
{
    initNew({}, environment().maxMessageBOR());
    selfUser = KorvoUser::selfUser(session);
    isMLS = true;
    persist = false;
    notify = false;
}

KorvoConvo::KorvoConvo(const KorvoUserSession *session, QSqlQuery &query, const ConvoColumnIndexes &columns,
                       std::optional<KorvoUser *> self, const KorvoConvoListPreload *preload)
    : vGroupID(columns.vGroupID >= 0 ? query.value(columns.vGroupID).toString() : QString())
    , m_session(session)
{
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    initNew({}, 0, self);
    readColumns(query, columns);
    // Old rows kept the newest message time in milliseconds.
    if (lastTimestamp < 1000000000000000LL)
        lastTimestamp = lastTimestamp * 1000;
    // Rows are older than this run: their messages are found in the database.
    m_allOlderCached = false;
    if (unreadErrors > 0)
        repairUnreadErrors();
    // Not listed yet: nobody to tell about the decoded settings.
    initFromCachedNotificationData(false, false);
    loadMembers(preload);
    if (convoType == OneToOne) {
        if (m_members.isEmpty()) {
            qWarning().noquote() << "No user in 1:1" << logId();
        } else if (m_members.size() > 1) {
            qWarning().noquote() << "More than one user in 1:1" << logId();
            for (KorvoUser *member : std::as_const(m_members))
                qDebug().noquote().nospace() << "User:<redacted>, ServerIDHash=<redacted>, UserIDHash="
                                             << member->userIDHash.left(10);
        }
    } else {
        loadModerators(preload);
        if (!isMLS)
            m_roomState->loadAllDbMsgEvents(id);
        loadFileVaultDb(preload);
    }
    keyValidationInit(preload);
}

KorvoConvo::~KorvoConvo()
{
    // The indexes hold plain pointers: none may outlive the object.
    forgetIndexes(this);
    forgetRoutes(this);
    QWriteLocker lock(&m_validityLock);
    m_memberValidity.clear();
}

void KorvoConvo::readColumns(QSqlQuery &query, const ConvoColumnIndexes &c)
{
    id = c._id >= 0 ? query.value(c._id).toInt() : -1;
    unreadMessages = int(int64At(query, c.unreadMessages));
    unreadErrors = int(int64At(query, c.unreadErrors));
    lastTimestamp = int64At(query, c.lastTimestamp);
    lastSortingTimestamp = int64At(query, c.lastSortingTimestamp);
    lastInboxTimestamp = int64At(query, c.lastInboxTimestamp);
    lastReadTimestamp = int64At(query, c.lastReadTimestamp);
    lastViewTimestamp = int64At(query, c.lastViewTimestamp);
    lastRecoverTimestamp = int64At(query, c.lastRecoverTimestamp);
    needsInfo = flagAt(query, c.needsInfo);
    vGroupTagSec = c.vGroupTagSec >= 0 ? query.value(c.vGroupTagSec).toByteArray() : QByteArray();
    isHidden = flagAt(query, c.isHidden);
    isConvoStarred = flagAt(query, c.isConvoStarred);
    destructTime = int64At(query, c.destructTime);
    shouldDisplayInConvoList = flagAt(query, c.shouldDisplayInConvoList);
    convoType = int(int64At(query, c.convoType));
    masterOfRoom = flagAt(query, c.masterOfRoom);
    roomPurpose = c.roomPurpose >= 0 ? query.value(c.roomPurpose).toString() : QString();
    if (c.createdBy >= 0 && !query.value(c.createdBy).isNull())
        createdBy = KorvoUser::cachedUser(query.value(c.createdBy).toString());
    createdDate = c.createdDate >= 0 ? query.value(c.createdDate).toString() : QString();
    bor = int64At(query, c.bor);
    guiVerificationState = int(int64At(query, c.guiVerificationState));
    keyVerLastMsgType = int(int64At(query, c.keyVerLastMsgType));
    convoFlags = quint64(int64At(query, c.convoFlags));
    pendingRecovery = int(int64At(query, c.pendingRecovery));
    isMLS = flagAt(query, c.isMLS);
    isMLSSynced = flagAt(query, c.isMLSSynced);
    isMLSDowngrade = flagAt(query, c.isMLSDowngrade);
    rbacMask = quint64(int64At(query, c.rbacMask));
    notificationData = c.notificationData >= 0 ? query.value(c.notificationData).toByteArray() : QByteArray();
    if (convoType == Room) {
        if (c.tdfTags >= 0)
            tdfTags = QJsonDocument::fromJson(query.value(c.tdfTags).toByteArray()).array();
        lastTdfRefreshTime = int64At(query, c.lastTdfRefreshTime);
    }
    account = int(int64At(query, c.account));
}

namespace {
QReadWriteLock g_hiddenLock;
QList<int> g_hiddenTypes;
} // namespace

QList<int> KorvoConvo::hiddenMessageTypes()
{
    QReadLocker lock(&g_hiddenLock);
    return g_hiddenTypes;
}

void KorvoConvo::setHiddenMessageTypes(const QList<int> &types)
{
    QWriteLocker lock(&g_hiddenLock);
    g_hiddenTypes = types;
}

void KorvoConvo::repairUnreadErrors()
{
    QString statement = QStringLiteral(
        "SELECT tMsgID FROM Korvo_Message WHERE convo = ? AND (isUnreadError = 1) AND class = 2");
    const QList<int> types = hiddenMessageTypes();
    for (qsizetype i = 0; i < types.size(); ++i)
        statement += QStringLiteral(" AND type != ?");
    QSqlQuery query(KorvoDBAdapter::getConnection());
    int count = 0;
    if (query.prepare(statement)) {
        query.addBindValue(id);
        for (int type : types)
            query.addBindValue(type);
        if (query.exec()) {
            while (query.next()) {
                if (!query.value(0).toString().isEmpty())
                    ++count;
            }
        }
    }
    if (count != unreadErrors) {
        unreadErrors = count;
        dirty = true;
    }
}

QStringList KorvoConvo::readUserHashes(const QString &statement, const QVariant &convoId) const
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(statement);
    query.addBindValue(convoId);
    QStringList hashes;
    if (!query.exec()) {
        qWarning().noquote() << "KorvoConvo::KorvoConvo, Error=" + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return hashes;
    }
    while (query.next())
        hashes.append(query.value(0).toString());
    return hashes;
}

void KorvoConvo::loadMembers(const KorvoConvoListPreload *preload)
{
    QStringList hashes;
    if (preload) {
        for (const KorvoConvoListPreload::Member &member : preload->members(id))
            hashes.append(member.userIDHash);
    } else {
        hashes = readUserHashes(QStringLiteral("SELECT Korvo_User.userIDHash from Korvo_User,Korvo_ConvoUser where "
                                               "(Korvo_ConvoUser.user = Korvo_User._id) AND Korvo_ConvoUser.convo = ?"),
                                QString::number(id));
    }
    const QString ownNetwork = m_session ? m_session->networkId() : QString();
    for (const QString &hash : hashes) {
        KorvoUser *user = KorvoUser::cachedUser(hash);
        if (!user || user->serverIdHash() == user->userId())
            continue;
        if (user == selfUser) {
            if (environment().isProduction())
                qWarning() << "CONVO SOFT RULE VIOLATION: attempting to add self user to convo users list (PATCHING).";
            else
                qWarning().noquote().nospace()
                    << "CONVO SOFT RULE VIOLATION: attempting to add self user to convo users list (PATCHING), File: ("
                    << __FILE__ << "), Line: " << __LINE__;
            KorvoDBCleanup::deleteConvoUser(user->id, id);
            continue;
        }
        if (user->isSystemUser)
            continue;
        m_members.append(user);
        if (user->accountType != 1 && user->networkId != ownNetwork)
            m_otherNetworkMembers.insert(user->serverIdHash());
    }
}

void KorvoConvo::loadModerators(const KorvoConvoListPreload *preload)
{
    const QStringList hashes = preload
        ? preload->moderators(id)
        : readUserHashes(QStringLiteral("SELECT Korvo_User.userIDHash from Korvo_User,Korvo_RoomMaster where "
                                        "(Korvo_RoomMaster.master = Korvo_User._id) AND Korvo_RoomMaster.room = ?"),
                         id);
    for (const QString &hash : hashes) {
        KorvoUser *user = KorvoUser::cachedUser(hash);
        if (!user) {
            qWarning() << "Adding null user to moderators list";
            continue;
        }
        m_moderators.append(user);
        if (user == selfUser && !masterOfRoom) {
            qDebug().noquote() << "fixing incorrect value of isModeratorOfRoom for" << logId();
            masterOfRoom = true;
        }
    }
}

// ---- title ------------------------------------------------------------------

QString KorvoConvo::vGroupTag() const
{
    if (!m_titleDecoded && !vGroupTagSec.isEmpty()) {
        if (!m_session || !m_session->cryptoContext()) {
            decodeVGroupTag(vGroupTagSec); // logs; the title stays unknown
            return {};
        }
        m_titleText = decodeVGroupTag(vGroupTagSec);
        m_titleDecoded = true;
    }
    return m_titleText;
}

QString KorvoConvo::title(KorvoUser **firstMemberOut) const
{
    QString text;
    if (convoType == Room) {
        text = vGroupTag();
        return text.isEmpty() ? QStringLiteral("<restoring room>") : text;
    }
    const QList<KorvoUser *> members = memberList();
    if (convoType == OneToOne) {
        if (!members.isEmpty()) {
            if (firstMemberOut)
                *firstMemberOut = members.first();
            text = members.first()->displayName(true);
        }
    } else {
        text = createConvoNameForGroup(this);
    }
    return text.isEmpty() ? QStringLiteral("<no members>") : text;
}

void KorvoConvo::setVGroupTag(const QString &given)
{
    const QString text = given.left(longestTitle);
    if (text.trimmed().isEmpty()) {
        if (convoType != Group) {
            qWarning().noquote() << "CLEAR VGROUPTAG GUARD: Ignoring clearing title/vTag for ROOM/1:1 conversation, "
                                    "vGroupID = " + logId();
            return;
        }
        qWarning() << "CLEAR VGROUPTAG: Clearing GROUP title/vTag";
        m_titleText.clear();
        m_titleDecoded = true;
        vGroupTagSec.clear();
    } else {
        if (text == vGroupTag())
            return;
        if (m_session)
            vGroupTagSec = encodeVGroupTag(text);
        m_titleText = text;
        m_titleDecoded = true;
    }
    dirty = true;
    save();
    emitChange();
}

// ---- setters ----------------------------------------------------------------

bool KorvoConvo::setDestructTime(qint64 seconds)
{
    if (!passesMinimumTTL(seconds))
        return false;
    destructTime = seconds;
    dirty = true;
    save();
    emitChange();
    return true;
}

void KorvoConvo::setPinned(bool on)
{
    if (!changeConvoFlag(2u, on))
        return;
    dirty = true;
    save();
    emitChange();
}

bool KorvoConvo::changeConvoFlag(quint64 bit, bool on)
{
    const quint64 flags = on ? (convoFlags | bit) : (convoFlags & ~bit);
    if (flags == convoFlags)
        return false;
    convoFlags = flags;
    return true;
}

void KorvoConvo::setBotWarning(bool on, bool saveNow)
{
    if (!changeConvoFlag(4u, on))
        return;
    if (saveNow) {
        dirty = true;
        save();
        emitChange();
    }
}

void KorvoConvo::setPendingRecovery(int value, bool saveNow)
{
    if (value == pendingRecovery)
        return;
    pendingRecovery = value;
    if (saveNow) {
        dirty = true;
        save();
        emitChange();
    }
}

void KorvoConvo::setLocalFlag(bool value)
{
    if (environment().isProduction() || value == markedAsUnread)
        return;
    markedAsUnread = value;
    emitChange();
}

void KorvoConvo::adjustUnreadErrors(bool increment)
{
    if (increment)
        ++unreadErrors;
    else if (unreadErrors > 0)
        --unreadErrors;
    dirty = true;
    save();
    emitChange();
}

void KorvoConvo::emitChange(bool force)
{
    KorvoDBCaches::convoList()->emitChangedItem(this, force);
}

QString KorvoConvo::logId() const
{
    return environment().isProduction() ? vGroupID.left(15) : vGroupID;
}

// ---- members and moderators -------------------------------------------------

QList<KorvoUser *> KorvoConvo::memberList() const
{
    QReadLocker lock(&m_memberLock);
    return m_members;
}

QList<KorvoUser *> KorvoConvo::moderatorList() const
{
    QReadLocker lock(&m_moderatorLock);
    return m_moderators;
}

bool KorvoConvo::isMember(const KorvoUser *user) const
{
    QReadLocker lock(&m_memberLock);
    return m_members.contains(const_cast<KorvoUser *>(user));
}

bool KorvoConvo::isModerator(const KorvoUser *user) const
{
    QReadLocker lock(&m_moderatorLock);
    return m_moderators.contains(const_cast<KorvoUser *>(user));
}

} // namespace KorvoCore
