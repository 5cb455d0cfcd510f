#pragma once

// A signed-in session made directly in the process-wide session state: a
// known session key and refresh key, identity texts and a device.

#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

struct TransportTestSession
{
    TransportTestSession(const QString &userName = QStringLiteral("alice"),
                         const QString &appId = QStringLiteral("app-1"))
        : session(std::make_unique<KorvoCore::KorvoSession>(1))
    {
        using KorvoCore::KorvoSessionState;
        sessionKey = generateCipherKey();
        refreshKey = generateCipherKey();
        KorvoSessionState::setActiveSessionKey(sessionKey);
        KorvoSessionState::setActiveRefreshKey(refreshKey);
        // The server names the account by its id hash; here the given name
        // stands for it.
        KorvoSessionState::setActiveIdentity(userName, appId, userName);
        auto context = std::make_shared<CryptoInterfaceContext>(nullptr);
        context->devInfo = std::make_unique<CryptoInterfaceDevInfo>(QStringLiteral("device-1"),
                                                                    QByteArray(64, 's'));
        deviceId = context->devInfo->srvCommId;
        KorvoSessionState::setActiveCryptoContext(context);
    }
    ~TransportTestSession() { KorvoCore::KorvoSessionState::clearActiveKeys(); }

    std::unique_ptr<KorvoCore::KorvoSession> session;
    QByteArray sessionKey;
    QByteArray refreshKey;
    QByteArray deviceId;
};

// An RSA key pair made with OpenSSL itself, to unwrap what the client wraps.
struct TestRsaKey
{
    explicit TestRsaKey(int bits = 1024) : key(EVP_RSA_gen(bits)) {}
    ~TestRsaKey() { EVP_PKEY_free(key); }
    TestRsaKey(const TestRsaKey &) = delete;
    TestRsaKey &operator=(const TestRsaKey &) = delete;

    QString publicPem() const
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char *data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        const QString pem = QString::fromLatin1(data, int(len));
        BIO_free(bio);
        return pem;
    }

    // PKCS #1 v1.5 decryption of Base64 cipher text; empty on failure.
    QByteArray unwrap(const QByteArray &base64) const
    {
        const QByteArray in = QByteArray::fromBase64(base64);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
        QByteArray out(512, '\0');
        size_t outLen = size_t(out.size());
        const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0
                        && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0
                        && EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char *>(out.data()), &outLen,
                                            reinterpret_cast<const unsigned char *>(in.constData()),
                                            size_t(in.size())) > 0;
        EVP_PKEY_CTX_free(ctx);
        return ok ? out.left(int(outLen)) : QByteArray();
    }

    EVP_PKEY *key = nullptr;
};
