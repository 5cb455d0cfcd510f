// The conversation row and the rows that follow it.
#include "messaging/KorvoConvo.h"

#include "database/KorvoConvoList.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "messaging/KorvoConvoEnvironment.h"
#include "messaging/KorvoConvoRoomState.h"
#include "messaging/KorvoUser.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace KorvoCore {

namespace {

const QStringList &columns()
{
    static const QStringList names = {
        "_id", "vGroupID", "unreadMessages", "lastTimestamp", "lastSortingTimestamp", "lastInboxTimestamp",
        "lastReadTimestamp", "lastViewTimestamp", "lastRecoverTimestamp", "account", "needsInfo",
        "vGroupTagSec", "isSticky", "isHidden", "isConvoStarred", "destructTime", "shouldDisplayInConvoList",
        "convoType", "masterOfRoom", "roomPurpose", "createdDate", "guiVerificationState",
        "keyVerLastMsgType", "bor", "convoFlags", "pendingRecovery", "roomVersion", "roomKey",
        "roomGeneration", "unreadErrors", "isMLS", "isMLSSynced", "isMLSDowngrade", "rbacMask",
        "notificationData", "lastUser", "createdBy", "tdfTags", "lastTdfRefreshTime"};
    return names;
}

QString fill(QString text)
{
    const QStringList &names = columns();
    // Highest position first, so that %1 does not take the start of %10.
    for (qsizetype i = names.size(); i >= 1; --i)
        text.replace(QLatin1Char('%') + QString::number(i), names.at(i - 1));
    return text;
}

std::atomic<bool> g_backupNeeded{false};

} // namespace

QStringList KorvoConvo::columnNames()
{
    return columns();
}

// Function-local statics: built once, safe when two threads ask first.
QString KorvoConvo::insertStatement()
{
    static const QString text = fill(QStringLiteral(
        "INSERT INTO Korvo_Convo(  %1,  %2,  %3,  %4,  %5,  %6,  %7,  %8,  %9, %10, %11, %12, %13, %14, %15, "
        "%16, %17, %18, %19, %20, %21, %22, %23, %24, %25, %26, %27, %28, %29, %30, %31, %32, %33, %34, %35, "
        "%36, %37, %38, %39) VALUES( ?1,  ?2,  ?3,  ?4,  ?5,  ?6,  ?7,  ?8,  ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, "
        "?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39)"));
    return text;
}

QString KorvoConvo::updateStatement()
{
    static const QString text = fill(QStringLiteral(
        "UPDATE Korvo_Convo SET         %2=?2,  %3=?3,    %4=?4,   %5=?5,   %6=?6,   %7=?7,   %8=?8,   "
        "%9=?9, %10=?10, %11=?11, %12=?12, %13=?13, %14=?14, %15=?15, %16=?16, %17=?17, %18=?18, "
        "%19=?19, %20=?20, %21=?21, %22=?22, %23=?23, %24=?24, %25=?25, %26=?26, %27=?27, %28=?28, "
        "%29=?29, %30=?30, %31=?31, %32=?32, %33=?33, %34=?34, %35=?35, %36=?36, %37=?37, %38=?38, "
        "%39=?39 WHERE %1=?1"));
    return text;
}

// Binds by position in columns() order: the statements number their
// parameters after the column's place, so nothing is looked up by name.
void KorvoConvo::bindValues(QSqlQuery &q) const
{
    int position = 0;
    q.bindValue(position++, id);
    q.bindValue(position++, vGroupID);
    q.bindValue(position++, unreadMessages.load());
    q.bindValue(position++, lastTimestamp.load());
    q.bindValue(position++, lastSortingTimestamp.load());
    q.bindValue(position++, lastInboxTimestamp.load());
    q.bindValue(position++, lastReadTimestamp.load());
    q.bindValue(position++, lastViewTimestamp.load());
    q.bindValue(position++, lastRecoverTimestamp);
    q.bindValue(position++, account);
    q.bindValue(position++, needsInfo);
    q.bindValue(position++, vGroupTagSec);
    q.bindValue(position++, 0);
    q.bindValue(position++, isHidden);
    q.bindValue(position++, isConvoStarred);
    q.bindValue(position++, destructTime);
    q.bindValue(position++, shouldDisplayInConvoList);
    q.bindValue(position++, convoType);
    {
        QReadLocker lock(&m_moderatorLock); // the moderator changes set it
        q.bindValue(position++, masterOfRoom);
    }
    q.bindValue(position++, roomPurpose);
    q.bindValue(position++, createdDate);
    q.bindValue(position++, guiVerificationState);
    q.bindValue(position++, keyVerLastMsgType);
    q.bindValue(position++, bor);
    q.bindValue(position++, convoFlags);
    q.bindValue(position++, pendingRecovery);
    q.bindValue(position++, 1);
    q.bindValue(position++, QByteArray(""));
    q.bindValue(position++, 0);
    q.bindValue(position++, unreadErrors);
    q.bindValue(position++, isMLS);
    q.bindValue(position++, isMLSSynced);
    q.bindValue(position++, isMLSDowngrade);
    q.bindValue(position++, rbacMask);
    q.bindValue(position++, notificationData);
    q.bindValue(position++, lastUser ? QVariant(lastUser->id) : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(position++,
                createdBy ? QVariant(createdBy->userIDHash) : QVariant(QMetaType(QMetaType::QString)));
    q.bindValue(position++, QJsonDocument(tdfTags).toJson(QJsonDocument::Compact));
    q.bindValue(position++, lastTdfRefreshTime);
    Q_ASSERT(position == int(columns().size()));
}

bool KorvoConvo::writeRow(bool isNew)
{
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace() << (isNew ? "CONVO SAVE: Failed, can't prepare insert query, id="
                                                 : "CONVO SAVE: Failed, can't prepare update query, id=")
                                       << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (isNew)
        id = KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_Convo"));
    bindValues(query);
    if (query.exec())
        return true;
    qWarning().noquote().nospace() << (isNew ? "CONVO SAVE: Failed, NOT inserted id="
                                             : "CONVO SAVE: Failed, NOT updated  id=")
                                   << id << ", lasterror=" << query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    // A row that was never written gives its id back, so that the next
    // save inserts instead of updating whatever row takes that id.
    if (isNew)
        id = -1;
    return false;
}

bool KorvoConvo::save()
{
    if (!persist || deleted)
        return false;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    if (!writeRow(isNew))
        return false;
    if (isNew)
        if (KorvoDBCaches::convoList()->addIfAbsent(vGroupID, this, notify) == nullptr)
            indexAdd(this);
    saveMemberRows();
    saveModeratorRows();
    saveFileVaultDb();
    m_roomState->saveAllDbMsgEvents(id);
    dirty = false;
    return true;
}

// The member list is copied under its lock and the lock released before any
// row is written (see the lock order in the header). A one-to-one
// conversation rewrites every member's row with the member's own key; a room
// or group writes the members whose validity changed or has no row yet.
void KorvoConvo::saveMemberRows()
{
    const QList<KorvoUser *> members = memberList();
    if (convoType == OneToOne) {
        for (KorvoUser *member : members) {
            if (member && member->id >= 0)
                saveMemberValidity(member->id, member->serverIdHash(), member->signingKey());
        }
        return;
    }
    {
        QWriteLocker lock(&m_validityLock);
        for (KorvoUser *member : members) {
            if (!member || member->id < 0)
                continue;
            KorvoMemberValidity &entry = m_memberValidity[member->serverIdHash()];
            entry.userId = member->id;
            entry.serverIdHash = member->serverIdHash();
            if (!entry.stored)
                entry.dirty = true;
        }
    }
    saveMemberValidities(false);
}

// The moderator rows follow the list exactly, also after the list was
// replaced wholesale.
void KorvoConvo::saveModeratorRows()
{
    saveModeratorsDb(true);
}

bool KorvoConvo::isConvoBackupNeeded()
{
    return environment().runtimeMode() != 2 && g_backupNeeded.load();
}

void KorvoConvo::setConvoBackupNeeded(bool needed)
{
    g_backupNeeded.store(needed);
}

void KorvoConvo::flushPendingListUpdate(KorvoConvo *convo)
{
    if (!convo)
        return;
    KorvoConvoList *list = KorvoDBCaches::convoList();
    switch (convo->pendingListAction.load()) {
    case 1:
        convo->persist = true;
        convo->notify = true;
        convo->save();
        list->emitAddedItem(convo);
        [[fallthrough]];
    case 3:
        convo->pendingListAction = 0;
        if (!convo->isMLS)
            setConvoBackupNeeded(true);
        break;
    case 2:
        convo->persist = true;
        convo->notify = true;
        convo->save();
        list->emitChangedItem(convo, false);
        convo->pendingListAction = 0;
        break;
    default:
        break;
    }
}

// Keys are copied and each conversation looked up again, so conversations
// removed meanwhile are skipped.
void KorvoConvo::flushAllPendingListUpdates()
{
    KorvoConvoList *list = KorvoDBCaches::convoList();
    const QStringList keys = list->keys();
    for (const QString &key : keys)
        flushPendingListUpdate(qobject_cast<KorvoConvo *>(list->getItem(key).data()));
}

} // namespace KorvoCore
