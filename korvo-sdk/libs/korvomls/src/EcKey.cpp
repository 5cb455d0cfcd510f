#include "EcKey.h"

#include "crypto_buffer.h"
#include "ec_key.h"

namespace KorvoMlsSdk::detail {

namespace {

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
    QByteArray bytes() const
    {
        return buf ? QByteArray(reinterpret_cast<const char *>(buf->bytes), qsizetype(buf->length))
                   : QByteArray();
    }
};

} // namespace

EcKey::EcKey(ec_key *key) : m_key(key) {}

EcKey::~EcKey()
{
    ec_key_destroy(&m_key);
}

std::unique_ptr<EcKey> EcKey::generate()
{
    ec_key *key = openssl_ec_generate(ec_curve_p521());
    return key ? std::unique_ptr<EcKey>(new EcKey(key)) : nullptr;
}

std::unique_ptr<EcKey> EcKey::fromPrivate(const QByteArray &der)
{
    Buffer in(der);
    ec_key *key = in.buf ? openssl_ec_import(in.buf, true) : nullptr;
    return key ? std::unique_ptr<EcKey>(new EcKey(key)) : nullptr;
}

std::unique_ptr<EcKey> EcKey::fromPublic(const QByteArray &publicBytes)
{
    Buffer in(publicBytes);
    ec_key *key = in.buf ? openssl_ec_import(in.buf, false) : nullptr;
    return key ? std::unique_ptr<EcKey>(new EcKey(key)) : nullptr;
}

QByteArray EcKey::publicBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_key->pub_data->bytes),
                      qsizetype(m_key->pub_data->length));
}

QByteArray EcKey::privateBytes() const
{
    if (!m_key->pri_data)
        return {};
    return QByteArray(reinterpret_cast<const char *>(m_key->pri_data->bytes),
                      qsizetype(m_key->pri_data->length));
}

QByteArray EcKey::sign(const QByteArray &data) const
{
    Buffer in(data);
    if (!in.buf)
        return {};
    ecdsa_result *sig = openssl_ecdsa_sign(m_key, in.buf, digest_sha512());
    Buffer field(sig ? ecdsa_result_serialize(sig) : nullptr);
    ecdsa_result_destroy(&sig);
    return field.bytes();
}

bool EcKey::verify(const QByteArray &data, const QByteArray &signature) const
{
    Buffer in(data);
    Buffer field(signature);
    if (!in.buf || !field.buf)
        return false;
    ecdsa_result *sig = ecdsa_result_from_buffer(field.buf);
    const bool ok = sig && openssl_ecdsa_verify(sig, m_key, in.buf);
    ecdsa_result_destroy(&sig);
    return ok;
}

QByteArray EcKey::sharedSecret(const EcKey &peer) const
{
    Buffer shared(openssl_ecdh_shared_secret(m_key, peer.m_key));
    return shared.bytes();
}

} // namespace KorvoMlsSdk::detail
