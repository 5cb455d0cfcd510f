#include "userrequests/KorvoUserValidationChecks.h"

#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserSession.h"
#include "process/KorvoLog.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoUserValidationBase.h"
#include "userrequests/KorvoVerifiedDeviceCache.h"

#include "crypto_buffer.h"
#include "ec_key.h"
#include "identity.h"
#include "node.h"

#include <QDebug>

namespace KorvoCore {

namespace {

QString hashForLog(const QString &hash)
{
    return KorvoLog::redactUserData() ? hash.left(10) : hash;
}

QByteArray decoded(const QVariantMap &map, const char *key)
{
    return QByteArray::fromBase64(map.value(QLatin1String(key)).toString().toLatin1());
}

QString selfNetworkIdOf(const KorvoUserSession *session)
{
    if (KorvoUser *self = KorvoUser::selfUser(session))
        return self->networkId;
    return session ? session->networkId() : QString();
}

bool isRetentionBot(KorvoUser *user)
{
    return user && (user == KorvoUser::dataRetentionBot() || (user->isBotLocal && user->isSystemUser));
}

// The chain of the device, and with an ECC identity the node binding the
// device identifier to the chain and that identity. True when it verifies;
// a verified node is handed out through `eccNode`.
bool verifyDeviceAnew(const QString &uname, const QString &appId, const QByteArray &rootKey,
                      const QByteArray &signature, const QByteArray &deviceKey, const QByteArray &ecc,
                      quint64 eccId, const QByteArray &eccSig, const QByteArray &devId, node **eccNode)
{
    identity_chain *chain = makeIdentityChain(uname, appId, rootKey, signature, deviceKey, false);
    if (!chain)
        return false;
    const crypto_engine engine = cryptoEngine();
    if (ecc.isEmpty()) {
        const bool valid = identity_chain_validate(chain, &engine);
        identity_chain_destroy(&chain);
        return valid;
    }
    ec_key *key = importEcPublicKey(ecc);
    const crypto_buffer sigView = CryptoOwned::view(eccSig);
    ecdsa_result *sig = eccSig.isEmpty() ? nullptr : ecdsa_result_from_buffer(&sigView);
    ephemeral_keypair *pair = key && sig ? ephemeral_keypair_create(eccId, key, sig) : nullptr;
    if (!pair) {
        ec_key_destroy(&key);
        ecdsa_result_destroy(&sig);
    }
    crypto_buffer *dev = devId.isEmpty() ? nullptr
                                         : crypto_buffer_create_with_bytes(reinterpret_cast<const uint8_t *>(devId.constData()),
                                                                size_t(devId.size()));
    node *bound = pair && dev ? node_create(dev, chain, pair) : nullptr;
    if (!bound) {
        crypto_buffer_destroy_zero(&dev);
        ephemeral_keypair_destroy(&pair);
        identity_chain_destroy(&chain);
        return false;
    }
    if (!node_verify(bound, &engine)) {
        node_destroy(&bound);
        return false;
    }
    *eccNode = bound;
    return true;
}

// The same check, answered from the process-wide cache when these very
// bytes verified before (each send validates its recipients again).
bool verifyDevice(const QString &uname, const QString &appId, const QByteArray &rootKey,
                  const QByteArray &signature, const QByteArray &deviceKey, const QVariantMap &device,
                  node **eccNode)
{
    const QByteArray ecc = decoded(device, "ecc");
    const quint64 eccId = device.value(QStringLiteral("eccid")).toULongLong();
    const QByteArray eccSig = decoded(device, "eccsig");
    const QByteArray devId = QByteArray::fromHex(device.value(QStringLiteral("devid2")).toString().toLatin1());
    const QByteArray key = KorvoVerifiedDeviceCache::keyFor(
        {uname.toUtf8(), appId.toUtf8(), rootKey, signature, deviceKey, ecc,
         ecc.isEmpty() ? QByteArray() : QByteArray::number(eccId), eccSig, devId});
    KorvoVerifiedDeviceCache &cache = KorvoVerifiedDeviceCache::instance();
    if (cache.find(key, eccNode))
        return true;
    if (!verifyDeviceAnew(uname, appId, rootKey, signature, deviceKey, ecc, eccId, eccSig, devId, eccNode))
        return false;
    cache.remember(key, *eccNode);
    return true;
}

} // namespace

KorvoUserValidationResponseAndResult KorvoUserValidationChecks::validate(const KorvoUserValidationResponseAndResult &input)
{
    KorvoUserValidationResponseAndResult out;
    if (!input.session)
        return out;
    const QVariantMap &entry = input.entry;
    const QString uname = entry.value(QStringLiteral("uname")).toString();
    const QString networkId = entry.value(QStringLiteral("network_id")).toString();
    const int isBot = entry.value(QStringLiteral("is_bot")).toInt();
    int retCode = entry.value(QStringLiteral("ret_code")).toInt();
    const QString skeyText = entry.value(QStringLiteral("skey")).toString();
    const QByteArray skey = QByteArray::fromBase64(skeyText.toLatin1());
    const int retentionBot = entry.value(QStringLiteral("is_retention_bot")).toInt();
    out.entry = entry;
    out.session = input.session;
    out.userSession = input.userSession;
    out.validationMode = input.validationMode;
    if (KorvoSessionState::sessionClosingInProgress() || KorvoSessionState::sessionClosed()) {
        qWarning() << "USER VALIDATOR BASE: Aborting user validation, as session is closing.";
        return out;
    }
    const KorvoUserSession *users = input.userSession;
    const QString selfNetworkId = selfNetworkIdOf(users);
    KorvoUser *user = nullptr;
    if (retentionBot >= 1 && networkId != selfNetworkId) {
        user = retentionBotUser(input, uname, networkId, skey);
        if (!user)
            return out;
    } else if (!uname.isEmpty() && users) {
        const QString alias = KorvoUser::secureAlias(users, uname);
        if (!alias.isEmpty())
            user = KorvoUser::cachedUser(alias);
    }
    KorvoUser *bot = KorvoUser::dataRetentionBot();
    if (!user && bot && uname == bot->serverIdHash()) {
        if (networkId == selfNetworkId)
            user = bot;
        else
            qCritical().noquote() << "Data retention bot is in not in-network," << KorvoLog::userData(networkId);
    }
    if (!input.requestedName.isEmpty()) {
        if (retCode == 0 && user) {
            if (user->userId().isEmpty() && !isRetentionBot(user)) {
                user->updateAlias(input.requestedName, true);
                qWarning().noquote() << "User alias empty, patched user with user-id. User ="
                                     << (KorvoLog::redactUserData() ? user->serverIdHash().left(10) : user->userId());
            }
        } else if (retCode == 0) {
            user = makeRequestedUser(input, uname, skey);
            if (!user)
                return out;
            user->setBot(isBot != 0, false);
        } else {
            qDebug() << "Searching for" << KorvoLog::userData(input.requestedName) << "produced an error response of"
                     << retCode;
        }
    }
    out.trackingStamp = input.trackingStamp;
    out.user = user;
    if (!user)
        return out;
    out.requestedName = input.requestedName;
    out.signingKeyOverrides = input.signingKeyOverrides;
    out.validApps = input.validApps;
    const QByteArray storedKey = user->signingKey();
    const bool hadKey = !storedKey.isEmpty();
    const bool keyChanged = !skeyText.isEmpty() && skeyText != QString::fromLatin1(storedKey.toBase64());
    if (retCode == 76 && (user->isBot || user->isBotLocal || isRetentionBot(user)))
        retCode = 0;
    out.result.user = user;
    out.result.apiErrorCode = retCode;
    if (keyChanged && hadKey && user == bot) {
        // The account's trusted data-retention bot keeps its key, as the
        // policy does: a swapped key would receive every retained message.
        qCritical().noquote() << "DATA RETENTION: bot key changed in a validation reply - keeping the trusted key";
        return out;
    }
    if (keyChanged && hadKey) {
        const bool receive = input.validationMode == 1;
        qWarning().noquote() << QStringLiteral("USER VALIDATION REQUEST (%1): triggered verification failure (user "
                                               "unverified) for ")
                                        .arg(receive ? QStringLiteral("RECEIVE") : QStringLiteral("SEND"))
                                    + (KorvoLog::redactUserData() ? user->serverIdHash() : user->userId());
        user->markKeyChanged();
        if (!receive)
            return out;
    }
    const QVariantList devices = entry.value(QStringLiteral("devices")).toList();
    for (const QVariant &device : devices)
        checkDevice(device.toMap(), user, uname, skey, hadKey, out);
    return out;
}

KorvoUser *KorvoUserValidationChecks::retentionBotUser(const KorvoUserValidationResponseAndResult &input,
                                                      const QString &uname, const QString &networkId,
                                                      const QByteArray &skey)
{
    const QString key = KorvoUserValidationBase::botKey(uname, networkId, skey);
    KorvoUser *bot = KorvoUser::systemUser(key);
    if (!bot) {
        bot = KorvoUser::createBotUser(QString(), QString::fromLatin1(skey.toHex()), uname, true, input.userSession);
        if (!bot) {
            qWarning().noquote() << QStringLiteral("Yarv ERROR : ") + QString::number(13);
            return nullptr;
        }
        KorvoUser::registerSystemUser(key, bot);
    }
    bot->setNetworkId(networkId, false);
    bot->isBotLocal = true;
    bot->isSystemUser = true;
    return bot;
}

KorvoUser *KorvoUserValidationChecks::makeRequestedUser(const KorvoUserValidationResponseAndResult &input,
                                                       const QString &uname, const QByteArray &skey)
{
    const KorvoUserSession *users = input.userSession;
    const CryptoInterfaceContext *context = users ? users->cryptoContext() : nullptr;
    if (!context) {
        qWarning() << "USER VALIDATION REQUEST (RECEIVE): Aborting new-user creation, crypto context torn down "
                      "(session closing).";
        return nullptr;
    }
    KorvoUser::ServerData data;
    data.userIDHash = ctxLocalHmacHex(context, uname);
    data.userAliasHash = ctxLocalHmacHex(context, input.requestedName);
    data.userIDSec = ctxEncryptLocalString(context, uname);
    data.userAlias = ctxEncryptLocalData(context, input.requestedName.toUtf8());
    data.userNameSec = ctxEncryptLocalData(context, input.requestedName.toUtf8());
    data.signingKey = ctxEncryptLocalData(context, skey);
    data.expectedKey = skey;
    return KorvoUser::makeUser(users, data);
}

void KorvoUserValidationChecks::checkDevice(const QVariantMap &device, KorvoUser *user, const QString &uname,
                                            const QByteArray &skey, bool hadKey,
                                            KorvoUserValidationResponseAndResult &out)
{
    const QString appId = device.value(QStringLiteral("appid")).toString();
    if (appId.isEmpty())
        return; // nothing to store it under, nor to encrypt for
    out.listedAppIds.append(appId);
    const KorvoUserSession *users = out.userSession;
    const CryptoInterfaceContext *context = users ? users->cryptoContext() : nullptr;
    const QString appHash = context ? ctxLocalHmacHex(context, appId) : QString();
    KorvoApp *app = appHash.isEmpty() ? nullptr : user->appForIdHash(appHash, true);
    bool isNew = false;
    if (!app) {
        if (!context) {
            qWarning() << "USER VALIDATION REQUEST (RECEIVE): Aborting new-app creation, crypto context torn down "
                          "(session closing).";
            return;
        }
        KorvoApp::DeviceValues values;
        values.appIDSec = ctxEncryptLocalString(context, appId);
        values.pubKey = ctxEncryptLocalData(context, decoded(device, "pubkey"));
        values.pubKey2 = ctxEncryptLocalData(context, decoded(device, "pubkey2"));
        values.ecSigningKeySig = ctxEncryptLocalData(context, decoded(device, "usig"));
        values.devId2 = ctxEncryptLocalData(
            context, QByteArray::fromHex(device.value(QStringLiteral("devid2")).toString().toLatin1()));
        values.verified = 2;
        values.serverStatus = out.validationMode == 0 || appId == users->appId() ? 1 : 0;
        values.appId = appId;
        app = KorvoApp::getKorvoApp(users, appHash, values, user, false);
        if (!app)
            return;
        isNew = true;
    }
    if (out.validationMode == 0)
        app->setServerStatus(1);
    const bool takeNewKey = !skey.isEmpty() && (!hadKey || out.validationMode == 1);
    QByteArray rootKey;
    if (takeNewKey)
        rootKey = skey;
    else if (out.signingKeyOverrides && !out.signingKeyOverrides->value(user).isEmpty())
        rootKey = out.signingKeyOverrides->value(user);
    else
        rootKey = user->signingKey();
    QByteArray signature = decoded(device, "usig");
    if (signature.isEmpty())
        signature = app->signingKeySig();
    QByteArray deviceKey = decoded(device, "pubkey2");
    if (deviceKey.isEmpty())
        deviceKey = app->publicKey2();
    node *eccNode = nullptr;
    if (!verifyDevice(uname, appId, rootKey, signature, deviceKey, device, &eccNode)) {
        if (KorvoLog::extendedLogging())
            qWarning().noquote() << QStringLiteral("APP TRACKING: app-id failed identity chain validation (i.e. artifact "
                                                   "from user account reset), uname = ")
                                            + hashForLog(uname) + QStringLiteral(" (")
                                            + KorvoLog::userData(user->userId()) + QStringLiteral("), appId = ")
                                            + hashForLog(appId);
        return;
    }
    if (isNew)
        out.newApps.append(app);
    if (app->verified != 1) {
        app->verified = 1;
        app->dirty = true;
    }
    out.validApps.append(app);
    const bool withEcc = eccNode != nullptr;
    if (withEcc)
        out.result.addEccIdentity(eccNode);
    if (takeNewKey && user->signingKey() != skey)
        user->setUserSigningKey(skey, withEcc || !isRetentionBot(user));
}

} // namespace KorvoCore
