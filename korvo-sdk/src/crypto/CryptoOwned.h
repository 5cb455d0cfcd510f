#pragma once

#include <QByteArray>

#include <memory>

#include "cipher.h"
#include "crypto_alloc.h"
#include "crypto_ctx.h"
#include "crypto_buffer.h"
#include "ec_key.h"
#include "identity.h"
#include "kdf.h"
#include "node.h"

// Sole owners for the crypto library's structures: each deleter is the
// library's own destroy function, the zeroing one for anything secret.
namespace CryptoOwned {

struct BufferDeleter {
    void operator()(crypto_buffer *p) const { crypto_buffer_destroy_zero(&p); }
};
struct CipherKeyDeleter {
    void operator()(cipher_key *p) const { cipher_key_destroy(&p); }
};
struct CipherResultDeleter {
    void operator()(cipher_result *p) const { cipher_result_destroy(&p); }
};
struct EcKeyDeleter {
    void operator()(ec_key *p) const { ec_key_destroy(&p); }
};
struct EcdsaResultDeleter {
    void operator()(ecdsa_result *p) const { ecdsa_result_destroy(&p); }
};
struct KdfMetaDeleter {
    void operator()(kdf_meta *p) const { kdf_meta_destroy(&p); }
};
struct KdfResultDeleter {
    void operator()(kdf_result *p) const { kdf_result_destroy(&p); }
};

using Buffer = std::unique_ptr<crypto_buffer, BufferDeleter>;
using CipherKey = std::unique_ptr<cipher_key, CipherKeyDeleter>;
using CipherResult = std::unique_ptr<cipher_result, CipherResultDeleter>;
using EcKey = std::unique_ptr<ec_key, EcKeyDeleter>;
using EcdsaResult = std::unique_ptr<ecdsa_result, EcdsaResultDeleter>;
using KdfMeta = std::unique_ptr<kdf_meta, KdfMetaDeleter>;
using KdfResult = std::unique_ptr<kdf_result, KdfResultDeleter>;

#define KORVO_OWNED(Name, Type, destroy)                                                          \
    struct Name##Deleter {                                                                       \
        void operator()(Type *p) const { destroy(&p); }                                          \
    };                                                                                           \
    using Name = std::unique_ptr<Type, Name##Deleter>;

KORVO_OWNED(Identity, identity, identity_destroy)
KORVO_OWNED(IdentityChain, identity_chain, identity_chain_destroy)
KORVO_OWNED(Fingerprint, identity_fingerprint, identity_fingerprint_destroy)
KORVO_OWNED(DevInfo, dev_info, dev_info_destroy)
KORVO_OWNED(StorageKeys, storage_keys, storage_keys_destroy)
KORVO_OWNED(RootKeys, root_keys, root_keys_destroy)
KORVO_OWNED(Context, crypto_ctx, crypto_ctx_destroy)
KORVO_OWNED(GenResult, ctx_gen_result, ctx_gen_result_destroy)
KORVO_OWNED(EphemeralKeyPair, ephemeral_keypair, ephemeral_keypair_destroy)

#undef KORVO_OWNED

// A buffer that borrows the bytes of `bytes` for a call that only reads its
// input (every engine operation and parser does); nothing is copied. It must
// not outlive `bytes` and must never be destroyed.
inline crypto_buffer view(const QByteArray &bytes)
{
    crypto_buffer out;
    out.length = uint64_t(bytes.size());
    out.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.constData()));
    return out;
}

// Empties `bytes`. When this array holds the only reference to its bytes
// they are first overwritten with zeros in place, through the data pointer,
// and the storage is kept until the array itself goes. QByteArray::fill
// would detach shared data first and wipe a fresh copy, leaving the
// original as it was; shared data (or data borrowed with fromRawData) still
// belongs to another holder, so here only this reference is dropped.
inline void wipe(QByteArray &bytes)
{
    if (!bytes.isDetached()) {
        bytes = QByteArray();
        return;
    }
    crypto_zero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    bytes.truncate(0);
}

} // namespace CryptoOwned
