// Identifiers, creation and merges from server data, alias and signing key,
// verification states, fingerprints and the special users.
#include "messaging/KorvoUser.h"

#include "messaging/KorvoApp.h"
#include "messaging/KorvoUserEnvironment.h"
#include "messaging/KorvoUserSession.h"
#include "messaging/KorvoUserState.h"

#include "crypto/Base32.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterfaceContext.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBMessageQueries.h"
#include "database/KorvoNotifyList.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <memory>

namespace KorvoCore {

namespace {

const CryptoInterfaceContext *contextOf(const KorvoUserSession *session)
{
    return session ? session->cryptoContext() : nullptr;
}

QString secureHash(const CryptoInterfaceContext *context, const QString &text)
{
    return ctxLocalHmacHex(context, text);
}

QString mlsThreadName()
{
    const QString name = QThread::currentThread()->objectName();
    return name.isEmpty() ? QStringLiteral("MlsLibraryThread") : name;
}

const QString &mlsServerIdHash()
{
    static const QString hash(64, QLatin1Char('0'));
    return hash;
}

} // namespace

// ---- clear values ----

QString KorvoUser::userId()
{
    if (!userIdClear.isEmpty())
        return userIdClear;
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "GET USER ID: crypto context torn down (session closing).";
        return userIdClear;
    }
    // The id is stored as UTF-8, however it was set, so that ids beyond
    // Latin-1 come back as they went in.
    userIdClear = QString::fromUtf8(ctxDecryptLocalData(userAlias, context));
    return userIdClear;
}

QString KorvoUser::serverIdHash()
{
    if (!serverIdHashClear.isEmpty())
        return serverIdHashClear;
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "GET SERVER ID HASH: crypto context torn down (session closing).";
        return serverIdHashClear;
    }
    serverIdHashClear = ctxDecryptLocalString(UserIDSec, context);
    return serverIdHashClear;
}

void KorvoUser::ensureUserId()
{
    if (userIdClear.isEmpty())
        userId();
}

QString KorvoUser::secureAlias(const KorvoUserSession *session, const QString &alias)
{
    const CryptoInterfaceContext *context = contextOf(session);
    if (!context) {
        qWarning() << "GET SECURE ALIAS: Aborting, crypto context torn down (session closing).";
        return {};
    }
    return secureHash(context, alias);
}

// ---- finding and creating ----

KorvoUser *KorvoUser::userForUserId(const QString &userId, const KorvoUserSession *session)
{
    return createUser(userId, computeIdHash(userId), false, session);
}

KorvoUser *KorvoUser::userForIdHash(const QString &serverIdHash, const KorvoUserSession *session)
{
    return createUser(QString(), serverIdHash, false, session);
}

KorvoUser *KorvoUser::userForAlias(const QString &alias, const KorvoUserSession *session)
{
    if (alias.isEmpty())
        return nullptr;
    const CryptoInterfaceContext *context = contextOf(session);
    if (!context) {
        qWarning() << "GET USER WITH ALIAS: Aborting, crypto context torn down (session closing).";
        return nullptr;
    }
    const QString aliasHash = secureHash(context, alias);
    if (aliasHash.isEmpty())
        return nullptr;
    const QString hash = KorvoDBMessageQueries::dbGetUserIdHashFromAlias(aliasHash);
    return hash.isEmpty() ? nullptr : cachedUser(hash);
}

KorvoUser *KorvoUser::createUser(const QString &userId, const QString &serverIdHash, bool transient,
                                 const KorvoUserSession *session)
{
    ServerData data;
    data.transient = transient;
    if (session) {
        if (const CryptoInterfaceContext *context = session->cryptoContext()) {
            data.userIDHash = secureHash(context, serverIdHash);
            data.userAliasHash = secureHash(context, userId);
            data.userIDSec = ctxEncryptLocalData(context, serverIdHash.toUtf8());
            data.userAlias = ctxEncryptLocalData(context, userId.toUtf8());
        } else {
            qWarning() << "CREATE USER: Aborting hash/encrypt, crypto context torn down (session closing)";
        }
    }
    return makeUser(session, data);
}

KorvoUser *KorvoUser::makeUser(const KorvoUserSession *session, const ServerData &d)
{
    // A new user is inserted while it is built and cached after that; the
    // database mutex, which every user insert holds, keeps two threads from
    // building one user twice.
    QMutexLocker creation(&KorvoDBAdapter::dbMutex());
    KorvoUser *user = cachedUser(d.userIDHash);
    if (!user) {
        KorvoUser *bot = dataRetentionBot();
        if (bot && !d.userIDHash.isEmpty() && bot->userIDHash == d.userIDHash)
            user = bot;
    }
    QByteArray oldKey;
    if (user) {
        if (d.merge)
            user->changedByServer = false;
        if (d.transient) {
            user->isTransient = true;
            user->isSystemUser = true;
        }
        if (d.deferSave)
            user->persist = false;
        const bool keyChanged = !d.merge && !d.expectedKey.isEmpty() && d.expectedKey != user->signingKeyClear;
        const bool keepKey = d.merge && session && session->contactBackupVersion() != -1;
        if (d.merge)
            oldKey = user->signingKeyClear;
        if (user->nameKind() == -1) {
            user->UserIDSec = d.userIDSec;
            user->uspsSec = d.uspsSec;
        }
        user->applyServerFields(d.userAliasHash, d.userAlias, d.userNameSec, d.signingKey, keyChanged, keepKey);
        if (user->userIdClear.isEmpty())
            user->userId();
        if (d.deferSave)
            user->persist = true;
    } else {
        auto built = std::make_unique<KorvoUser>(session, d.userIDHash, d.userAliasHash, d.userIDSec,
                                                 d.userAlias, d.userNameSec, d.signingKey, d.uspsSec,
                                                 d.setTimeFound, d.deferSave, d.transient);
        // Another thread may have cached a user of this hash meanwhile: that
        // one is the user, and this object was never shared.
        KorvoUser *cached = d.transient ? nullptr : cachedUser(d.userIDHash);
        if (cached && cached != built.get())
            return cached;
        user = built.release();
        if (!d.merge)
            return user;
        user->changedByServer = true;
    }
    if (!d.merge)
        return user;
    if (!oldKey.isEmpty() && !user->signingKeyClear.isEmpty() && oldKey != user->signingKeyClear) {
        qInfo().noquote() << "Got new user from reset password, deleting all apps for old user!"
                          << KorvoLog::userData(user->userId());
        for (KorvoApp *app : std::as_const(user->apps))
            app->remove();
        user->apps.clear();
        user->appsLoaded = false;
        user->changedByServer = true;
    }
    auto take = [user](auto &field, const auto &value) {
        if (field != value) {
            field = value;
            user->changedByServer = true;
        }
    };
    take(user->isStarred, d.starred);
    take(user->isBlocked, d.blocked);
    take(user->isInactive, d.inactive);
    take(user->userCustomName, d.customName);
    if (KorvoStartValues::clientType() == 0)
        user->networkFlag = 1;
    if (d.applyVerification) {
        user->Verified = d.verified;
        user->changedByServer = true;
    }
    if (!d.deferSave) {
        user->dirty = true;
        user->save();
    }
    return user;
}

void KorvoUser::applyServerFields(const QString &aliasHash, const QByteArray &alias, const QByteArray &nameSec,
                                  const QByteArray &key, bool keyChanged, bool keepKey)
{
    if (userAliasHash.isEmpty() || userAlias.isEmpty()) {
        userAliasHash = aliasHash;
        userAlias = alias;
        userNameSec = nameSec;
        if (!aliasHash.isEmpty()) {
            markBackupNeeded();
            dirty = true;
        }
    } else {
        ensureUserId();
        int kind = nameKind();
        if (isBotLocal && !userIdClear.isEmpty())
            kind = 0;
        if (!environment().aliasWarningsOff() && kind == -1 && !isBot)
            qWarning().noquote() << "got an invalid back for alias type on" << KorvoLog::userData(userIdClear);
        if (kind != 0 && !aliasHash.isEmpty() && !alias.isEmpty()) {
            const bool differs = aliasHash != userAliasHash;
            userAliasHash = aliasHash;
            if (differs) {
                userAlias = alias;
                markBackupNeeded();
                dirty = true;
            }
        }
        if (userNameSec.isEmpty()) {
            userNameSec = nameSec;
            if (!nameSec.isEmpty())
                markBackupNeeded();
            dirty = true;
        }
    }
    if (keepKey || (!userSigningKey.isEmpty() && (key.isEmpty() || key == userSigningKey))) {
        save();
        return;
    }
    if (!userSigningKey.isEmpty() && keyChanged && Verified != -1) {
        qWarning().noquote() << "UPDATE USER LEVEL INFO: triggered verification failure (user unverified) for "
                                    + (KorvoLog::redactUserData() ? serverIdHash() : userId());
        markKeyChanged();
        if (m_session)
            m_session->resetDirectVerification(this);
    }
    setSigningKey(key);
    dirty = true;
    save();
}

bool KorvoUser::updateAlias(const QString &alias, bool markBackup)
{
    if (alias.isEmpty()) {
        qCritical() << "UPDATE ALIAS: failed, empty alias specified.";
        return false;
    }
    if (alias == userId())
        return false;
    const QString shown = KorvoLog::userData(alias);
    if (serverIdHash().isEmpty()) {
        qCritical().noquote() << "UPDATE ALIAS: Failed, empty user-id hash in user record { given alias : " + shown
                                     + " }";
        return false;
    }
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning().noquote()
            << "UPDATE ALIAS: Aborting, crypto context torn down (session closing) { given alias : " + shown + " }";
        return false;
    }
    const QString aliasHash = secureHash(context, alias);
    const QByteArray encrypted = ctxEncryptLocalData(context, alias.toUtf8());
    if (encrypted.isEmpty()) {
        qCritical().noquote() << "UPDATE ALIAS: Failed to securely encode { given alias : " + shown + " }";
        return false;
    }
    userIdClear = alias;
    userAliasHash = aliasHash;
    userAlias = encrypted;
    userNameKind = classifyUserName(alias);
    userNameSec = encrypted;
    dirty = true;
    save();
    notifyChanged(true);
    if (markBackup)
        markBackupNeeded();
    return true;
}

// ---- keys ----

QByteArray KorvoUser::signingKey() const
{
    QMutexLocker lock(&KorvoUserState::instance().signingKeyMutex);
    return signingKeyClear;
}

void KorvoUser::setSigningKey(const QByteArray &encrypted)
{
    QMutexLocker lock(&KorvoUserState::instance().signingKeyMutex);
    if (encrypted == userSigningKey)
        return;
    if (encrypted.isEmpty()) {
        signingKeyClear.clear();
    } else if (const CryptoInterfaceContext *context = contextOf(m_session)) {
        signingKeyClear = ctxDecryptLocalData(encrypted, context);
    } else {
        qWarning() << "SET PUB KEY: Aborting decrypt, crypto context torn down (session closing).";
    }
    userSigningKey = encrypted;
}

void KorvoUser::setUserSigningKey(const QByteArray &clear, bool save)
{
    const CryptoInterfaceContext *context = contextOf(m_session);
    if (!context) {
        qWarning() << "SET USER SIGNING KEY: Aborting, crypto context torn down (session closing).";
        return;
    }
    const QByteArray encrypted = ctxEncryptLocalData(context, clear);
    if (encrypted.isEmpty())
        return;
    setSigningKey(encrypted);
    if (!save)
        return;
    if (!isSelfUser())
        markBackupNeeded();
    dirty = true;
    this->save();
    notifyChanged(true);
}

void KorvoUser::setNetworkId(const QString &value, bool save)
{
    if (networkId == value)
        return;
    networkId = value;
    networkFlag = m_session && value == m_session->networkId() ? 1 : 0;
    dirty = true;
    if (save)
        this->save();
}

// ---- verification ----

namespace {

void setAppsVerified(const QList<KorvoApp *> &apps, int value)
{
    for (KorvoApp *app : apps) {
        if (app->verified != value) {
            app->verified = value;
            app->dirty = true;
        }
    }
}

} // namespace

void KorvoUser::setVerified()
{
    if (Verified == 2)
        return;
    Verified = 2;
    setAppsVerified(apps, 1);
    dirty = true;
    save();
    if (!isSelfUser())
        markBackupNeeded();
    save();
    notifyChanged(true);
}

void KorvoUser::setUnverified()
{
    if (Verified == 0)
        return;
    Verified = 0;
    setAppsVerified(apps, 0);
    dirty = true;
    save();
    if (!isSelfUser())
        markBackupNeeded();
    save();
    notifyChanged(true);
}

void KorvoUser::markKeyChanged()
{
    if (Verified == -1)
        return;
    Verified = -1;
    setAppsVerified(apps, 0);
    dirty = true;
    save();
    if (!isSelfUser())
        markBackupNeeded();
    save();
    notifyChanged(true);
}

void KorvoUser::markVerificationRequested()
{
    Verified = 1;
    if (!isSelfUser())
        markBackupNeeded();
    dirty = true;
    save();
    notifyChanged(true);
}

void KorvoUser::markVerified(bool markBackup)
{
    Verified = 2;
    if (markBackup && !isSelfUser())
        markBackupNeeded();
    dirty = true;
    save();
    notifyChanged(true);
}

void KorvoUser::setAllAppsVerified(bool value)
{
    setAppsVerified(apps, value ? 1 : 0);
    dirty = true;
    save();
}

void KorvoUser::clearAllVerification()
{
    QList<KorvoUser *> users;
    allCachedUsers(users);
    for (KorvoUser *user : std::as_const(users)) {
        if (user->Verified != 0)
            user->setUnverified();
    }
}

// ---- self user ----

KorvoUser *KorvoUser::selfUser(const KorvoUserSession *session)
{
    KorvoUserState &state = KorvoUserState::instance();
    KorvoUser *self = state.self;
    if (self || !session)
        return self;
    // Made under the database mutex, which every user insert holds, so that
    // threads asking at once find one user.
    QMutexLocker creation(&KorvoDBAdapter::dbMutex());
    if ((self = state.self))
        return self;
    const QString userName = session->userName();
    if (!userName.isEmpty()) {
        if (const CryptoInterfaceContext *context = session->cryptoContext()) {
            const QString hash = KorvoDBMessageQueries::dbGetUserIdHashFromAlias(secureHash(context, userName));
            self = cachedUser(hash);
        } else {
            qWarning() << "GET USER WITH ALIAS: Aborting, crypto context torn down (session closing).";
        }
    }
    if (!self) {
        self = createSelfUser(session);
        if (!self) {
            session->clearContactBackupNeeded();
            return nullptr;
        }
        self->save();
    }
    state.self = self;
    if (self->networkId != session->networkId())
        self->setNetworkId(session->networkId(), true);
    session->clearContactBackupNeeded();
    return self;
}

KorvoUser *KorvoUser::createSelfUser(const KorvoUserSession *session)
{
    const CryptoInterfaceContext *context = contextOf(session);
    if (!context || !context->identityChain)
        return nullptr;
    const QString appId = session->appId();
    KorvoApp::DeviceValues device;
    device.appIDSec = ctxEncryptLocalString(context, appId);
    device.devId2 = ctxEncryptLocalData(context, context->identityChain->rootIdentifier.toLatin1());
    device.verified = 1;
    device.serverStatus = 1;
    device.appId = appId;
    const QString appIDHash = secureHash(context, appId);
    KorvoUser *user = createUser(session->userName(), computeIdHash(session->userName()), false, session);
    if (!user)
        return nullptr;
    if (const auto &root = context->identityChain->rootKeyPair) {
        qDebug().noquote() << "USER SIGNING KEY:" << QString::fromLatin1(root->publicKey.toHex());
        user->setSigningKey(ctxEncryptLocalData(context, root->publicKey));
    }
    if (KorvoApp *app = KorvoApp::getKorvoApp(session, appIDHash, device, user, false))
        user->addApp(app, true);
    return user;
}

// ---- fingerprints ----

void KorvoUser::getUserFingerprints(KorvoUser *user, QString *fingerprint, QString *readable)
{
    KorvoUser *self = KorvoUserState::instance().self;
    if (!user || !self) {
        qDebug() << "KorvoUser::getUserFingerprints - provided user or self user is invalid";
        return;
    }
    const KorvoUserSession *session = user->m_session ? user->m_session : self->m_session;
    if (environment().mlsFingerprints() && session) {
        const QString answer = user == self ? session->ownMlsFingerprint() : session->otherMlsFingerprint(user);
        user->hasMlsFingerprint = answer != QLatin1String("NA");
        if (user->hasMlsFingerprint) {
            *fingerprint = answer;
            *readable = groupByFour(answer);
            qDebug().noquote() << "MLS FINGERPRINT: " + *fingerprint;
            qDebug().noquote() << "MLS FINGERPRINT (Readable): " + *readable;
            return;
        }
    }
    const QByteArray bytes = computeFingerprint(self->serverIdHash(), self->signingKey(), user->serverIdHash(),
                                                user->signingKey());
    const QString text = QString::fromLatin1(base32Encode(bytes));
    *fingerprint = QLatin1Char('0') + text;
    *readable = groupByFour(text.left(text.size() / 2));
    qDebug().noquote() << "LEGACY FINGERPRINT: " + *fingerprint;
    qDebug().noquote() << "LEGACY FINGERPRINT (Readable): " + *readable;
}

// ---- special users ----

KorvoUser *KorvoUser::mlsServerUser(const KorvoUserSession *session)
{
    if (KorvoUser *existing = userForServerIdHash(mlsServerIdHash())) {
        qWarning().noquote() << "MLS SERVICE: " + mlsThreadName() + ", "
                                    + "MLS server user already exists, create aborted.";
        return existing;
    }
    KorvoUser *user = createUser(environment().mlsServerUserId(), mlsServerIdHash(), false, session);
    if (!user)
        return nullptr;
    user->isSystemUser = true;
    user->setFirstName(QStringLiteral("MLS"));
    user->setLastName(QStringLiteral("Server"));
    user->dirty = true;
    user->save();
    qInfo().noquote() << "MLS SERVICE: " + mlsThreadName() + ", " + "MLS server user created.";
    return user;
}

KorvoUser *KorvoUser::createBotUser(const QString &name, const QString &publicKeyHex, const QString &userName,
                                    bool transient, const KorvoUserSession *session)
{
    if (name.isEmpty() && !transient)
        qCritical() << "MESSAGE : CRITICAL ERROR (YARV): missing name";
    if (publicKeyHex.isEmpty())
        qCritical() << "MESSAGE : CRITICAL ERROR (YARV): missing pubKey";
    if (userName.isEmpty())
        qCritical() << "MESSAGE : CRITICAL ERROR (YARV): missing uName";
    KorvoUser *user = createUser(name, userName, true, session);
    if (!user) {
        qCritical() << "MESSAGE : CRITICAL ERROR (Create user)";
        return nullptr;
    }
    if (transient) {
        user->isTransient = true;
        user->isSystemUser = true;
    }
    user->isBotLocal = true;
    if (!user->isInactive) {
        if (session)
            session->markContactBackupNeeded();
        if (!user->userAlias.isEmpty()) {
            user->isInactive = true;
            user->save();
        }
    }
    user->persist = false;
    user->notify = false;
    if (const CryptoInterfaceContext *context = contextOf(session))
        user->setSigningKey(ctxEncryptLocalData(context, QByteArray::fromHex(publicKeyHex.toLatin1())));
    else
        qWarning() << "CREATE DR BOT USER: Aborting key encrypt, crypto context torn down (session closing)";
    return user;
}

KorvoUser *KorvoUser::dataRetentionBotUser(const QString &name, const QString &keyHex, const QString &userName,
                                           const KorvoUserSession *session)
{
    KorvoUserState &state = KorvoUserState::instance();
    {
        std::shared_lock lock(state.botLock);
        if (state.dataRetentionBot)
            return nullptr;
    }
    if (name.isEmpty() || keyHex.isEmpty() || userName.isEmpty())
        return nullptr;
    KorvoUser *user = createBotUser(name, keyHex, userName, false, session);
    if (!user) {
        qWarning() << "DATA RETENTION: bot could not be created.";
        return nullptr;
    }
    qInfo().noquote() << "DATA RETENTION: bot enabled, botName = " + KorvoLog::userData(name);
    std::unique_lock lock(state.botLock);
    if (state.dataRetentionBot) {
        // Another thread set a bot meanwhile; it stays, this one is retired.
        scheduleReap(user);
        return nullptr;
    }
    qInfo().noquote() << "DATA RETENTION: " + QStringLiteral("bot set.");
    state.dataRetentionBot = user;
    return user;
}

void KorvoUser::clearDataRetentionBot()
{
    KorvoUserState &state = KorvoUserState::instance();
    std::unique_lock lock(state.botLock);
    qInfo().noquote() << "DATA RETENTION: " + QStringLiteral("bot clear.");
    scheduleReap(state.dataRetentionBot.data());
    state.dataRetentionBot.clear();
}

} // namespace KorvoCore
