#include "onboarding/KorvoSaltedPasswordHash.h"

#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoOwned.h"

namespace KorvoCore {

QString hashPasswordWithSalt(const QString &password, const QString &salt)
{
    if (password.isEmpty() || salt.isEmpty())
        return QString();
    const QByteArray head = salt.toUtf8();
    const crypto_buffer headView = CryptoOwned::view(head);
    // Only ids 1 to 5 carry a salt of their own; HKDF ids are no password hash.
    if (kdf_meta_head_len(&headView) == 0)
        return QString();
    CryptoOwned::KdfMeta meta(kdf_meta_from_buffer(&headView));
    if (!meta || !meta->salt)
        return QString();

    QByteArray secret = password.toUtf8();
    const crypto_buffer secretView = CryptoOwned::view(secret);
    const crypto_engine engine = cryptoEngine();
    CryptoOwned::KdfResult derived(engine.kdf_with_params(meta.get(), &secretView));
    CryptoOwned::wipe(secret);
    if (!derived || !derived->hash || !derived->hash->bytes || derived->hash->length == 0)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(derived->hash->bytes), qsizetype(derived->hash->length));
}

} // namespace KorvoCore
