#include "onboarding/KorvoRegistrationCtx.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceRootKeys.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "crypto/LegacyAesCfb1.h"
#include "crypto/PasswordKeyDerivation.h"
#include "crypto/RandomIndex.h"
#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoStatusStrings.h"
#include "onboarding/KorvoCoreRegistrationECKey.h"
#include "onboarding/KorvoRegistrationCommit.h"
#include "onboarding/KorvoRegistrationFacts.h"
#include "onboarding/KorvoRegistrationRecord.h"
#include "process/KorvoLog.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoRotateKeyBatch.h"
#include "transport/KorvoServerAPI.h"
#include "validation/EmailAddressCheck.h"

#include <QDebug>
#include <QJsonDocument>

namespace KorvoCore {

namespace {

constexpr int kMinimumPasswordLength = 4;
constexpr quint32 kFallbackKeyId = 100000;
constexpr int kNewDeviceCodeStatus = 1063;
constexpr int kContextFailed = -2;
// The reply's blobr is kept, never sent back: the JSON carries this fixed
// text of 500 zero bytes in its place.
const QByteArray kFixedBlobr = QByteArray(500, '\0').toBase64();

enum ContextRule { FromRootKeys, BrandNew, Rekey, RestoreWithPassword };

QString base64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The export key of a freshly made or restored context, protected by the
// password; empty without one.
QByteArray passwordProtectedExportKey(const CryptoInterfaceContextGen &account,
                                      const QString &password)
{
    QByteArray secret = password.toUtf8();
    QByteArray blob;
    if (account.genResult != nullptr && !secret.isEmpty()) {
        const crypto_buffer view = CryptoOwned::view(secret);
        blob = bufferToByteArray(ctx_gen_result_export_key(account.genResult, &view), true);
    }
    CryptoOwned::wipe(secret);
    return blob;
}

bool hasContext(const std::unique_ptr<CryptoInterfaceContextGen> &account)
{
    return account && account->context && account->context->ctx != nullptr
           && account->context->identityChain && account->context->identityChain->nodeKeyPair
           && account->context->identityChain->rootKeyPair;
}

} // namespace

KorvoRegistrationCtx::KorvoRegistrationCtx(const QString &deviceId, bool newAccount,
                                           const QByteArray &deviceSalt, bool existingAccount,
                                           bool rekey, bool option4, const QString &eUsername,
                                           const QString &transactionId, const QString &challenge,
                                           const KorvoRegistrationFacts *facts)
    : m_newAccount(newAccount),
      m_existingAccount(existingAccount),
      m_rekey(rekey),
      m_option4(option4),
      m_deviceSalt(deviceSalt),
      m_registration(std::make_unique<KorvoRegistrationRecord>(deviceId, deviceSalt)),
      m_facts(facts)
{
    KorvoRegistrationRecord &reg = *m_registration;
    reg.newAccount = newAccount ? 1 : 0;
    reg.existingAccount = existingAccount ? 1 : 0;
    reg.rekey = rekey ? 1 : 0;
    reg.option4 = option4 ? 1 : 0;
    reg.eUsername = eUsername;
    reg.transactionId = transactionId;
    reg.challenge = challenge;
    setStatus(success);
}

KorvoRegistrationCtx::~KorvoRegistrationCtx()
{
    wipeText(m_password);
}

bool KorvoRegistrationCtx::setUserName(const QString &name)
{
    const QString lower = name.toLower();
    if (m_facts == nullptr || !m_facts->environmentReady())
        return false;
    const bool emailMode = m_facts->emailAsUserIdMode();
    const bool valid = emailMode ? isValidEmailAddress(lower) : m_facts->isValidUserId(lower);
    if (valid) {
        m_userName = lower;
        return true;
    }
    qCritical().noquote() << (emailMode ? "SET USERNAME: failed username as email validation. Username = "
                                        : "SET USERNAME: failed username as userId validation. Username = ")
                                 + KorvoLog::userData(lower) + ", emailAsUserIdMode = "
                                 + (emailMode ? "true" : "false");
    return false;
}

bool KorvoRegistrationCtx::setPassword(const QString &password)
{
    if (password.size() < kMinimumPasswordLength)
        return false;
    wipeText(m_password);
    m_password = password;
    return true;
}

void KorvoRegistrationCtx::setChangePassword(bool changePassword)
{
    m_changePassword = changePassword;
}

void KorvoRegistrationCtx::setRootKeys(const CryptoInterfaceRootKeys *rootKeys)
{
    m_registration->rootKeys = rootKeys;
}

void KorvoRegistrationCtx::setRegistrationDetails(int &status, const QString &userName,
                                                  const QString &password, const QString &deviceType,
                                                  const QString &description, const QString &atoCode,
                                                  bool changePassword)
{
    KorvoRegistrationRecord &reg = *m_registration;
    reg.userName = userName;
    wipeText(reg.password);
    reg.password = password;
    reg.deviceType = deviceType;
    reg.description = description;
    reg.atoCode = atoCode;
    reg.changePassword = changePassword;
    reg.descriptionHash = computeSaltedIdHash(description);
    reg.userNameHash = computeIdHash(userName);
    reg.detailsSet = 1;
    const bool missing = userName.isEmpty() || password.isEmpty() || deviceType.isEmpty()
                         || description.isEmpty();
    status = missing ? -1 : success;
    setStatus(status);
}

bool KorvoRegistrationCtx::setPasswordKeyParameters(const QByteArray &kdfParameters)
{
    auto key = std::make_unique<KorvoRegistrationPasswordKey>();
    key->kdfParameters = kdfParameters;
    key->extraHex = m_registration->userNameHash;
    key->derivedKey = deriveKeyFromPassword(m_registration->password, key->extraHex, kdfParameters);
    CryptoOwned::wipe(m_registration->maskHash);
    m_registration->maskHash = key->derivedKey;
    const bool ok = !key->derivedKey.isEmpty();
    m_passwordKey = std::move(key);
    return ok;
}

void KorvoRegistrationCtx::applyRegisterCheckReply(int &status, const QJsonObject &reply)
{
    KorvoRegistrationRecord &reg = *m_registration;
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (!error.isUndefined()) {
        // Only a whole number is a server status; anything else must not
        // let the sign-in go on to make new root keys for the account.
        const double number = error.toDouble(0.5);
        const bool integral = error.isDouble() && number == double(qint64(number));
        status = integral ? int(number) : kContextFailed;
        const QJsonValue attempts = reply.value(QStringLiteral("attempts_remaining"));
        reg.attemptsRemaining = attempts.isUndefined() ? -1 : attempts.toInt(-1);
        setStatus(status);
        return;
    }
    auto decoded = [&reply](const char *name) {
        return QByteArray::fromBase64(reply.value(QLatin1String(name)).toString().toLatin1());
    };
    reg.blobr = decoded("blobr");
    reg.salt = decoded("salt");
    reg.blobt = decoded("blobt");
    reg.blobw = decoded("blobw");
    reg.atoEnabled = reply.value(QStringLiteral("is_ato_enabled")).toBool(false);
    generateKeys(status);
}

bool KorvoRegistrationCtx::makeContext(int rule)
{
    KorvoRegistrationRecord &reg = *m_registration;
    const CryptoInterfaceDevInfo &info = *reg.deviceInfo;
    // Every construction is given the user name and derives the account
    // identifier from it, so the root identifier is always "uname" decoded.
    switch (rule) {
    case FromRootKeys:
        reg.account = std::make_unique<CryptoInterfaceContextGen>(info, *reg.rootKeys, reg.userName);
        break;
    case BrandNew:
        reg.account = std::make_unique<CryptoInterfaceContextGen>(info, computeIdHash(reg.userName));
        break;
    case Rekey: {
        CryptoInterfaceRootKeys fresh;
        const CryptoInterfaceRootKeys *roots = reg.rootKeys;
        if (roots == nullptr) {
            fresh.generate();
            roots = &fresh;
        }
        reg.account = std::make_unique<CryptoInterfaceContextGen>(info, *roots, reg.userName);
        break;
    }
    case RestoreWithPassword:
        reg.account = std::make_unique<CryptoInterfaceContextGen>(info, reg.blobw, reg.blobt,
                                                                  reg.userName, reg.password);
        break;
    }
    return hasContext(reg.account);
}

void KorvoRegistrationCtx::keepKeysOfContext()
{
    KorvoRegistrationRecord &reg = *m_registration;
    const CryptoInterfaceContext *context = reg.account->context.get();
    reg.nodePublicKey = context->identityChain->nodeKeyPair->publicKey;
    reg.hasNodeKey = true;
    reg.fallbackKey = ctxGenerateEphemeralKeyPair(context, kFallbackKeyId);
    CryptoOwned::wipe(reg.passwordStorageKeys);
    reg.passwordStorageKeys = ctxExportStorageKeys(context->ctx, reg.password);
    reg.rootPublicKey = context->identityChain->rootKeyPair->publicKey;
}

void KorvoRegistrationCtx::makePasswordBlobs()
{
    KorvoRegistrationRecord &reg = *m_registration;
    reg.blobt = passwordProtectedExportKey(*reg.account, reg.password);
    reg.blobw = reg.account->exportedRootKeys();
    QByteArray key;
    if (!reg.blobt.isEmpty() && !reg.password.isEmpty() && !reg.userNameHash.isEmpty())
        key = deriveKeyFromPassword(reg.password, reg.userNameHash, reg.blobt);
    const QByteArray plain = reg.userNameHash.toUtf8() + cryptoRandomBytes(32);
    reg.syncMask = QString::fromLatin1(legacyEncryptAesCfb1(plain, key).toBase64());
    CryptoOwned::wipe(key);
}

bool KorvoRegistrationCtx::isNewDeviceChallenge() const
{
    const KorvoRegistrationRecord &reg = *m_registration;
    bool isNumber = false;
    const qlonglong code = reg.atoCode.toLongLong(&isNumber);
    const bool noCode = reg.atoCode.isEmpty() || !isNumber || code == 0;
    return !KorvoDBAdapter::dbFileExists() && reg.atoEnabled && noCode && !reg.changePassword;
}

void KorvoRegistrationCtx::generateKeys(int &status)
{
    KorvoRegistrationRecord &reg = *m_registration;
    int rule = RestoreWithPassword;
    if (reg.newAccount && reg.rootKeys != nullptr)
        rule = FromRootKeys;
    else if (reg.newAccount)
        rule = BrandNew;
    else if (reg.rekey)
        rule = Rekey;
    if (!makeContext(rule)) {
        status = kContextFailed;
        setStatus(status);
        return;
    }
    keepKeysOfContext();
    if (!reg.existingAccount)
        makePasswordBlobs();
    else
        reg.maskText = QString::fromUtf8(QByteArray::fromBase64(reg.maskHash));
    reg.nodeSignature = reg.account->context->identityChain->nodeKeyPair->signature;
    status = isNewDeviceChallenge() ? kNewDeviceCodeStatus : 0;
    setStatus(status);
}

QJsonObject KorvoRegistrationCtx::registrationJson(const QByteArray &refreshKey) const
{
    const KorvoRegistrationRecord &reg = *m_registration;
    const CryptoInterfaceContext *context = reg.account->context.get();
    QJsonObject json;
    json.insert(QStringLiteral("uname"), reg.userNameHash);
    json.insert(QStringLiteral("devid1"), bytesToHexString(reg.deviceInfo->srvCommId));
    json.insert(QStringLiteral("devid2"), bytesToHexString(reg.deviceInfo->msgDeviceId));
    json.insert(QStringLiteral("appid"), context->identityChain->nodeIdentifier);
    json.insert(QStringLiteral("type"), reg.deviceType);
    if (!reg.atoCode.isEmpty())
        json.insert(QStringLiteral("ato_code"), reg.atoCode);
    if (reg.changePassword)
        json.insert(QStringLiteral("change_password"), true);
    json.insert(QStringLiteral("refresh_key"), base64Text(refreshKey));
    json.insert(QStringLiteral("descr"), reg.descriptionHash);
    json.insert(QStringLiteral("descr_s"),
                base64Text(ctxEncryptRemoteString(context, reg.description)));
    json.insert(QStringLiteral("e_username"), reg.eUsername);
    if (!reg.transactionId.isEmpty() && reg.transactionId != QLatin1String("UNUSED"))
        json.insert(QStringLiteral("transaction_id"), reg.transactionId);
    json.insert(QStringLiteral("challenge"), reg.challenge);
    if (!reg.rootPublicKey.isEmpty())
        json.insert(QStringLiteral("blobs"), base64Text(reg.rootPublicKey));
    if (reg.rekey)
        json.insert(QStringLiteral("rekey"), 1);
    if (!reg.blobw.isEmpty())
        json.insert(QStringLiteral("blobw"), base64Text(reg.blobw));
    if (!reg.blobt.isEmpty() && !reg.existingAccount)
        json.insert(QStringLiteral("blobt"), base64Text(reg.blobt));
    if (!reg.nodeSignature.isEmpty())
        json.insert(QStringLiteral("blobf"), base64Text(reg.nodeSignature));
    json.insert(QStringLiteral("platform"), QStringLiteral("4"));
    json.insert(QStringLiteral("product"), qint64(m_facts ? m_facts->productNumber() : 0));
    json.insert(QStringLiteral("blobr"), QString::fromLatin1(kFixedBlobr));
    if (reg.hasNodeKey)
        json.insert(QStringLiteral("blobe"), base64Text(reg.nodePublicKey));
    QJsonObject ecckey;
    KorvoRegistrationECKey(reg.fallbackKey.get()).writeJson(ecckey);
    json.insert(QStringLiteral("ecckey"), ecckey);
    if (!reg.maskHash.isEmpty())
        json.insert(QStringLiteral("mask_hash"), base64Text(reg.maskHash));
    if (!reg.syncMask.isEmpty())
        json.insert(QStringLiteral("sync_mask"), reg.syncMask);
    return json;
}

std::unique_ptr<KorvoRegistrationCommit> KorvoRegistrationCtx::commitRegistration(int &status)
{
    KorvoRegistrationRecord &reg = *m_registration;
    if (!reg.detailsSet)
        status = -1;
    if (!reg.account) {
        // generateKeys never ran: a fresh root-key record, given or new.
        CryptoInterfaceRootKeys fresh;
        const CryptoInterfaceRootKeys *roots = reg.rootKeys;
        if (roots == nullptr) {
            fresh.generate();
            roots = &fresh;
        }
        reg.account = std::make_unique<CryptoInterfaceContextGen>(*reg.deviceInfo, *roots, reg.userName);
    }
    if (!hasContext(reg.account)) {
        qWarning() << "Context Creation Failed";
        return nullptr;
    }
    const CryptoInterfaceContext *context = reg.account->context.get();
    const CryptoInterfaceIdentityChain &chain = *context->identityChain;
    const QString idHash = computeIdHash(reg.userName);
    const QString appId = chain.nodeIdentifier;
    // The account's first message id counter: unpredictable, six digits.
    const int sixDigit = randomIndex(900000) + 100000;
    QByteArray refreshKey = generateCipherKey();
    if (reg.userName.isEmpty() || idHash.isEmpty() || appId.isEmpty() || refreshKey.isEmpty()) {
        qWarning() << "Context was not fully generated properly";
        return nullptr;
    }

    auto request = std::make_shared<KorvoRegistrationRequestData>();
    request->json = QJsonDocument(registrationJson(refreshKey)).toJson(QJsonDocument::Compact);
    if (!KorvoServerAPI::encryptOutOfSession(request->json, request->key, request->jsonSecure,
                                             request->jsonId)) {
        qWarning() << "commitRegistration: the registration could not be encrypted for the server";
        return nullptr;
    }
    request->fallbackKey = std::make_unique<KorvoRegistrationECKey>(reg.fallbackKey.get());
    request->storageKeys = ctxExportStorageKeys(context->ctx, QString());
    request->encryptedUserName = ctxEncryptLocalString(context, reg.userName);
    request->encryptedAppId = ctxEncryptLocalString(context, appId);
    request->encryptedNodePrivateKey = ctxEncryptLocalData(context, chain.nodeKeyPair->privateKey);
    request->encryptedRootPrivateKey = ctxEncryptLocalData(context, chain.rootKeyPair->privateKey);
    request->refreshKey = refreshKey;
    request->sixDigitNumber = sixDigit;
    CryptoOwned::wipe(refreshKey);

    auto result = std::make_unique<KorvoRegistrationCommit>();
    result->account = new KorvoAccount(request->encryptedUserName, request->encryptedAppId,
                                       request->refreshKey, request->storageKeys,
                                       request->encryptedNodePrivateKey, sixDigit,
                                       request->encryptedRootPrivateKey, 1);
    qDebug().noquote() << "commitRegistration: JSON=" << "<redacted>";
    result->keyPair = convertCryptoInterfaceECCKeyPair(reg.fallbackKey.get(), true, context).release();
    result->request = std::move(request);
    return result;
}

KorvoRegistrationCommit *KorvoRegistrationCtx::commit()
{
    m_commitResult.reset();
    int code = status();
    m_commitResult = commitRegistration(code);
    setStatus(code);
    if (m_commitResult && m_existingAccount) {
        m_commitResult->account->isNewUser = false;
        m_commitResult->account->wasSynced = true;
    }
    return m_commitResult.get();
}

QString KorvoRegistrationCtx::eUsername() const { return m_registration->eUsername; }
QString KorvoRegistrationCtx::transactionId() const { return m_registration->transactionId; }
QString KorvoRegistrationCtx::challenge() const { return m_registration->challenge; }

QString KorvoRegistrationCtx::serverCommunicationIdHex() const
{
    return bytesToHexString(m_registration->deviceInfo->srvCommId);
}

QString KorvoRegistrationCtx::statusText() const
{
    return KorvoStatusStrings::statusText(status());
}

int KorvoRegistrationCtx::attemptsRemaining() const { return m_registration->attemptsRemaining; }
QString KorvoRegistrationCtx::userNameHash() const { return m_registration->userNameHash; }
QByteArray KorvoRegistrationCtx::deviceSalt() const { return m_registration->deviceInfo->devSalt; }
QByteArray KorvoRegistrationCtx::passwordBlob() const { return m_registration->blobt; }
QByteArray KorvoRegistrationCtx::maskHash() const { return m_registration->maskHash; }

QByteArray KorvoRegistrationCtx::passwordProtectedStorageKeys(const QString &password) const
{
    if (!hasContext(m_registration->account))
        return QByteArray();
    return ctxExportStorageKeys(m_registration->account->context->ctx, password);
}

} // namespace KorvoCore
