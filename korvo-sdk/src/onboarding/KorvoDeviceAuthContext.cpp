#include "onboarding/KorvoDeviceAuthContext.h"

#include "crypto/Base32.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoAccountSessionView.h"
#include "session/KorvoSession.h"

#include "crypto_ctx.h"
#include "kdf.h"

#include <QCoreApplication>

namespace KorvoCore {

// Eleven ASCII bytes; changing them breaks codes between versions.
const QByteArray KorvoDeviceAuthContext::fingerprintLabel = QByteArrayLiteral("device-code");

namespace {

// The key derivation's output before the exchange cuts it to the cipher key.
constexpr uint8_t kdfOutputLength = 64;

CryptoOwned::KdfMeta hkdfSha512(const QByteArray &info, uint8_t outputLength)
{
    const kdf_algo *row = kdf_algo_find(KDF_HKDF_SHA512);
    crypto_buffer *infoBuffer = byteArrayToBuffer(info);
    if (row == nullptr || infoBuffer == nullptr) {
        crypto_buffer_destroy(&infoBuffer);
        return nullptr;
    }
    kdf_algo algo = *row;
    algo.output_len = outputLength;
    CryptoOwned::KdfMeta meta(kdf_meta_create(algo, nullptr, infoBuffer));
    if (!meta)
        crypto_buffer_destroy(&infoBuffer);
    return meta;
}

QByteArray serializedResult(cipher_result *result)
{
    CryptoOwned::CipherResult owned(result);
    return owned ? bufferToByteArray(cipher_result_serialize(owned.get()), true) : QByteArray();
}

} // namespace

KorvoDeviceAuthContext::KorvoDeviceAuthContext(int kind, KorvoSession *session, const QString &userName,
                                               const QByteArray &peerKeyBytes)
    : kind(kind)
    , userHash(userName.isEmpty() ? QString() : computeIdHash(userName))
    , session(session)
{
    if (kind == Primary || kind == Alternative)
        init(peerKeyBytes);
}

KorvoDeviceAuthContext::~KorvoDeviceAuthContext()
{
    destroy();
}

void KorvoDeviceAuthContext::dropPeer()
{
    if (m_ownsPeerKey)
        ec_key_destroy(&m_peerKey);
    m_peerKey = nullptr;
    m_ownsPeerKey = false;
}

void KorvoDeviceAuthContext::freeCrypto()
{
    dropPeer();
    m_exchange.reset();
    m_kdfMeta.reset();
    m_rootKeys.reset();
}

void KorvoDeviceAuthContext::destroy()
{
    freeCrypto();
    CryptoOwned::wipe(cipherData);
    CryptoOwned::wipe(publicKeyBytes);
    CryptoOwned::wipe(encryptedData);
    CryptoOwned::wipe(encryptedDataPublicKey);
}

int KorvoDeviceAuthContext::fail(int value)
{
    status = value;
    return value;
}

bool KorvoDeviceAuthContext::buildKdfMeta()
{
    m_kdfMeta = hkdfSha512(userHash.toUtf8(), kdfOutputLength);
    return m_kdfMeta != nullptr;
}

bool KorvoDeviceAuthContext::buildExchange(CryptoOwned::EcKey ownKey)
{
    if (!ownKey)
        return false;
    m_exchange.reset(key_exchange_ctx_create(&m_engine, ownKey.get(), m_engine.default_cipher));
    if (!m_exchange)
        return false;
    ownKey.release(); // the exchange owns it now
    return true;
}

bool KorvoDeviceAuthContext::importPeer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return false;
    const crypto_buffer view = CryptoOwned::view(bytes);
    ec_key *imported = m_engine.ec_import(&view, false);
    if (imported == nullptr)
        return false;
    dropPeer();
    m_peerKey = imported;
    m_ownsPeerKey = true;
    return true;
}

int KorvoDeviceAuthContext::init(const QByteArray &peerKeyBytes)
{
    freeCrypto();
    status = OperationSuccessful;
    m_engine = cryptoEngine();
    int outcome = OperationSuccessful;
    if (kind == Alternative && peerKeyBytes.isEmpty()) {
        // The new device's code road: its own pair is also its peer until
        // the existing device's key arrives.
        CryptoOwned::EcKey own(m_engine.ec_generate(m_engine.default_curve));
        if (!own)
            outcome = InvalidSharedSecretPubkey;
        else if (userHash.isEmpty())
            outcome = InvalidUserName;
        else if (!buildKdfMeta())
            outcome = NoKdfMeta;
        else if (!buildExchange(std::move(own)))
            outcome = InvalidCipherContext;
        else
            m_peerKey = m_exchange->local_key;
    } else {
        if (kind == Alternative && !importPeer(peerKeyBytes))
            outcome = InvalidNewDevicePubkey;
        else if (kind != Alternative && !peerKeyBytes.isEmpty() && !importPeer(peerKeyBytes))
            outcome = InvalidQrPubkey;
        else if (userHash.isEmpty())
            outcome = InvalidUserName;
        else if (!buildKdfMeta())
            outcome = NoKdfMeta;
        else if (!buildExchange(CryptoOwned::EcKey(m_engine.ec_generate(m_engine.default_curve))))
            outcome = InvalidCipherContext;
    }
    if (outcome != OperationSuccessful)
        freeCrypto();
    return fail(outcome);
}

QByteArray KorvoDeviceAuthContext::publicKey() const
{
    if (!m_exchange || m_exchange->local_key == nullptr)
        return {};
    return bufferToByteArray(m_exchange->local_key->pub_data);
}

QByteArray KorvoDeviceAuthContext::publicKeyText() const
{
    return base32Encode(publicKey());
}

QByteArray KorvoDeviceAuthContext::serializedRootKeys() const
{
    if (session == nullptr)
        return {};
    auto *view = dynamic_cast<KorvoAccountSessionView *>(session->account());
    KorvoAccount *account = view ? view->record() : nullptr;
    return account ? account->rootKeys : QByteArray();
}

const root_keys *KorvoDeviceAuthContext::cachedRootKeys()
{
    if (!m_rootKeys) {
        QByteArray bytes = serializedRootKeys();
        if (!bytes.isEmpty()) {
            const crypto_buffer view = CryptoOwned::view(bytes);
            m_rootKeys.reset(root_keys_from_buffer(&m_engine, &view));
        }
        CryptoOwned::wipe(bytes);
    }
    return m_rootKeys.get();
}

QByteArray KorvoDeviceAuthContext::seal(const QByteArray &plain, const ec_key *peer)
{
    if (!m_exchange || !m_kdfMeta || peer == nullptr)
        return {};
    CryptoOwned::Buffer data(byteArrayToBuffer(plain));
    if (!data)
        return {};
    return serializedResult(key_exchange_encrypt(m_exchange.get(), data.get(), peer, m_kdfMeta.get()));
}

bool KorvoDeviceAuthContext::encryptRootKeys()
{
    CryptoOwned::wipe(cipherData);
    CryptoOwned::wipe(publicKeyBytes);
    if (!usable())
        return false;
    status = OperationSuccessful;
    if (m_peerKey == nullptr)
        return fail(NoPublicKey) == OperationSuccessful;
    const root_keys *keys = cachedRootKeys();
    if (keys == nullptr)
        return fail(NoRootKeys) == OperationSuccessful;
    QByteArray plain = bufferToByteArray(root_keys_serialize(keys), true);
    QByteArray sealed = plain.isEmpty() ? QByteArray() : seal(plain, m_peerKey);
    CryptoOwned::wipe(plain);
    if (sealed.isEmpty())
        return fail(InvalidCipherData) == OperationSuccessful;
    const QByteArray own = publicKey();
    if (own.isEmpty())
        return fail(InvalidCipherKey) == OperationSuccessful;
    cipherData = sealed;
    publicKeyBytes = own;
    return true;
}

bool KorvoDeviceAuthContext::encryptData(const QByteArray &bytes)
{
    CryptoOwned::wipe(encryptedData);
    CryptoOwned::wipe(encryptedDataPublicKey);
    if (!usable())
        return false;
    status = OperationSuccessful;
    if (m_peerKey == nullptr)
        return fail(NoPublicKey) == OperationSuccessful;
    if (!m_kdfMeta)
        return fail(NoKdfMeta) == OperationSuccessful;
    const QByteArray sealed = seal(bytes, m_peerKey);
    if (sealed.isEmpty())
        return fail(InvalidCipherData) == OperationSuccessful;
    const QByteArray own = publicKey();
    if (own.isEmpty())
        return fail(InvalidCipherKey) == OperationSuccessful;
    encryptedData = sealed;
    encryptedDataPublicKey = own;
    return true;
}

root_keys *KorvoDeviceAuthContext::decryptRootKeys(const QByteArray &ciphertext, const QByteArray &pubkey)
{
    if (!usable())
        return nullptr;
    status = OperationSuccessful;
    const crypto_buffer sealedView = CryptoOwned::view(ciphertext);
    CryptoOwned::CipherResult result(ciphertext.isEmpty() ? nullptr : cipher_result_from_buffer(&sealedView));
    if (!result) {
        fail(InvalidCipherData);
        return nullptr;
    }
    if (!importPeer(pubkey)) {
        fail(InvalidCipherKey);
        return nullptr;
    }
    CryptoOwned::Buffer plain;
    if (m_exchange && m_kdfMeta)
        plain.reset(key_exchange_decrypt(m_exchange.get(), result.get(), m_peerKey, m_kdfMeta.get()));
    if (!plain) {
        fail(DecodeFailed);
        return nullptr;
    }
    root_keys *keys = root_keys_from_buffer(&m_engine, plain.get());
    if (keys == nullptr)
        fail(InvalidRootKeys);
    return keys;
}

bool KorvoDeviceAuthContext::setPeerKey(const QByteArray &pubkeyBytes)
{
    if (!usable())
        return false;
    status = OperationSuccessful;
    if (!importPeer(pubkeyBytes))
        return fail(InvalidCipherKey) == OperationSuccessful;
    return true;
}

QByteArray KorvoDeviceAuthContext::decryptData(const QByteArray &bytes)
{
    if (!usable())
        return {};
    status = OperationSuccessful;
    if (m_peerKey == nullptr) {
        fail(NoPublicKey);
        return {};
    }
    if (!m_kdfMeta) {
        fail(NoKdfMeta);
        return {};
    }
    const crypto_buffer sealedView = CryptoOwned::view(bytes);
    CryptoOwned::CipherResult result(bytes.isEmpty() ? nullptr : cipher_result_from_buffer(&sealedView));
    if (!result) {
        fail(InvalidCipherData);
        return {};
    }
    crypto_buffer *plain =
        m_exchange ? key_exchange_decrypt(m_exchange.get(), result.get(), m_peerKey, m_kdfMeta.get()) : nullptr;
    if (plain == nullptr) {
        fail(DecodeFailed);
        return {};
    }
    return bufferToByteArray(plain, true);
}

int KorvoDeviceAuthContext::fingerprint(const QByteArray &peerKeyBytes, QString *text) const
{
    if (kind != Alternative)
        return OperationSuccessful;
    if (!m_exchange || peerKeyBytes.isEmpty())
        return InvalidSharedSecret;
    const crypto_buffer view = CryptoOwned::view(peerKeyBytes);
    CryptoOwned::EcKey peer(m_engine.ec_import(&view, false));
    CryptoOwned::Buffer secret(peer ? m_engine.ecdh_shared_secret(m_exchange->local_key, peer.get()) : nullptr);
    if (!secret)
        return InvalidSharedSecret;
    const CryptoOwned::KdfMeta meta = hkdfSha512(fingerprintLabel, fingerprintBytes);
    if (!meta)
        return NoKdfMeta;
    CryptoOwned::KdfResult derived(m_engine.kdf_with_params(meta.get(), secret.get()));
    if (!derived || derived->hash == nullptr || derived->hash->length != uint64_t(fingerprintBytes))
        return InvalidKdfResult;
    if (text)
        *text = QString::fromLatin1(base32Encode(bufferToByteArray(derived->hash)));
    return OperationSuccessful;
}

QByteArray KorvoDeviceAuthContext::encrypt(const QByteArray &plain, const QByteArray &peerPublicKey)
{
    if (!peerPublicKey.isEmpty() && !setPeerKey(peerPublicKey))
        return {};
    return encryptData(plain) ? encryptedData : QByteArray();
}

bool KorvoDeviceAuthContext::decrypt(const QByteArray &cipherResult, const QByteArray &peerPublicKey,
                                     QByteArray *plain)
{
    if (!peerPublicKey.isEmpty() && !setPeerKey(peerPublicKey))
        return false;
    const QByteArray opened = decryptData(cipherResult);
    if (opened.isEmpty())
        return false;
    if (plain)
        *plain = opened;
    return true;
}

QString KorvoDeviceAuthContext::statusText(int value)
{
    const char *text = "Unknown";
    switch (value) {
    case OperationSuccessful: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Operation successful."); break;
    case InterfaceInitialized: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Interface initialized."); break;
    case NoRootKeys: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "No root keys found for device."); break;
    case NoKdfMeta: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "No KDF meta data."); break;
    case NoPublicKey: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "No public key data."); break;
    case InvalidRootKeys:
        text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid roots keys decoded from remote dvice.");
        break;
    case InvalidQrPubkey:
        text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid QR Code pubkey, invalid bytes.");
        break;
    case InvalidNewDevicePubkey:
        text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid New Device pubkey, invalid bytes.");
        break;
    case InvalidSharedSecretPubkey:
        text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid Shared Secret pubkey, invalid bytes.");
        break;
    case InvalidSharedSecret: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid Shared Secret"); break;
    case InvalidUserName: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid username."); break;
    case InvalidCipherData: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid cipher data."); break;
    case InvalidCipherKey: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid cipher key."); break;
    case InvalidCipherContext: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid cipher context."); break;
    case InvalidKdfResult: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Invalid KDF Result."); break;
    case DecodeFailed: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Decode failed."); break;
    default: text = QT_TRANSLATE_NOOP("KorvoDeviceAuthContext", "Unknown"); break;
    }
    return QCoreApplication::translate("KorvoDeviceAuthContext", text);
}

} // namespace KorvoCore
