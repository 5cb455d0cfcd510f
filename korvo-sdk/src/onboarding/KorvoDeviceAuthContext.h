#pragma once

#include "crypto/CryptoOwned.h"
#include "formats/DeviceLinkCipher.h"

#include "crypto_engine.h"
#include "key_exchange.h"

#include <QByteArray>
#include <QString>

namespace KorvoCore {

class KorvoSession;

// One side's short-lived keys for linking a new device to an account that is
// signed in elsewhere. The two devices agree a key by P-521 ECDH, derive an
// AES-256-GCM key from it (HKDF-SHA-512, no salt, the user hash as info) and
// move the account's root keys and a backup through the server, which cannot
// read them. The alternative kind also computes the verification code both
// screens show.
//
// Every outcome is a status value, never an exception. Once an operation has
// failed (status 2 or higher) the object refuses all work but init(),
// destroy(), fingerprint() and publicKeyText() until init() runs again.
//
// A plain object used by one thread at a time. It is also the cipher the
// device backup request encrypts with (DeviceLinkCipher).
class KorvoDeviceAuthContext : public DeviceLinkCipher
{
public:
    enum Kind { Primary = 0, Alternative = 1 };

    enum Status {
        OperationSuccessful = 0,
        InterfaceInitialized = 1,
        NoRootKeys = 2,
        NoKdfMeta = 3,
        NoPublicKey = 4,
        InvalidRootKeys = 5,
        InvalidQrPubkey = 6,
        InvalidNewDevicePubkey = 7,
        InvalidSharedSecretPubkey = 8,
        InvalidSharedSecret = 9,
        InvalidUserName = 10,
        InvalidCipherData = 11,
        InvalidCipherKey = 12,
        InvalidCipherContext = 13,
        InvalidKdfResult = 14,
        DecodeFailed = 15,
    };

    // The verification code is the base-32 text of this many derived bytes.
    static constexpr int fingerprintBytes = 32;
    // Mixed into the code's key derivation; the same on both devices.
    static const QByteArray fingerprintLabel;

    // Builds the keys at once (init). peerKeyBytes: the other side's
    // serialised public key, or empty.
    KorvoDeviceAuthContext(int kind, KorvoSession *session, const QString &userName,
                           const QByteArray &peerKeyBytes);
    ~KorvoDeviceAuthContext() override;

    KorvoDeviceAuthContext(const KorvoDeviceAuthContext &) = delete;
    KorvoDeviceAuthContext &operator=(const KorvoDeviceAuthContext &) = delete;

    // (Re)builds the keys; the status it ends with. A failure frees the
    // crypto objects again.
    int init(const QByteArray &peerKeyBytes);
    // Base-32 text of this side's own public key; empty without keys.
    QByteArray publicKeyText() const;
    // The session account's root keys for the peer: cipherData and
    // publicKeyBytes. False (status set) on failure.
    bool encryptRootKeys();
    // bytes for the peer: encryptedData and encryptedDataPublicKey.
    bool encryptData(const QByteArray &bytes);
    // The root keys the peer with |pubkey| sealed for this side (the caller
    // owns them); null on failure, nothing partial kept.
    root_keys *decryptRootKeys(const QByteArray &ciphertext, const QByteArray &pubkey);
    bool setPeerKey(const QByteArray &pubkeyBytes);
    // The plaintext of a cipher result the current peer sealed for this side;
    // empty on failure.
    QByteArray decryptData(const QByteArray &bytes);
    // The 52-character verification code for the peer's alternative key,
    // written to |text|; a status value. Leaves `status` as it was. A primary
    // object answers 0 and writes nothing.
    int fingerprint(const QByteArray &peerKeyBytes, QString *text) const;
    // Frees the crypto objects and clears the outputs.
    void destroy();

    static QString statusText(int value);

    // DeviceLinkCipher: the same operations in the form the backup request
    // and the link messages use. An empty peer key means the current one.
    QByteArray publicKey() const override;
    QByteArray encrypt(const QByteArray &plain, const QByteArray &peerPublicKey) override;
    bool decrypt(const QByteArray &cipherResult, const QByteArray &peerPublicKey,
                 QByteArray *plain) override;

    bool hasPeerKey() const { return m_peerKey != nullptr; }

    int status = InterfaceInitialized;
    int kind = Primary;
    QString userHash;
    KorvoSession *session = nullptr;

    // Outputs of encryptRootKeys: the serialised cipher result and this
    // side's raw public key.
    QByteArray cipherData;
    QByteArray publicKeyBytes;
    // Outputs of encryptData.
    QByteArray encryptedData;
    QByteArray encryptedDataPublicKey;

protected:
    // The serialised root keys of the session's account; empty when there
    // are none.
    virtual QByteArray serializedRootKeys() const;

private:
    struct ExchangeDeleter {
        void operator()(key_exchange_ctx *p) const { key_exchange_ctx_destroy(&p); }
    };
    using Exchange = std::unique_ptr<key_exchange_ctx, ExchangeDeleter>;

    bool usable() const { return status == OperationSuccessful || status == InterfaceInitialized; }
    void freeCrypto();
    int fail(int value);
    bool buildKdfMeta();
    bool buildExchange(CryptoOwned::EcKey ownKey);
    bool importPeer(const QByteArray &bytes);
    void dropPeer();
    const root_keys *cachedRootKeys();
    QByteArray seal(const QByteArray &plain, const ec_key *peer);

    crypto_engine m_engine{};
    CryptoOwned::KdfMeta m_kdfMeta;
    ec_key *m_peerKey = nullptr;
    bool m_ownsPeerKey = false;
    Exchange m_exchange;
    CryptoOwned::RootKeys m_rootKeys;
};

} // namespace KorvoCore
