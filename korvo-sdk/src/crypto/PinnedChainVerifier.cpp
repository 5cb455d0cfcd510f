#include "crypto/PinnedChainVerifier.h"

#include <QByteArray>
#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct StoreFree { void operator()(X509_STORE *s) const { X509_STORE_free(s); } };
struct CtxFree { void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); } };
struct StackFree { void operator()(STACK_OF(X509) *s) const { sk_X509_pop_free(s, X509_free); } };
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate &cert)
{
    if (cert.isNull())
        return nullptr;
    const QByteArray der = cert.toDer();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

QByteArray publicKeyDer(X509 *x)
{
    if (!x)
        return QByteArray();
    EVP_PKEY *key = X509_get0_pubkey(x);
    if (!key)
        return QByteArray();
    unsigned char *out = nullptr;
    const int len = i2d_PUBKEY(key, &out);
    if (len <= 0)
        return QByteArray();
    QByteArray der(reinterpret_cast<const char *>(out), len);
    OPENSSL_free(out);
    return der;
}

} // namespace

bool PinnedChainVerifier::samePublicKey(const QSslCertificate &a, const QSslCertificate &b)
{
    const QByteArray ka = publicKeyDer(toX509(a).get());
    return !ka.isEmpty() && ka == publicKeyDer(toX509(b).get());
}

bool PinnedChainVerifier::verify(const QList<QSslCertificate> &peerChain,
                                 const QList<QSslCertificate> &pinned, const QString &hostName,
                                 QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (peerChain.isEmpty())
        return fail(QStringLiteral("empty peer chain"));
    X509Ptr leaf = toX509(peerChain.first());
    if (!leaf)
        return fail(QStringLiteral("unreadable peer certificate"));

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    QList<QByteArray> pinnedKeys;
    for (const QSslCertificate &pin : pinned) {
        X509Ptr x = toX509(pin);
        if (!x)
            continue;
        pinnedKeys << publicKeyDer(x.get());
        X509_STORE_add_cert(store.get(), x.get()); // takes its own reference
    }
    if (pinnedKeys.isEmpty())
        return fail(QStringLiteral("no usable pinned certificate"));

    // A pin is a key, not a certificate: a presented certificate that carries
    // a pinned key may end the path too (a re-issued certificate). It is
    // only reached through the signatures below it, so one merely appended
    // behind a foreign leaf still proves nothing.
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    for (int i = 0; i < peerChain.size(); ++i) {
        X509Ptr x = toX509(peerChain.at(i));
        if (!x)
            continue;
        if (pinnedKeys.contains(publicKeyDer(x.get())))
            X509_STORE_add_cert(store.get(), x.get());
        if (i > 0)
            sk_X509_push(untrusted.get(), x.release());
    }

    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return fail(QStringLiteral("verifier set-up failed"));
    X509_STORE_CTX_set_app_data(ctx.get(), &pinnedKeys);
    X509_STORE_CTX_set_verify_cb(ctx.get(), &PinnedChainVerifier::ignorePinnedDates);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    if (!hostName.isEmpty()) {
        const QByteArray host = hostName.toUtf8();
        const bool isIp = !QHostAddress(hostName).isNull();
        const int ok = isIp ? X509_VERIFY_PARAM_set1_ip_asc(param, host.constData())
                            : X509_VERIFY_PARAM_set1_host(param, host.constData(), host.size());
        if (ok != 1)
            return fail(QStringLiteral("bad host name"));
    }

    if (X509_verify_cert(ctx.get()) != 1) {
        return fail(QString::fromLatin1(
            X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()))));
    }
    std::unique_ptr<STACK_OF(X509), StackFree> built(X509_STORE_CTX_get1_chain(ctx.get()));
    for (int i = 0; built && i < sk_X509_num(built.get()); ++i) {
        if (pinnedKeys.contains(publicKeyDer(sk_X509_value(built.get(), i))))
            return true;
    }
    return fail(QStringLiteral("verified chain carries no pinned key"));
}

int PinnedChainVerifier::ignorePinnedDates(int ok, X509_STORE_CTX *ctx)
{
    if (ok)
        return ok;
    const int err = X509_STORE_CTX_get_error(ctx);
    if (err != X509_V_ERR_CERT_HAS_EXPIRED && err != X509_V_ERR_CERT_NOT_YET_VALID)
        return ok;
    // The dates of a pinned key's certificate do not count; those of the
    // certificates it vouches for do.
    const auto *pinnedKeys = static_cast<const QList<QByteArray> *>(X509_STORE_CTX_get_app_data(ctx));
    X509 *current = X509_STORE_CTX_get_current_cert(ctx);
    return pinnedKeys && pinnedKeys->contains(publicKeyDer(current)) ? 1 : ok;
}
