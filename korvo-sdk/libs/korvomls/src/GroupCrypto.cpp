#include "GroupCrypto.h"

#include "cipher.h"
#include "crypto_buffer.h"
#include "crypto_engine.h"

namespace KorvoMlsSdk::detail {

namespace {

// Owns one crypto_buffer for the length of a call.
struct Buffer
{
    crypto_buffer *buf = nullptr;
    explicit Buffer(const QByteArray &bytes)
        : buf(bytes.isEmpty() ? nullptr
                              : crypto_buffer_create_with_bytes(
                                    reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    size_t(bytes.size())))
    {
    }
    explicit Buffer(crypto_buffer *owned) : buf(owned) {}
    ~Buffer() { crypto_buffer_destroy_zero(&buf); }
    crypto_buffer *release()
    {
        crypto_buffer *b = buf;
        buf = nullptr;
        return b;
    }
    QByteArray bytes() const
    {
        return buf ? QByteArray(reinterpret_cast<const char *>(buf->bytes), qsizetype(buf->length))
                   : QByteArray();
    }
};

cipher_key *gcmKey(const QByteArray &key)
{
    if (key.size() != GroupCrypto::kKeyLength)
        return nullptr;
    Buffer bytes(key);
    cipher_key *made = cipher_key_create(*cipher_find(CIPHER_AES256_GCM), bytes.buf);
    if (made)
        bytes.release();
    return made;
}

} // namespace

QByteArray GroupCrypto::random(int length)
{
    Buffer out(openssl_random_bytes(size_t(length)));
    return out.bytes();
}

QByteArray GroupCrypto::sha256(const QByteArray &data)
{
    // The crypto library takes no empty buffer: the digest of nothing is known.
    if (data.isEmpty())
        return QByteArray::fromHex(
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Buffer in(data);
    Buffer out(openssl_hash_data(in.buf, nullptr, digest_sha256()));
    return out.bytes();
}

QByteArray GroupCrypto::hmac(const QByteArray &key, const QByteArray &data)
{
    Buffer k(key);
    Buffer d(data);
    Buffer out(openssl_hmac_compute(d.buf, k.buf, digest_sha256()));
    return out.bytes();
}

bool GroupCrypto::hmacEquals(const QByteArray &key, const QByteArray &data, const QByteArray &tag)
{
    Buffer k(key);
    Buffer d(data);
    Buffer t(tag);
    return k.buf && d.buf && t.buf && openssl_hmac_check(d.buf, k.buf, digest_sha256(), t.buf);
}

QByteArray GroupCrypto::hkdf(const QByteArray &secret, const QByteArray &salt,
                             const QByteArray &info, int length)
{
    Buffer s(secret);
    Buffer sa(salt);
    Buffer i(info);
    Buffer out(hkdf_extract_expand(s.buf, sa.buf, i.buf, digest_sha256(), size_t(length)));
    return out.bytes();
}

QByteArray GroupCrypto::seal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                             const QByteArray &plain)
{
    cipher_key *k = gcmKey(key);
    Buffer iv(nonce);
    Buffer a(aad);
    Buffer p(plain);
    cipher_result *result = (k && iv.buf && p.buf) ? openssl_encrypt_data(p.buf, a.buf, k, iv.buf)
                                                   : nullptr;
    QByteArray out;
    if (result && result->cipher_text && result->auth_tag) {
        out = QByteArray(reinterpret_cast<const char *>(result->cipher_text->bytes),
                         qsizetype(result->cipher_text->length));
        out += QByteArray(reinterpret_cast<const char *>(result->auth_tag->bytes),
                          qsizetype(result->auth_tag->length));
    }
    cipher_result_destroy(&result);
    cipher_key_destroy(&k);
    return out;
}

std::optional<QByteArray> GroupCrypto::open(const QByteArray &key, const QByteArray &nonce,
                                            const QByteArray &aad, const QByteArray &sealed)
{
    if (sealed.size() <= kTagLength || nonce.size() != kNonceLength)
        return std::nullopt;
    cipher_key *k = gcmKey(key);
    if (!k)
        return std::nullopt;
    Buffer iv(nonce);
    Buffer text(sealed.left(sealed.size() - kTagLength));
    Buffer tag(sealed.right(kTagLength));
    cipher_result *result = cipher_result_create(*cipher_find(CIPHER_AES256_GCM), iv.buf, text.buf,
                                                 tag.buf);
    if (result) {
        iv.release();
        text.release();
        tag.release();
    }
    Buffer a(aad);
    Buffer plain(result ? openssl_decrypt_data(result, a.buf, k, true) : nullptr);
    cipher_result_destroy(&result);
    cipher_key_destroy(&k);
    if (!plain.buf)
        return std::nullopt;
    return plain.bytes();
}

QByteArray GroupCrypto::sealWithNonce(const QByteArray &key, const QByteArray &aad,
                                      const QByteArray &plain)
{
    const QByteArray nonce = random(kNonceLength);
    const QByteArray sealed = seal(key, nonce, aad, plain);
    return sealed.isEmpty() ? QByteArray() : nonce + sealed;
}

std::optional<QByteArray> GroupCrypto::openWithNonce(const QByteArray &key, const QByteArray &aad,
                                                     const QByteArray &sealed)
{
    if (sealed.size() <= kNonceLength)
        return std::nullopt;
    return open(key, sealed.left(kNonceLength), aad, sealed.mid(kNonceLength));
}

} // namespace KorvoMlsSdk::detail
