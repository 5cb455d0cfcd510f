#include "messaging/KorvoConvoListPreload.h"

#include "database/KorvoDBAdapter.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool run(QSqlQuery &query, const QString &statement)
{
    query.setForwardOnly(true);
    if (query.exec(statement))
        return true;
    qWarning().noquote() << "CONVO LIST PRELOAD: Error=" + query.lastError().text();
    KorvoDBAdapter::checkSqlError(query.lastError());
    return false;
}

} // namespace

// A conversation's own statements walk the (convo, user) index for members
// and the room index (room, then row) for moderators; ordering the whole
// tables the same way keeps every conversation's lists exactly as they were.
QString KorvoConvoListPreload::membersStatement()
{
    return QStringLiteral("SELECT Korvo_ConvoUser.convo, Korvo_User.userIDHash, Korvo_ConvoUser.userSigningKey "
                          "FROM Korvo_ConvoUser JOIN Korvo_User ON Korvo_ConvoUser.user = Korvo_User._id "
                          "ORDER BY Korvo_ConvoUser.convo, Korvo_ConvoUser.user, Korvo_ConvoUser.rowid");
}

QString KorvoConvoListPreload::moderatorsStatement()
{
    return QStringLiteral("SELECT Korvo_RoomMaster.room, Korvo_User.userIDHash FROM Korvo_RoomMaster "
                          "JOIN Korvo_User ON Korvo_RoomMaster.master = Korvo_User._id "
                          "ORDER BY Korvo_RoomMaster.room, Korvo_RoomMaster.rowid");
}

// The vault table has no index on the conversation: one read of it for the
// list instead of one full scan per room or group.
QString KorvoConvoListPreload::vaultsStatement()
{
    return QStringLiteral("SELECT convo, guid, domain, key, fileHash FROM Korvo_FileVault ORDER BY convo, rowid");
}

bool KorvoConvoListPreload::load(const QSqlDatabase &db)
{
    clear();
    m_loaded = readMembers(db) && readModerators(db) && readVaults(db);
    if (!m_loaded)
        clear();
    return m_loaded;
}

void KorvoConvoListPreload::clear()
{
    m_members.clear();
    m_moderators.clear();
    m_vaults.clear();
    m_loaded = false;
}

bool KorvoConvoListPreload::readMembers(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!run(query, membersStatement()))
        return false;
    while (query.next())
        m_members[query.value(0).toInt()].append({query.value(1).toString(), query.value(2).toByteArray()});
    return true;
}

bool KorvoConvoListPreload::readModerators(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!run(query, moderatorsStatement()))
        return false;
    while (query.next())
        m_moderators[query.value(0).toInt()].append(query.value(1).toString());
    return true;
}

bool KorvoConvoListPreload::readVaults(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!run(query, vaultsStatement()))
        return false;
    while (query.next()) {
        m_vaults.insert(query.value(0).toInt(), {query.value(1).toString(), query.value(2).toString(),
                                                 query.value(3).toByteArray(), query.value(4).toString()});
    }
    return true;
}
