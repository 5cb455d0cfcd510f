// The rows of Korvo_User: binding, single and bulk writes, row reads, the
// login load and the separately stored profile picture.
#include "messaging/KorvoUser.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoUserSession.h"
#include "messaging/KorvoUserState.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBBookkeeping.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBColumnIndexes.h"
#include "database/KorvoNotifyList.h"
#include "process/KorvoLog.h"

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace KorvoCore {

namespace {

// The 44 bound columns, in the order that numbers the placeholders.
const QStringList &boundColumns()
{
    static const QStringList columns = {
        "_id", "userIDHash", "UserIDSec", "userAliasHash", "userAlias", "userNameSec", "uspsSec",
        "isInactive", "isStarred", "account", "timeFound", "useSecureMedia", "userSigningKey", "Verified",
        "profileTimeStamp", "networkFlag", "networkId", "firstName", "middleName", "lastName", "isBlocked",
        "timeLastActive", "userCustomName", "isBot", "isActiveBot", "profileRefreshTime",
        "locationShareAppID", "locationShareMsgID", "locationShareEditTime", "locationShareExpiration",
        "locationShareLatitude", "locationShareLongitude", "isNoDevices", "isNotFederated", "isSuspended",
        "securityLevelId", "federationSource", "federationDomain", "accountType", "roomVersion",
        "phoneNumber", "countryCode", "flags", "isSystemUser"};
    return columns;
}

const CryptoInterfaceContext *contextOf(const KorvoUserSession *session)
{
    return session ? session->cryptoContext() : nullptr;
}

bool writable(const KorvoUser *user)
{
    return user->persist && !user->isBotLocal && !user->isTransient;
}

} // namespace

QString KorvoUser::insertStatement()
{
    static const QString statement = [] {
        QStringList names;
        QStringList values;
        for (const QString &column : boundColumns()) {
            names << column;
            values << QLatin1Char(':') + column;
        }
        return QStringLiteral("INSERT INTO Korvo_User( ") + names.join(QStringLiteral(", "))
               + QStringLiteral(")VALUES( ") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }();
    return statement;
}

QString KorvoUser::updateStatement()
{
    static const QString statement = [] {
        QStringList sets;
        for (const QString &column : boundColumns().mid(1))
            sets << column + QStringLiteral("=:") + column;
        return QStringLiteral("UPDATE Korvo_User SET ") + sets.join(QStringLiteral(", "))
               + QStringLiteral(" WHERE _id=:_id");
    }();
    return statement;
}

void KorvoUser::bindValues(QSqlQuery &query) const
{
    const QVariant values[] = {
        id, userIDHash, UserIDSec, userAliasHash, userAlias, userNameSec, uspsSec, isInactive.load(), isStarred, 1,
        timeFound, useSecureMedia ? 1 : 0, userSigningKey, Verified, qint64(profileTimeStamp), networkFlag,
        networkId, firstName, middleName, lastName, isBlocked, timeLastActive, userCustomName, isBot,
        isActiveBot, profileRefreshTime, locationShareAppID, locationShareMsgID, locationShareEditTime,
        locationShareExpiration, locationShareLatitude, locationShareLongitude, isNoDevices, isNotFederated,
        isSuspended, securityLevelId, federationSource, federationDomain, accountType, roomVersion,
        phoneNumber, countryCode, quint64(uint(flags)), isSystemUser};
    static_assert(std::size(values) == 44);
    const QStringList &columns = boundColumns();
    for (int i = 0; i < 44; ++i)
        query.bindValue(QLatin1Char(':') + columns.at(i), values[i]);
}

qint32 KorvoUser::nextUserId()
{
    return KorvoDBAdapter::nextRowId(QStringLiteral("Korvo_User"));
}

bool KorvoUser::save()
{
    // Whether the user is new is read under the database mutex, so that two
    // threads saving one new user insert it once.
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    const bool isNew = id == -1;
    if (!writable(this))
        return isNew;
    if (!needsSave())
        return false;
    ensureUserId();
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    bool written = false;
    if (!query.prepare(isNew ? insertStatement() : updateStatement())) {
        qWarning().noquote().nospace() << (isNew ? "SAVE USER: CAN'T prepare insert query, id="
                                                 : "SAVE USER: CAN'T prepare update query, id=")
                                       << id << ", lasterror=" << query.lastError().text();
        return false;
    }
    if (!db.transaction()) {
        qCritical() << "SAVE USER: transaction failed.";
        return false;
    }
    if (isNew)
        id = nextUserId();
    bindValues(query);
    written = query.exec();
    if (!written) {
        qWarning().noquote().nospace() << (isNew ? "SAVE USER: NOT inserted id=" : "SAVE USER: NOT updated  id=")
                                       << id << ", lasterror=" << query.lastError().text();
        qDebug().noquote() << "QUERY STRING: " + query.lastQuery();
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    query.finish();
    if (!db.commit()) {
        qCritical() << "SAVE USER: transaction failed.";
        db.rollback();
        if (isNew)
            id = -1;
        return false;
    }
    if (!written) {
        // The user stays dirty so that the next save tries again, and a row
        // never written gives back its _id.
        if (isNew)
            id = -1;
        return false;
    }
    if (isNew) {
        addToCache(this, false);
        markBackupNeeded();
    }
    dirty = false;
    for (KorvoApp *app : std::as_const(apps))
        app->save();
    return isNew;
}

bool KorvoUser::insertRow(QSqlQuery &query, KorvoUser *user)
{
    user->bindValues(query);
    return query.exec();
}

int KorvoUser::bulkInsert(const QList<KorvoUser *> &users, const KorvoUserSession *session)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(insertStatement())) {
        qWarning() << "BULK INSERT USER: can't prepare insertQuery.";
        return 0;
    }
    qint32 next = nextUserId();
    if (!db.transaction()) {
        qCritical() << "BULK INSERT USER: transaction failed.";
        return 0;
    }
    QList<KorvoUser *> inserted;
    bool attempted = false;
    for (KorvoUser *user : users) {
        if (!user)
            continue;
        if (user->id != -1 || !writable(user)) {
            qCritical().noquote().nospace()
                << "BULK INSERT USER: Insert failed, NOT new user, userId = " << KorvoLog::userData(user->userId())
                << ", id = " << user->id << ", nextid = " << next;
            continue;
        }
        attempted = true;
        user->id = next;
        if (insertRow(query, user)) {
            inserted.append(user);
            ++next;
            continue;
        }
        qCritical().noquote().nospace() << "BULK INSERT USER: Insert failed, id=" << next
                                        << ", lasterror=" << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        user->id = -1;
    }
    query.finish();
    if (!db.commit()) {
        qCritical() << "BULK INSERT USER: commit failed.";
        db.rollback();
        for (KorvoUser *user : std::as_const(inserted))
            user->id = -1;
        return 0;
    }
    // Only rows that are committed may be found through the caches.
    for (KorvoUser *user : std::as_const(inserted))
        addToCache(user, false);
    if (attempted && session)
        session->markContactBackupNeeded();
    return int(inserted.size());
}

int KorvoUser::bulkUpdate(const QList<KorvoUser *> &users)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(updateStatement())) {
        qWarning() << "BULK UPDATE USER: can't prepare updateQuery.";
        return 0;
    }
    if (!db.transaction()) {
        qCritical() << "BULK UPDATE USER: transaction failed.";
        return 0;
    }
    int count = 0;
    for (KorvoUser *user : users) {
        if (!user || user->id == -1 || !writable(user))
            continue;
        if (insertRow(query, user)) {
            ++count;
            continue;
        }
        qCritical().noquote().nospace() << "BULK UPDATE USER: NOT updated id=" << user->id
                                        << ", lasterror=" << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    query.finish();
    if (!db.commit()) {
        qCritical() << "BULK UPDATE USER: commit failed.";
        db.rollback();
        return 0;
    }
    return count;
}

void KorvoUser::readRow(const QSqlQuery &query, const UserColumnIndexes &c, bool reload)
{
    if (!query.isValid())
        return;
    auto text = [&](int column) { return query.value(column).toString(); };
    auto bytes = [&](int column) { return query.value(column).toByteArray(); };
    auto flag = [&](int column) { return query.value(column).toInt() != 0; };
    if (!reload)
        id = query.value(c._id).toInt();
    userCustomName = text(c.userCustomName).trimmed();
    userIDHash = text(c.userIDHash);
    userAliasHash = text(c.userAliasHash);
    networkId = text(c.networkId);
    firstName = text(c.firstName);
    middleName = text(c.middleName);
    lastName = text(c.lastName);
    locationShareAppID = text(c.locationShareAppID);
    locationShareMsgID = text(c.locationShareMsgID);
    federationSource = text(c.federationSource);
    federationDomain = text(c.federationDomain);
    phoneNumber = text(c.phoneNumber);
    countryCode = text(c.countryCode);
    UserIDSec = bytes(c.userIDSec);
    userAlias = bytes(c.userAlias);
    userNameSec = bytes(c.userNameSec);
    uspsSec = bytes(c.uspsSec);
    setSigningKey(bytes(c.userSigningKey));
    isBlocked = flag(c.isBlocked);
    isInactive = flag(c.isInactive);
    isNoDevices = flag(c.isNoDevices);
    isNotFederated = flag(c.isNotFederated);
    isSuspended = flag(c.isSuspended);
    isStarred = flag(c.isStarred);
    useSecureMedia = flag(c.useSecureMedia);
    isBot = flag(c.isBot);
    isActiveBot = flag(c.isActiveBot);
    isSystemUser = flag(c.isSystemUser);
    timeFound = query.value(c.timeFound).toLongLong();
    timeLastActive = query.value(c.timeLastActive).toLongLong();
    profileTimeStamp = int(query.value(c.profileTimeStamp).toLongLong());
    profileRefreshTime = query.value(c.profileRefreshTime).toLongLong();
    locationShareExpiration = query.value(c.locationShareExpiration).toLongLong();
    locationShareEditTime = query.value(c.locationShareEditTime).toULongLong();
    Verified = query.value(c.Verified).toInt();
    networkFlag = query.value(c.networkFlag).toInt();
    securityLevelId = query.value(c.securityLevelId).toInt();
    accountType = query.value(c.accountType).toInt();
    roomVersion = query.value(c.roomVersion).toInt();
    flags = int(query.value(c.flags).toUInt());
    locationShareLatitude = query.value(c.locationShareLatitude).toDouble();
    locationShareLongitude = query.value(c.locationShareLongitude).toDouble();
    apps.clear();
    appsLoaded = false;
    if (reload)
        loadApps();
}

void KorvoUser::buildRetrieveUserQuery()
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    if (!query.prepare(QStringLiteral("SELECT * FROM Korvo_User WHERE _id = ?"))) {
        qWarning().noquote() << "buildRetrieveUserQuery: Could not retrieve user, Error=" + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    query.addBindValue(id);
    if (!query.exec()) {
        qWarning().noquote() << "buildRetrieveUserQuery: Could not retrieve user, Error=" + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return;
    }
    const UserColumnIndexes columns(query.record());
    if (query.next())
        readRow(query, columns, true);
}

int KorvoUser::loadAllUsers(const KorvoUserSession *session, bool dump, qint64 *elapsedMs)
{
    KorvoNotifyList *list = KorvoDBCaches::userList();
    if (list->count() > 1)
        return 0;
    QElapsedTimer timer;
    timer.start();
    KorvoUserState &state = KorvoUserState::instance();
    state.blockedCount = 0;
    state.starredCount = 0;
    int loaded = 0;
    {
        QMutexLocker lock(&KorvoDBAdapter::dbMutex());
        QSqlQuery query(KorvoDBAdapter::getConnection());
        query.setForwardOnly(true);
        if (!query.exec(KorvoDBBookkeeping::selectAllUsersStatement())) {
            qWarning().noquote().nospace() << "USER LOAD: Query failure, could not retrieve, Error="
                                           << query.lastError().nativeErrorCode() << ", "
                                           << query.lastError().text();
        } else {
            const UserColumnIndexes columns(query.record());
            while (query.next()) {
                auto user = std::make_unique<KorvoUser>(session, query, columns);
                if (dump)
                    user->dumpInfo();
                if (user->id == -1) {
                    qWarning().noquote() << "USER LOAD: User invalid, got user with id == -1, userID = "
                                                + KorvoLog::userData(user->userId());
                    continue;
                }
                user->notify = false;
                const bool added = addToCache(user.get(), false);
                user->notify = true;
                if (!added)
                    continue;
                KorvoUser *kept = user.release();
                if (kept->isBlocked)
                    ++state.blockedCount;
                if (kept->isStarred)
                    ++state.starredCount;
                ++loaded;
            }
        }
    }
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    selfUser(session);
    return loaded;
}

QByteArray KorvoUser::loadUserImage() const
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT userImageSec from Korvo_User where _id = ?"));
    query.addBindValue(QString::number(id));
    QByteArray image;
    if (!query.exec()) {
        qDebug().noquote() << "KorvoUser::loadUserImage: " + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return image;
    }
    while (query.next())
        image = query.value(0).toByteArray();
    return image;
}

bool KorvoUser::updateImage(const QByteArray &encrypted)
{
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlDatabase db = KorvoDBAdapter::getConnection();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("UPDATE Korvo_User SET userImageSec=:userImageSec WHERE _id=:_id"))) {
        qCritical() << "USER IMAGE UPDATE: Failed, can't prepare userImageQuery.";
        return false;
    }
    db.transaction();
    query.bindValue(QStringLiteral(":_id"), id);
    query.bindValue(QStringLiteral(":userImageSec"), encrypted);
    bool result = query.exec();
    if (!result) {
        qCritical().noquote().nospace() << "USER IMAGE UPDATE: NOT updated id=" << id
                                        << ", lasterror=" << query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
    }
    query.finish();
    if (!db.commit()) {
        qCritical() << "USER IMAGE UPDATE: Failed, transaction commit failure.";
        db.rollback();
        return false;
    }
    return result;
}

QImage KorvoUser::profileImage() const
{
    const QByteArray stored = loadUserImage();
    if (stored.isEmpty())
        return {};
    const QByteArray jpeg = ctxDecryptLocalData(stored, contextOf(m_session));
    if (jpeg.isEmpty())
        return {};
    return QImage::fromData(jpeg, "JPG");
}

void KorvoUser::setProfileImage(const QImage &image)
{
    if (image.isNull())
        return;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("JPEG"));
    writer.setCompression(9);
    writer.write(image);
    const QByteArray encrypted = ctxEncryptLocalData(contextOf(m_session), jpeg);
    if (encrypted.isEmpty())
        return;
    if (updateImage(encrypted))
        imageChanged = true;
}

bool KorvoUser::clearProfileImage()
{
    if (loadUserImage().isEmpty())
        return false;
    updateImage({});
    imageChanged = true;
    return true;
}

bool KorvoUser::backupContacts(const KorvoUserSession *session, ContactBackup *backup,
                               ContactBackupResult *result)
{
    QList<KorvoUser *> users;
    allCachedUsers(users);
    const int version = session ? session->contactBackupVersion() : -1;
    const int count = session && backup ? session->collectContactBackup(users, version, backup) : 0;
    if (result)
        *result = ContactBackupResult{1, version, count, QString()};
    return true;
}

bool KorvoUser::restoreContacts(const KorvoUserSession *session, const QByteArray &backupData,
                                ContactBackupResult *result)
{
    QList<KorvoUser *> users;
    int version = -1;
    int count = 0;
    if (session)
        session->restoreContactBackup(backupData, &users, &version, &count);
    if (!users.isEmpty())
        bulkInsert(users, session);
    if (result)
        *result = ContactBackupResult{1, version, count, QString()};
    return true;
}

} // namespace KorvoCore
