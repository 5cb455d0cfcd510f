// The start-up load of the conversation list with its repairs, and the small
// per-conversation operations around it: the room title recovery, the
// restore of a running call, the permission mask and the notification
// change request.

#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoDBMessageQueries.h"
#include "formats/ControlKinds.h"
#include "formats/ConvoCollectionRules.h"
#include "formats/RoomStateBody.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoListPreload.h"
#include "messaging/KorvoConvoListServices.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"

#include "MessageBody.pb.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace KorvoCore {

namespace {

const KorvoConvoListServices *g_listServices = nullptr;
std::atomic<bool> g_listLoading{false};
std::atomic<int> g_loadedByType[3] = {{0}, {0}, {0}};

constexpr qint64 callRestoreWindow = 86400;

// The configuration a room-state message carries.
struct RoomConfig
{
    int kind = 0;
    qint64 ttl = 0;
    qint64 bor = 0;
    QString title;
    QString description;
};

bool isRoomControlType(int type)
{
    return type >= 4001 && type <= 4004;
}

} // namespace

int KorvoConvoListServices::mlsServiceState() const
{
    return KorvoConvo::environment().mlsServiceEnabled() ? 0 : 1;
}

QString KorvoConvoListServices::firstRoomStateMsgId(const KorvoConvo &convo) const
{
    (void)convo;
    return {};
}

void KorvoConvo::setListServices(const KorvoConvoListServices *services)
{
    g_listServices = services;
}

const KorvoConvoListServices &KorvoConvo::listServices()
{
    static const KorvoConvoListServices fallback;
    return g_listServices ? *g_listServices : fallback;
}

bool KorvoConvo::isConvoListLoading()
{
    return g_listLoading.load();
}

int KorvoConvo::loadedDmCount()
{
    return g_loadedByType[OneToOne].load();
}

int KorvoConvo::loadedRoomCount()
{
    return g_loadedByType[Room].load();
}

int KorvoConvo::loadedGroupCount()
{
    return g_loadedByType[Group].load();
}

// ---- the list load ---------------------------------------------------------------

int KorvoConvo::loadConvoList(const KorvoUserSession *session, bool onDemandCaching, bool dumpEach,
                              qint64 &elapsedMs)
{
    elapsedMs = 0;
    // Once per sign-in: a filled list means the load already ran.
    if (convoList()->count() > 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    for (std::atomic<int> &counter : g_loadedByType)
        counter = 0;

    QSqlQuery query = KorvoDBAdapter::execQuery(QStringLiteral("SELECT * from Korvo_Convo ORDER BY lastTimestamp DESC"));
    if (!query.isActive()) {
        elapsedMs = timer.elapsed();
        return 0;
    }
    const ConvoColumnIndexes columns(query.record());
    // The signed-in user is the same for every row: one keyed hash and one
    // lookup for the list instead of one per conversation.
    KorvoUser *self = nullptr;
    if (session && !session->userName().isEmpty())
        self = KorvoUser::userForAlias(session->userName(), session);
    // Two statements for the whole list instead of two per conversation.
    KorvoConvoListPreload preload;
    const KorvoConvoListPreload *loadedPreload =
        preload.load(KorvoDBAdapter::getConnection()) ? &preload : nullptr;
    g_listLoading = true;
    setConvoListLoading(true);
    int rows = 0;
    while (query.next()) {
        ++rows;
        auto *convo = new KorvoConvo(session, query, columns, self, loadedPreload);
        if (convo->id < 0) {
            delete convo;
            continue;
        }
        if (dumpEach)
            convo->dumpConvoInfo(false);
        convo->repairAfterLoad();
        if (convo->vGroupID.isEmpty()) {
            qWarning() << "REMOVING INVALID CONVO FROM DB: No VGroupID";
            deleteConvo(convo, 0, true);
            scheduleReap(convo);
            continue;
        }
        convoAdd(convo->vGroupID, convo, true);
        if (onDemandCaching) {
            preloadUnread(*convo);
            if (convo->messageList.count() == 0)
                convo->loadLastActiveCallMessage();
        } else {
            convo->cacheMessages(0, initialPageSize);
        }
        if (convo->convoType >= OneToOne && convo->convoType <= Group)
            ++g_loadedByType[convo->convoType];
        if (convo->convoType == Room && convo->vGroupTag().trimmed().isEmpty())
            convo->remediateRoom();
        if (!onDemandCaching)
            listServices().checkRemovedMessages(convo);
    }
    g_listLoading = false;
    setConvoListLoading(false);

    // A hard reset of the MLS service leaves no MLS conversation behind.
    if (listServices().mlsServiceState() == 2)
        wipeMlsConvos();
    loadMlsMigrations();
    elapsedMs = timer.elapsed();
    return rows;
}

// The unread preload of one conversation at sign-in: a page load without
// the page load's first question, the oldest stored time. With nothing
// cached yet that question only stops the load when the conversation has no
// stored message, where the unread statement finds nothing anyway; asked for
// every conversation it costs a row read each. The paging asks it later.
void KorvoConvo::preloadUnread(KorvoConvo &convo)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (KorvoDBMessageQueries::cacheMessagesQuery(query, convo.id, convo.m_oldestCachedTime.load(), 0,
                                                  unreadPreloadLimit)) {
        int count = 0;
        convo.loadMessagesGeneral(query, count);
    }
    convo.cacheLoadPending = false;
    convo.messagesCached = true;
}

void KorvoConvo::repairAfterLoad()
{
    if (bor == -1) {
        qWarning().noquote() << "Convo" + logId() + " has BOR of -1! Setting to 0";
        bor = 0;
        dirty = true;
        save();
        emitChange();
    }
    if (convoType == Group) {
        const QList<KorvoUser *> participants = participantsWithEntries();
        if (moderatorList().size() != participants.size()) {
            qWarning() << "WARNING (patching group convo): moderator count != members count!";
            replaceModerators(participants);
        }
    }
}

// ---- a running call --------------------------------------------------------------

bool KorvoConvo::loadLastActiveCallMessage()
{
    QMutexLocker dbLock(&KorvoDBAdapter::dbMutex());
    const qint64 clock = environment().applicationSeconds();
    const qint64 bound = (clock >= 0 ? clock : -1) - callRestoreWindow;
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT * FROM Korvo_Message INDEXED BY Korvo_Message_time_Index "
                                 "WHERE convo = ? AND timestamp >= ? AND isHidden = 0 AND type = '7000' "
                                 "ORDER BY timestamp DESC, usec DESC LIMIT 1"));
    query.addBindValue(id);
    query.addBindValue(bound);
    if (!query.exec() || !query.next())
        return false;
    const QSqlRecord record = query.record();
    const QString senderHash = query.value(record.indexOf(QStringLiteral("senderUserID"))).toString();
    const QString msgId = query.value(record.indexOf(QStringLiteral("msgID"))).toString();
    const QByteArray bodyData = query.value(record.indexOf(QStringLiteral("bodyData"))).toByteArray();
    MessageBody body;
    if (!body.ParseFromArray(bodyData.constData(), int(bodyData.size()))) {
        qWarning() << "LOAD LAST ACTIVE CALL MESSAGE: Error - Protocol Buffer Parsing Error.";
        return false;
    }
    const std::optional<KorvoCallControlRecord> control = listServices().callControlFromBody(body, senderHash);
    if (!control || control->recordType != 0 || control->call.vGroupID.isEmpty())
        return false;
    KorvoCallRecord call = control->call;
    if (call.startMsgId.isEmpty())
        call.startMsgId = msgId;
    qDebug().noquote() << "INITIALIZE CALL STATUS (db): senderHashId = " + senderHash
                              + ", startMsgId = " + call.startMsgId;
    call.senderHash = senderHash;
    call.invite = !control->inviteMsgId.isEmpty();
    call.active = true;
    setActiveCall(call, false);
    return true;
}

// ---- the room title recovery ------------------------------------------------------

namespace {

// The configuration of a room-state message, or none with the reason logged.
std::optional<RoomConfig> roomConfigOf(const KorvoMessage &message)
{
    MessageBody body;
    if (!body.ParseFromArray(message.bodyData.constData(), int(message.bodyData.size())) || !body.has_control())
        return std::nullopt;
    RoomConfig config;
    config.kind = ControlKinds::classify(body);
    if (config.kind == ControlKinds::Unknown)
        return std::nullopt;
    if (config.kind != ControlKinds::CreateRoom && config.kind != ControlKinds::EditRoomMembers
        && config.kind != ControlKinds::EditRoomSettings) {
        qWarning() << "REMEDIATE ROOM: Invalid room state message type.";
        return std::nullopt;
    }
    const RoomStateBody::Received state = RoomStateBody::read(body.control().update());
    config.ttl = state.ttl.value_or(0);
    config.bor = state.bor.value_or(0);
    config.title = state.title.value_or(QString());
    config.description = state.desc.value_or(QString());
    // Titles and descriptions are user data.
    qDebug().noquote() << "REMEDIATE ROOM: Found room config {" + ControlKinds::name(config.kind)
                              + ",<redacted>,<redacted>," + QString::number(config.ttl) + ","
                              + QString::number(config.bor) + "}";
    if (config.title.isEmpty() || config.ttl == 0) {
        qWarning() << "REMEDIATE ROOM: Invalid room config data.";
        return std::nullopt;
    }
    return config;
}

} // namespace

bool KorvoConvo::remediateRoom()
{
    if (convoType != Room || m_remediationInProgress)
        return false;
    if (vGroupTag().trimmed().isEmpty())
        qCritical() << "REMEDIATE ROOM: room title invalid/empty, needs recovery.";

    std::optional<RoomConfig> config;
    const QString eventMsgId = listServices().firstRoomStateMsgId(*this);
    if (eventMsgId.isEmpty()) {
        qWarning() << "REMEDIATE ROOM: No valid room state event found for room conversation.";
    } else {
        KorvoMessage *message = messageForMsgID(eventMsgId, true);
        if (!message || !isRoomControlType(message->type)) {
            qWarning() << "REMEDIATE ROOM: No valid room state message found in cache/database.";
        } else {
            qInfo() << "REMEDIATE ROOM: attempting to recover room state config from original room state message.";
            config = roomConfigOf(*message);
        }
    }

    m_remediationInProgress = true;
    if (!config) {
        qInfo() << "REMEDIATE ROOM: Could not recover room config locally (remote recover not supported at startup)";
    } else {
        qInfo() << "REMEDIATE ROOM: Room config recovered locally, updating room conversation and publishing.";
        setDestructTime(config->ttl);
        if (bor != config->bor) {
            bor = config->bor;
            dirty = true;
            save();
            emitChange();
        }
        setVGroupTag(config->title);
        roomPurpose = config->description;
        dirty = true;
        save();
        emitChange();
        setConvoBackupNeeded(true);
        listServices().submitConvoBackup();
    }
    m_remediationInProgress = false;
    return true;
}

// ---- permissions and notification changes ----------------------------------------

quint64 KorvoConvo::permissionMask() const
{
    return ConvoCollectionRules::rbacMask(isMLS, rbacMask, convoType, masterOfRoom);
}

bool KorvoConvo::requestNotificationChange(KorvoConvo *convo, quint32 preferences, qint64 muteExpiration)
{
    // The synchronised bit is the message service's own to set.
    return listServices().modifyNotificationInfo(convo, preferences & ~8u, muteExpiration);
}

} // namespace KorvoCore
