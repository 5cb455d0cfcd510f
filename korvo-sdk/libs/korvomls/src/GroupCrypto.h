#pragma once

#include <QByteArray>

#include <optional>

namespace KorvoMlsSdk::detail {

// The symmetric work of the group scheme over the crypto library:
// SHA-256, HMAC, HKDF and AES-256-GCM with a caller-chosen nonce.
class GroupCrypto
{
public:
    static QByteArray random(int length);
    static QByteArray sha256(const QByteArray &data);
    static QByteArray hmac(const QByteArray &key, const QByteArray &data);
    static bool hmacEquals(const QByteArray &key, const QByteArray &data, const QByteArray &tag);
    // HKDF-SHA-256 (extract and expand).
    static QByteArray hkdf(const QByteArray &secret, const QByteArray &salt, const QByteArray &info,
                           int length);
    // 32-byte key, 12-byte nonce; the result is cipher text followed by the 16-byte tag.
    static QByteArray seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                           const QByteArray &plain);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &nonce,
                                          const QByteArray &aad, const QByteArray &sealed);
    // A random nonce travels in front of the sealed bytes.
    static QByteArray sealWithNonce(const QByteArray &key, const QByteArray &aad,
                                    const QByteArray &plain);
    static std::optional<QByteArray> openWithNonce(const QByteArray &key, const QByteArray &aad,
                                                   const QByteArray &sealed);
    static constexpr int kKeyLength = 32;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;
};

} // namespace KorvoMlsSdk::detail
