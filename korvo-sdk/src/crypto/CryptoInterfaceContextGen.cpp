#include "crypto/CryptoInterfaceContextGen.h"

#include "crypto/Base32.h"
#include "crypto/CryptoEngineAccess.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoOwned.h"

namespace {

// Hex text to identifier bytes; a character outside hex refuses the text.
CryptoOwned::Buffer identifierFromHex(const QString &hex)
{
    const QByteArray text = hex.toUtf8();
    if (text.isEmpty()) {
        return nullptr;
    }
    const crypto_buffer view = CryptoOwned::view(text);
    return CryptoOwned::Buffer(crypto_hex_decode(&view));
}

CryptoOwned::Buffer identifierFromName(const QString &userName)
{
    return identifierFromHex(computeIdHash(userName));
}

} // namespace

CryptoInterfaceContextGen::CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                                                     const QString &userIdHex)
{
    const CryptoOwned::Buffer userId = identifierFromHex(userIdHex);
    if (devInfo.devInfo == nullptr || !userId) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    attach(crypto_ctx_generate(&engine, devInfo.devInfo, userId.get()));
}

CryptoInterfaceContextGen::CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                                                     const QString &userIdHex,
                                                     const CryptoInterfaceECCKeyPair &signingKey)
{
    const CryptoOwned::Buffer userId = identifierFromHex(userIdHex);
    if (devInfo.devInfo == nullptr || !userId || signingKey.ecKey == nullptr) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    attach(crypto_ctx_generate_with_sig_key(&engine, devInfo.devInfo, signingKey.ecKey,
                                            userId.get()));
}

CryptoInterfaceContextGen::CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                                                     const CryptoInterfaceRootKeys &rootKeys,
                                                     const QString &userName)
{
    const CryptoOwned::Buffer userId = identifierFromName(userName);
    if (devInfo.devInfo == nullptr || !userId || rootKeys.rootKeys == nullptr) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    attach(crypto_ctx_generate_with_root_keys(&engine, devInfo.devInfo, rootKeys.rootKeys,
                                              userId.get()));
}

CryptoInterfaceContextGen::CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                                                     const QByteArray &exportedRootKeys,
                                                     const QString &recoveryKey,
                                                     const QString &userName)
{
    const QByteArray keyBytes = base32Decode(recoveryKey);
    const crypto_buffer keyView = CryptoOwned::view(keyBytes);
    const CryptoOwned::CipherKey exportKey(keyBytes.isEmpty() ? nullptr
                                                              : cipher_key_from_buffer(&keyView));
    const CryptoOwned::Buffer userId = identifierFromName(userName);
    if (devInfo.devInfo == nullptr || !exportKey || !userId || exportedRootKeys.isEmpty()) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    const crypto_buffer exportedView = CryptoOwned::view(exportedRootKeys);
    attach(crypto_ctx_import(&engine, devInfo.devInfo, &exportedView, exportKey.get(),
                             userId.get()));
}

CryptoInterfaceContextGen::CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                                                     const QByteArray &exportedRootKeys,
                                                     const QByteArray &protectedExportKey,
                                                     const QString &userName,
                                                     const QString &password)
{
    const CryptoOwned::Buffer userId = identifierFromName(userName);
    QByteArray secret = password.toUtf8();
    if (devInfo.devInfo != nullptr && userId && !exportedRootKeys.isEmpty()
        && !protectedExportKey.isEmpty() && !secret.isEmpty()) {
        const crypto_engine engine = cryptoEngine();
        const crypto_buffer exportedView = CryptoOwned::view(exportedRootKeys);
        const crypto_buffer protectedView = CryptoOwned::view(protectedExportKey);
        const crypto_buffer passwordView = CryptoOwned::view(secret);
        attach(crypto_ctx_import_with_password(&engine, devInfo.devInfo, &protectedView,
                                               &passwordView, &exportedView, userId.get()));
    }
    CryptoOwned::wipe(secret);
}

CryptoInterfaceContextGen::~CryptoInterfaceContextGen()
{
    context.reset();
    ctx_gen_result_destroy(&genResult);
}

void CryptoInterfaceContextGen::attach(ctx_gen_result *result)
{
    genResult = result;
    if (genResult == nullptr || genResult->ctx == nullptr) {
        return;
    }
    const crypto_ctx *source = genResult->ctx;
    CryptoOwned::DevInfo info(dev_info_copy(source->dev_info));
    CryptoOwned::IdentityChain chain(identity_chain_copy(source->id_chain));
    CryptoOwned::StorageKeys keys(storage_keys_copy(source->storage_keys));
    if (!info || !chain || !keys) {
        return;
    }
    const crypto_engine engine = cryptoEngine();
    crypto_ctx *working = crypto_ctx_create(&engine, info.get(), chain.get(), keys.get());
    if (working != nullptr) {
        info.release();
        chain.release();
        keys.release();
    }
    context = std::make_unique<CryptoInterfaceContext>(working);
}

QByteArray CryptoInterfaceContextGen::exportKey() const
{
    if (genResult == nullptr || genResult->export_key == nullptr) {
        return QByteArray();
    }
    return bufferToByteArray(cipher_key_serialize(genResult->export_key), true);
}

QByteArray CryptoInterfaceContextGen::exportedRootKeys() const
{
    if (genResult == nullptr) {
        return QByteArray();
    }
    return bufferToByteArray(ctx_gen_result_export_root_keys(genResult), true);
}

QByteArray CryptoInterfaceContextGen::serializedRootKeys() const
{
    if (genResult == nullptr || genResult->root_keys == nullptr) {
        return QByteArray();
    }
    return bufferToByteArray(root_keys_serialize(genResult->root_keys), true);
}
