#include "transport/KorvoServerAPI.h"

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "crypto/SecretBytes.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionCrypto.h"
#include "session/KorvoSessionState.h"
#include "transport/KorvoBuiltInServerKeys.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>

namespace KorvoCore {

namespace {

struct ServerKeyList
{
    QMutex mutex;
    QStringList pems;
    int clientType = 1;
    bool dedicatedCloud = false;
};

ServerKeyList &keyList()
{
    static ServerKeyList list;
    return list;
}

struct PkeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); } };
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };

bool configuredKeysOnly(const ServerKeyList &list)
{
    return list.clientType == 2 || list.dedicatedCloud;
}

} // namespace

KorvoServerAPI::KorvoServerAPI(KorvoSession *session)
    : m_session(session)
{
    ServerKeyList &list = keyList();
    QMutexLocker lock(&list.mutex);
    if (!configuredKeysOnly(list) && list.pems.isEmpty())
        list.pems = builtInServerKeys();
}

KorvoServerAPI::~KorvoServerAPI() = default;

void KorvoServerAPI::setClientEdition(int clientType, bool dedicatedCloud)
{
    ServerKeyList &list = keyList();
    QMutexLocker lock(&list.mutex);
    list.clientType = clientType;
    list.dedicatedCloud = dedicatedCloud;
}

void KorvoServerAPI::setServerKeys(const QStringList &pems)
{
    ServerKeyList &list = keyList();
    QMutexLocker lock(&list.mutex);
    if (configuredKeysOnly(list))
        list.pems = pems;
}

QStringList KorvoServerAPI::serverKeys()
{
    ServerKeyList &list = keyList();
    QMutexLocker lock(&list.mutex);
    return list.pems;
}

QStringList KorvoServerAPI::builtInServerKeys()
{
    QStringList keys;
    for (const char *pem : korvoBuiltInServerKeys) {
        if (pem && *pem)
            keys << QString::fromLatin1(pem);
    }
    return keys;
}

void KorvoServerAPI::resetServerKeysForTest()
{
    ServerKeyList &list = keyList();
    QMutexLocker lock(&list.mutex);
    list.pems.clear();
    list.clientType = 1;
    list.dedicatedCloud = false;
}

KorvoServerAPI::ApiErrors KorvoServerAPI::apiStatus() const
{
    if (m_cryptoResult == CryptoOk)
        return ApiSuccess;
    return m_cryptoResult == CryptoNoKey ? ApiValidationError : ApiUnknown;
}

QJsonObject KorvoServerAPI::getServerHeader() const
{
    if (!m_session)
        return {};
    const auto context = KorvoSessionState::activeCryptoContext();
    if (!context || !context->devInfo) {
        qCritical() << "KorvoServerAPI::getServerHeader: session crypto context or dev_info is "
                       "null — device salt may be missing";
        return {};
    }
    // Keys in their sorted order: each insert then appends instead of
    // moving the entries already there (the object keeps its keys sorted).
    QJsonObject header;
    header.insert(QLatin1String("appid"), KorvoSessionState::activeAppId());
    const QString correlation = KorvoSession::correlationId();
    if (!correlation.isEmpty())
        header.insert(QLatin1String("ctr"), correlation);
    header.insert(QLatin1String("devid"), QString::fromLatin1(context->devInfo->srvCommId.toHex()));
    // The server knows the account by its id hash, never by the plain name.
    header.insert(QLatin1String("uname"), KorvoSessionState::activeUserIdHash());
    return header;
}

QString KorvoServerAPI::encryptInSession(const QString &json, bool useRefreshKey)
{
    return QString::fromLatin1(encryptInSessionBytes(json.toUtf8(), useRefreshKey));
}

QByteArray KorvoServerAPI::encryptInSessionBytes(const QByteArray &json, bool useRefreshKey)
{
    if (!m_session) {
        m_cryptoResult = CryptoNoSession;
        return {};
    }
    QByteArray sealed;
    const int code = activeSessionEncodeDataGCM(m_session, json, sealed, useRefreshKey);
    // A refused cipher counts as "nothing produced".
    m_cryptoResult = code == SessionCryptoFailed ? CryptoNoKey : code;
    return m_cryptoResult == CryptoOk && !sealed.isEmpty() ? sealed.toBase64() : QByteArray();
}

QString KorvoServerAPI::decryptInSession(const QByteArray &body)
{
    return QString::fromUtf8(decryptInSessionBytes(body));
}

QByteArray KorvoServerAPI::decryptInSessionBytes(const QByteArray &body)
{
    if (body.isEmpty()) {
        m_cryptoResult = CryptoNoData;
        return {};
    }
    if (!m_session) {
        m_cryptoResult = CryptoNoSession;
        return {};
    }
    QByteArray key = KorvoSessionState::activeSessionKey();
    QByteArray plain = key.isEmpty() ? QByteArray() : cipherKeyDecryptData(body, key);
    SecretBytes::wipe(key);
    m_cryptoResult = plain.isEmpty() ? CryptoNoKey : CryptoOk;
    return plain;
}

bool KorvoServerAPI::encryptOutOfSession(const QByteArray &json, QByteArray &keyBase64,
                                         QByteArray &bodyBase64, QString &wrappedKeys)
{
    // Without a server key nobody could open the body: refuse to build it
    // rather than send a request that can only fail at the server.
    const QStringList pems = serverKeys();
    if (pems.isEmpty()) {
        qWarning() << "KorvoServerAPI::encryptOutOfSession: no server keys, body not built";
        return false;
    }
    QByteArray key = generateCipherKey();
    if (key.isEmpty())
        return false;
    bodyBase64 = cipherKeyEncrypt(json, key).toBase64();
    wrappedKeys = wrapKeyForServers(key, pems);
    const bool ok = !wrappedKeys.isEmpty() && !bodyBase64.isEmpty();
    if (ok)
        keyBase64 = key.toBase64();
    SecretBytes::wipe(key);
    return ok;
}

QByteArray KorvoServerAPI::rsaEncryptWithPublicKey(const QByteArray &data, const QString &pem)
{
    if (data.isEmpty() || pem.isEmpty())
        return {};
    const QByteArray pemBytes = pem.toLatin1();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pemBytes.constData(), int(pemBytes.size())));
    if (!bio)
        return {};
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!pkey || EVP_PKEY_base_id(pkey.get()) != EVP_PKEY_RSA)
        return {};
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    size_t outLen = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, size_t(data.size())) <= 0)
        return {};
    QByteArray out(int(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
                         size_t(data.size())) <= 0)
        return {};
    out.truncate(int(outLen));
    return out.toBase64();
}

QString KorvoServerAPI::wrapKeyForServers(const QByteArray &key, const QStringList &pems)
{
    if (key.isEmpty())
        return {};
    // Members sorted by name as text, as a JSON object writes them.
    std::map<QString, QString> members;
    for (int i = 0; i < pems.size(); ++i) {
        const QByteArray wrap = rsaEncryptWithPublicKey(key, pems.at(i));
        if (wrap.isEmpty())
            return {};
        members[QStringLiteral("secure%1key").arg(i + 1)] = QString::fromLatin1(wrap);
    }
    QJsonObject object;
    for (const auto &[name, value] : members)
        object.insert(name, value);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace KorvoCore
