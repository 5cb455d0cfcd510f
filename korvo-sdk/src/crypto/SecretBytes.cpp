#include "crypto/SecretBytes.h"

#include <openssl/crypto.h>

void SecretBytes::wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}
