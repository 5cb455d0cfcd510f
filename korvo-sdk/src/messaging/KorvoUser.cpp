#include "messaging/KorvoUser.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoUserEnvironment.h"
#include "messaging/KorvoUserSession.h"
#include "messaging/KorvoUserState.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBCleanup.h"
#include "database/KorvoDBNames.h"
#include "database/KorvoNotifyList.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

namespace KorvoCore {

namespace {

KorvoNotifyList *userList()
{
    return KorvoDBCaches::userList();
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

const KorvoUserEnvironment &fallbackEnvironment()
{
    static const KorvoUserEnvironment fallback;
    return fallback;
}

} // namespace

KorvoUser::KorvoUser(const KorvoUserSession *session, const QString &userIDHash,
                     const QString &userAliasHash, const QByteArray &userIDSec,
                     const QByteArray &userAlias, const QByteArray &userNameSec,
                     const QByteArray &signingKey, const QByteArray &uspsSec, bool setTimeFound,
                     bool deferSave, bool transient)
    : m_session(session)
{
    if (deferSave || transient)
        persist = false;
    if (KorvoUser *stored = cachedUser(userIDHash); stored && stored->id != -1) {
        id = stored->id;
        buildRetrieveUserQuery();
    }
    this->userIDHash = userIDHash;
    UserIDSec = userIDSec;
    this->userNameSec = userNameSec;
    this->uspsSec = uspsSec;
    setSigningKey(signingKey);
    if (setTimeFound && timeFound == 0) {
        timeFound = nowSeconds();
        dirty = true;
    }
    applyServerFields(userAliasHash, userAlias, userNameSec, signingKey, false, false);
    if (userIdClear.isEmpty())
        userId();
    if (transient) {
        isTransient = true;
        isSystemUser = true;
    } else {
        addToCache(this, false);
    }
    if (deferSave && !transient)
        persist = true;
}

KorvoUser::KorvoUser(const KorvoUserSession *session, const QSqlQuery &query,
                     const UserColumnIndexes &columns)
    : m_session(session)
{
    if (query.isValid())
        readRow(query, columns, false);
    if (userIdClear.isEmpty())
        userId();
}

KorvoUser::~KorvoUser() = default;

// ---- process-wide rules ----

void KorvoUser::setEnvironment(const KorvoUserEnvironment *environment)
{
    KorvoUserState::instance().environment = environment;
}

const KorvoUserEnvironment &KorvoUser::environment()
{
    const KorvoUserEnvironment *installed = KorvoUserState::instance().environment;
    return installed ? *installed : fallbackEnvironment();
}

// ---- caches ----

bool KorvoUser::addToCache(KorvoUser *user, bool skip)
{
    if (skip || (user && user->isTransient))
        return true;
    if (!user)
        return false;
    if (cachedUser(user->userIDHash))
        return false;
    const QString clearId = user->userId();
    const QString botId = environment().complianceBotUserId();
    if (!botId.isEmpty() && clearId == botId) {
        if (KorvoStartValues::runtimeMode() != 2)
            return true;
        qDebug().noquote() << "ADD USER TO CACHE: Adding compliance bot user to cache, User ID:"
                           << KorvoLog::userData(clearId);
    }
    // The list first: a second thread that built a user for the same hash
    // loses here and neither list nor map learns of its object.
    if (userList()->addIfAbsent(user->userIDHash, user, true))
        return false;
    const QString serverHash = user->serverIdHash();
    if (serverHash.isEmpty()) {
        qDebug() << "ADD USER TO CACHE: empty serverIDHash";
    } else {
        KorvoUserState &state = KorvoUserState::instance();
        QMutexLocker lock(&state.serverIdMutex);
        state.serverIdMap.insert(serverHash, QPointer<KorvoUser>(user));
    }
    return true;
}

KorvoUser *KorvoUser::cachedUser(const QString &userIDHash)
{
    if (userIDHash.isEmpty())
        return nullptr;
    return qobject_cast<KorvoUser *>(userList()->findItem(userIDHash));
}

KorvoUser *KorvoUser::userForServerIdHash(const QString &serverIdHash)
{
    if (serverIdHash.isEmpty())
        return nullptr;
    KorvoUserState &state = KorvoUserState::instance();
    QMutexLocker lock(&state.serverIdMutex);
    const auto found = state.serverIdMap.find(serverIdHash);
    if (found == state.serverIdMap.end())
        return nullptr;
    if (found->isNull()) {
        state.serverIdMap.erase(found);
        return nullptr;
    }
    return found->data();
}

KorvoUser *KorvoUser::cachedUserForServerIdHash(const QString &serverIdHash)
{
    QList<KorvoNotifyList::Item> items;
    userList()->getAllItems(items, false);
    KorvoUser *result = nullptr;
    for (const auto &item : std::as_const(items)) {
        auto *user = qobject_cast<KorvoUser *>(item.data());
        if (user && user->serverIdHash() == serverIdHash) {
            result = user;
            break;
        }
    }
    userList()->unlockList();
    return result;
}

KorvoUser *KorvoUser::cachedUserForUserId(const QString &text)
{
    for (const QString &key : userList()->keys()) {
        auto *user = qobject_cast<KorvoUser *>(userList()->findItem(key));
        if (user && (user->userId() == text || user->compactName() == text))
            return user;
    }
    return nullptr;
}

void KorvoUser::allCachedUsers(QList<KorvoUser *> &users)
{
    QList<KorvoNotifyList::Item> items;
    userList()->getAllItems(items, true);
    for (const auto &item : std::as_const(items)) {
        if (auto *user = qobject_cast<KorvoUser *>(item.data()))
            users.append(user);
    }
}

QList<KorvoUser *> KorvoUser::blockedUsers()
{
    QList<KorvoUser *> result;
    KorvoUserState &state = KorvoUserState::instance();
    QMutexLocker lock(&state.serverIdMutex);
    for (const auto &user : std::as_const(state.serverIdMap)) {
        if (user && user->isBlocked)
            result.append(user.data());
    }
    return result;
}

void KorvoUser::clearCache()
{
    // One pass under the list's write lock: a user another thread adds while
    // the cache empties either lands before (and is retired) or after.
    userList()->deleteAll();
    KorvoUserState &state = KorvoUserState::instance();
    {
        QMutexLocker lock(&state.serverIdMutex);
        state.serverIdMap.clear();
    }
    state.self = nullptr;
}

bool KorvoUser::hasSystemUser(const QString &key)
{
    KorvoUserState &state = KorvoUserState::instance();
    std::shared_lock lock(state.systemUsersLock);
    return state.systemUsers.contains(key);
}

KorvoUser *KorvoUser::systemUser(const QString &key)
{
    KorvoUserState &state = KorvoUserState::instance();
    std::shared_lock lock(state.systemUsersLock);
    return state.systemUsers.value(key).data();
}

void KorvoUser::registerSystemUser(const QString &key, KorvoUser *user)
{
    KorvoUserState &state = KorvoUserState::instance();
    std::unique_lock lock(state.systemUsersLock);
    state.systemUsers.insert(key, QPointer<KorvoUser>(user));
}

void KorvoUser::reapSystemUsers()
{
    KorvoUserState &state = KorvoUserState::instance();
    std::unique_lock lock(state.systemUsersLock);
    for (const auto &user : std::as_const(state.systemUsers))
        scheduleReap(user.data());
    state.systemUsers.clear();
}

KorvoUser *KorvoUser::dataRetentionBot()
{
    KorvoUserState &state = KorvoUserState::instance();
    std::shared_lock lock(state.botLock);
    return state.dataRetentionBot.data();
}

int KorvoUser::blockedUserCount()
{
    return KorvoUserState::instance().blockedCount;
}

int KorvoUser::starredUserCount()
{
    return KorvoUserState::instance().starredCount;
}

// ---- apps ----

QStringList KorvoUser::getAppIDHashList() const
{
    QStringList hashes;
    QMutexLocker lock(&KorvoDBAdapter::dbMutex());
    QSqlQuery query(KorvoDBAdapter::getConnection());
    query.prepare(QStringLiteral("SELECT ") + KorvoDBNames::Korvo_App::appIDHash + QStringLiteral(" from ")
                  + KorvoDBNames::Korvo_App::table + QStringLiteral(" where user = ?"));
    query.addBindValue(userIDHash);
    if (!query.exec()) {
        qDebug().noquote() << "KorvoUser::getAppIDHashList: " + query.lastError().text();
        KorvoDBAdapter::checkSqlError(query.lastError());
        return hashes;
    }
    while (query.next())
        hashes.append(query.value(0).toString());
    return hashes;
}

void KorvoUser::loadApps()
{
    const QStringList hashes = getAppIDHashList();
    // Finding, inserting and removing apps take the database mutex: it comes
    // before the tracker's.
    QMutexLocker database(&KorvoDBAdapter::dbMutex());
    QMutexLocker lock(&m_trackerMutex);
    for (const QString &hash : hashes) {
        KorvoApp *app = KorvoApp::getAppWithIDHash(m_session, hash, this, true);
        if (!app)
            continue;
        if (!app->isValid()) {
            qInfo().noquote() << "korvoUser::loadApps: found invalid app: " + KorvoLog::userData(hash);
            app->remove();
            continue;
        }
        if (!apps.contains(app))
            apps.append(app);
        switch (app->serverStatus) {
        case 0: m_status0.insert(app->appId(), app); break;
        case 1: m_status1.insert(app->appId(), app); break;
        case 2: m_status2.insert(app->appId(), app); break;
        default: break;
        }
    }
    appsLoaded = true;
}

void KorvoUser::loadAppsIfNeeded()
{
    if (!apps.isEmpty() || appsLoaded)
        return;
    loadApps();
    qInfo().nospace() << "USER APPS: lazy loaded on first use, Total Apps = " << apps.size();
}

void KorvoUser::addApp(KorvoApp *app, bool save)
{
    if (!app)
        return;
    loadAppsIfNeeded();
    for (KorvoApp *own : std::as_const(apps)) {
        if (own->appIDHash == app->appIDHash) {
            if (own != app)
                own->mergeFrom(*app, save);
            return;
        }
    }
    dirty = true;
    apps.append(app);
    if (save)
        this->save();
}

KorvoApp *KorvoUser::appForIdHash(const QString &appIDHash, bool load)
{
    if (load)
        loadAppsIfNeeded();
    for (KorvoApp *app : std::as_const(apps)) {
        if (app->appIDHash == appIDHash)
            return app;
    }
    return nullptr;
}

QString KorvoUser::primaryAppIdHash()
{
    loadAppsIfNeeded();
    return apps.isEmpty() ? QString() : apps.first()->appIDHash;
}

void KorvoUser::trackAppStatus(KorvoApp *app)
{
    if (!app)
        return;
    QMutexLocker lock(&m_trackerMutex);
    const QString key = app->appId();
    switch (app->serverStatus) {
    case 0:
        if (!m_status0.contains(key))
            m_status0.insert(key, app);
        break;
    case 1:
        if (!m_status1.contains(key)) {
            bool from2 = false;
            if (!m_status0.remove(key))
                from2 = m_status2.remove(key);
            m_status1.insert(key, app);
            (from2 ? m_returned1 : m_entered1).insert(key, app);
        }
        break;
    case 2:
        if (!m_status2.contains(key)) {
            if (!m_status0.remove(key))
                m_status1.remove(key);
            m_status2.insert(key, app);
            m_entered2.insert(key, app);
        }
        break;
    default:
        break;
    }
}

bool KorvoUser::takeAppChanges(AppSet &entered1, AppSet &returned1, AppSet &entered2)
{
    QMutexLocker lock(&m_trackerMutex);
    if (m_entered1.isEmpty() && m_returned1.isEmpty() && m_entered2.isEmpty())
        return false;
    entered1.swap(m_entered1);
    returned1.swap(m_returned1);
    entered2.swap(m_entered2);
    return true;
}

void KorvoUser::markMissingApps(QStringList ids)
{
    // Saving takes the database mutex, and a new app is tracked while it is
    // held: take it before the tracker's, never after.
    QMutexLocker database(&KorvoDBAdapter::dbMutex());
    QMutexLocker lock(&m_trackerMutex);
    if (m_session)
        ids.append(m_session->appId());
    const AppSet atStart = m_status0;
    for (auto it = atStart.cbegin(); it != atStart.cend(); ++it) {
        if (ids.contains(it.key()))
            continue;
        it.value()->setServerStatus(2);
        it.value()->dirty = true;
        it.value()->save();
    }
}

KorvoUser::AppSet KorvoUser::appsWithStatus(int status) const
{
    QMutexLocker lock(&m_trackerMutex);
    switch (status) {
    case 0: return m_status0;
    case 1: return m_status1;
    case 2: return m_status2;
    default: return {};
    }
}

// ---- change notification ----

void KorvoUser::announce()
{
    if (!isBotLocal)
        userList()->emitChangedItem(this, false);
}

void KorvoUser::notifyChanged(bool alsoConvos)
{
    if (isBotLocal)
        return;
    userList()->emitChangedItem(this, false);
    if (alsoConvos && m_session)
        m_session->announceConvosOf(this, isSelfUser());
}

void KorvoUser::saveAndRefresh(bool refreshContacts)
{
    if (refreshContacts && !isSelfUser())
        markBackupNeeded();
    dirty = true;
    save();
    notifyChanged(true);
}

void KorvoUser::markBackupNeeded() const
{
    if (m_session)
        m_session->markContactBackupNeeded();
}

void KorvoUser::queueChangeCode(int code)
{
    QMutexLocker lock(&m_changeCodesMutex);
    m_changeCodes.append(code);
}

int KorvoUser::takeChangeCode()
{
    QMutexLocker lock(&m_changeCodesMutex);
    return m_changeCodes.isEmpty() ? 0 : m_changeCodes.takeFirst();
}

bool KorvoUser::deleteUser()
{
    if (!KorvoDBCleanup::deleteUser(id)) {
        qCritical().noquote() << "USER DELETE FAILURE: database operation failured, user = "
                                     + KorvoLog::userData(userId());
        return false;
    }
    userList()->removeItem(userIDHash);
    const QString serverHash = serverIdHash();
    if (!serverHash.isEmpty()) {
        KorvoUserState &state = KorvoUserState::instance();
        QMutexLocker lock(&state.serverIdMutex);
        state.serverIdMap.remove(serverHash);
    }
    markDeleted();
    return true;
}

void KorvoUser::dumpInfo()
{
    qDebug().noquote().nospace() << "USER INFO: " << "\n\tId            : " << id
                                 << "\n\tUserID        : " << KorvoLog::userData(userId())
                                 << "\n\tUserHash      : " << userIDHash
                                 << "\n\tUserAliasHash : " << userAliasHash
                                 << "\n\tServerIDHash  : " << serverIdHash()
                                 << "\n\tVerStatus     : " << Verified;
    qDebug().noquote().nospace() << "           " << "UserSKey: " << signingKeyClear.toHex();
    for (KorvoApp *app : std::as_const(apps))
        app->dumpInfo(QStringLiteral("        APP  INFO: "));
    qDebug().noquote().nospace()
        << "        ------------------------------------------------------------------------------";
}

// ---- derived values ----

QString KorvoUser::displayName(bool allowUserId) const
{
    QString name = userCustomName;
    if (name.isEmpty())
        name = fullName();
    if (name.size() <= 1 && allowUserId)
        name = const_cast<KorvoUser *>(this)->userId();
    return name.trimmed();
}

QString KorvoUser::fullName() const
{
    QString name = firstName.trimmed() + QLatin1Char(' ');
    if (!middleName.isEmpty())
        name += middleName.at(0) + QStringLiteral(". ");
    name += lastName.trimmed();
    return name.trimmed();
}

QString KorvoUser::compactName() const
{
    QString name = firstName + lastName;
    name.remove(QLatin1Char(' '));
    return name;
}

QStringList KorvoUser::mentionTokens() const
{
    QStringList tokens;
    const QString id = const_cast<KorvoUser *>(this)->userId();
    if (!id.isEmpty())
        tokens.append(QLatin1Char('@') + id.toLower());
    QString names = firstName.trimmed() + lastName.trimmed();
    names.remove(QLatin1Char(' '));
    if (!names.isEmpty())
        tokens.append(QLatin1Char('@') + names);
    return tokens;
}

QStringList KorvoUser::mentionNames() const
{
    return mentionTokens() << QStringLiteral("@all");
}

QString KorvoUser::domainOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('@'));
    return parts.size() == 2 ? parts.at(1) : QString();
}

QString KorvoUser::userIdDomain() const
{
    return domainOf(const_cast<KorvoUser *>(this)->userId());
}

bool KorvoUser::isRecentlyFound() const
{
    return nowSeconds() - timeFound < 86401;
}

bool KorvoUser::isRecentlyActive() const
{
    return nowSeconds() - timeLastActive < 604801;
}

QString KorvoUser::homeDomain() const
{
    return federationDomain.isEmpty() ? environment().homeServerDomain() : federationDomain;
}

bool KorvoUser::isLocationShareActive() const
{
    const qint64 now = environment().applicationSeconds();
    return now < 0 ? locationShareExpiration >= 0 : now < locationShareExpiration;
}

bool KorvoUser::needsProfileRefresh() const
{
    return environment().applicationSeconds() - profileRefreshTime >= environment().profileRefreshInterval();
}

bool KorvoUser::inactive()
{
    if (isInactive && isSelfUser()) {
        qWarning() << "Current user was inactive";
        setInactive(false, true);
    }
    return isInactive;
}

bool KorvoUser::isOtherNetwork() const
{
    const KorvoUser *self = KorvoUserState::instance().self;
    if (!self || self->isTransient || isTransient || accountType == 1 || isBot)
        return false;
    return networkId != self->networkId;
}

QString KorvoUser::imageFileName() const
{
    return const_cast<KorvoUser *>(this)->serverIdHash() + QStringLiteral("_profile");
}

QString KorvoUser::groupByFour(const QString &text)
{
    QString grouped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        grouped += text.at(i);
        if ((i + 1) % 4 == 0)
            grouped += QLatin1Char(' ');
    }
    return grouped.trimmed();
}

int KorvoUser::nameKind() const
{
    auto *self = const_cast<KorvoUser *>(this);
    if (self->userNameKind == -2)
        self->userNameKind = classifyUserName(self->userId());
    return self->userNameKind;
}

int KorvoUser::classifyUserName(const QString &id)
{
    const KorvoUserEnvironment &rules = environment();
    const qsizetype at = id.indexOf(QLatin1Char('@'));
    if (at >= 0 && id.mid(at) == QLatin1String("@korvo"))
        return rules.isComplianceBotName(id.left(at)) ? 0 : -1;
    if (id.size() > 3 && id.size() <= 50 && rules.isValidEmail(id))
        return 1;
    return rules.isComplianceBotName(id) ? 0 : -1;
}

bool KorvoUser::isSelfUser() const
{
    return KorvoUserState::instance().self.load() == this;
}

// ---- setters ----

bool KorvoUser::markChanged(bool changed, bool save)
{
    if (!changed)
        return false;
    dirty = true;
    if (save)
        this->save();
    return true;
}

namespace {

template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

KorvoUser::ProfileFields KorvoUser::profileFields() const
{
    QMutexLocker lock(&m_profileMutex);
    return {firstName, lastName, phoneNumber, countryCode, profileTimeStamp, isBot};
}

bool KorvoUser::setFirstName(const QString &value)
{
    return markChanged(assign(firstName, value.trimmed()), false);
}

bool KorvoUser::setLastName(const QString &value)
{
    return markChanged(assign(lastName, value.trimmed()), false);
}

bool KorvoUser::setPhoneNumber(const QString &value)
{
    return markChanged(assign(phoneNumber, value.trimmed()), false);
}

bool KorvoUser::setCountryCode(const QString &value)
{
    return markChanged(assign(countryCode, value.trimmed()), false);
}

bool KorvoUser::setFederationDomain(const QString &value, bool save)
{
    return markChanged(assign(federationDomain, value), save);
}

bool KorvoUser::setFederationSource(const QString &value, bool save)
{
    return markChanged(assign(federationSource, value), save);
}

bool KorvoUser::setAccountType(int value, bool save)
{
    return markChanged(assign(accountType, value), save);
}

bool KorvoUser::setRoomVersion(qint64 value, bool save)
{
    return markChanged(assign(roomVersion, value), save);
}

bool KorvoUser::setCrossBoundary(bool value, bool save)
{
    return markChanged(assign(flags, value ? (flags | 1) : (flags & ~1)), save);
}

bool KorvoUser::setNetworkFlag(int value, bool save)
{
    return markChanged(assign(networkFlag, value), save);
}

namespace {

// The flag setters announce before they save, as the list's views expect
// to see the change even when the write is refused.
bool setAnnounced(KorvoUser *user, bool &field, bool value, bool save)
{
    if (field == value)
        return false;
    field = value;
    user->dirty = true;
    if (!user->isBotLocal)
        KorvoDBCaches::userList()->emitChangedItem(user, false);
    if (save)
        user->save();
    return true;
}

} // namespace

bool KorvoUser::setBot(bool value, bool save)
{
    return setAnnounced(this, isBot, value, save);
}

bool KorvoUser::setNoDevices(bool value, bool save)
{
    return setAnnounced(this, isNoDevices, value, save);
}

bool KorvoUser::setNotFederated(bool value, bool save)
{
    return setAnnounced(this, isNotFederated, value, save);
}

bool KorvoUser::setSuspended(bool value, bool save)
{
    return setAnnounced(this, isSuspended, value, save);
}

bool KorvoUser::setInactive(bool value, bool save)
{
    // Status replies set this flag on the task thread while the interface
    // confirms it on its own. The change and its dirty mark are made under
    // the database mutex, which save() holds from binding the row to
    // clearing the mark, so a change made during a write is never cleared
    // unwritten.
    bool changed = false;
    {
        QMutexLocker database(&KorvoDBAdapter::dbMutex());
        if (isInactive == value)
            return false;
        changed = !userAlias.isEmpty();
        if (changed) {
            isInactive = value;
            dirty = true;
        }
    }
    markBackupNeeded();
    if (!changed)
        return false;
    announce();
    if (save)
        this->save();
    return true;
}

void KorvoUser::setBlocked(bool value)
{
    if (userAlias.isEmpty())
        return;
    markBackupNeeded();
    isBlocked = value;
    if (value)
        isStarred = false;
    dirty = true;
    save();
    announce();
}

void KorvoUser::setStarred(bool value)
{
    if (userAlias.isEmpty())
        return;
    markBackupNeeded();
    isStarred = value;
    if (value)
        isBlocked = false;
    dirty = true;
    save();
    announce();
}

void KorvoUser::setTimeFound()
{
    if (timeFound != 0)
        return;
    timeFound = nowSeconds();
    dirty = true;
}

void KorvoUser::touchLastActive()
{
    timeLastActive = nowSeconds();
    dirty = true;
}

void KorvoUser::setStatusValue(qint64 value)
{
    if (assign(statusValue, value))
        announce();
}

void KorvoUser::setProfileRefreshTime(qint64 seconds)
{
    markChanged(assign(profileRefreshTime, seconds), true);
}

void KorvoUser::setLocationShare(const QString &appID, const QString &msgID, quint64 editTime,
                                 qint64 expiration, double latitude, double longitude)
{
    locationShareAppID = appID;
    locationShareMsgID = msgID;
    locationShareEditTime = editTime;
    locationShareExpiration = expiration;
    locationShareLatitude = latitude;
    locationShareLongitude = longitude;
    dirty = true;
    save();
    notifyChanged(true);
}

bool KorvoUser::setLevelInfo(int level, bool announceConvos, bool deferSave)
{
    if (securityLevelId == level)
        return false;
    securityLevelId = level;
    if (deferSave)
        return true;
    dirty = true;
    save();
    announce();
    if (m_session)
        m_session->refreshConvoGuards(this, isSelfUser(), announceConvos);
    return true;
}

} // namespace KorvoCore
