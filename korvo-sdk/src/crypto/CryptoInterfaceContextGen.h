#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "crypto/CryptoInterfaceContext.h"
#include "crypto/CryptoInterfaceDevInfo.h"
#include "crypto/CryptoInterfaceECCKeyPair.h"
#include "crypto/CryptoInterfaceRootKeys.h"
#include "crypto_ctx.h"

// A crypto context generated or imported for registration, a new device or
// recovery. The generation failed when genResult is null. `context` is a
// working copy independent of genResult, which stays for the exports.
//
// Sets taking a user name turn it into the user identifier as the hex
// decoding of computeIdHash(name); the others take the identifier as hex.
class CryptoInterfaceContextGen
{
public:
    // 1: a new account.
    CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo, const QString &userIdHex);
    // 2: a new account around a given signing key pair.
    CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo, const QString &userIdHex,
                              const CryptoInterfaceECCKeyPair &signingKey);
    // 3: from root keys.
    CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                              const CryptoInterfaceRootKeys &rootKeys, const QString &userName);
    // 4: import with the recovery key (its base-32 text; a mistyped
    //    character fails the import).
    CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                              const QByteArray &exportedRootKeys, const QString &recoveryKey,
                              const QString &userName);
    // 5: import with the password and the password-protected export key.
    CryptoInterfaceContextGen(const CryptoInterfaceDevInfo &devInfo,
                              const QByteArray &exportedRootKeys,
                              const QByteArray &protectedExportKey, const QString &userName,
                              const QString &password);
    ~CryptoInterfaceContextGen();
    CryptoInterfaceContextGen(const CryptoInterfaceContextGen &) = delete;
    CryptoInterfaceContextGen &operator=(const CryptoInterfaceContextGen &) = delete;

    // The serialised export key (33 bytes); empty without one.
    QByteArray exportKey() const;
    // The root keys encrypted under the export key; empty without a result.
    QByteArray exportedRootKeys() const;
    // The serialised root keys; empty without them.
    QByteArray serializedRootKeys() const;

    std::unique_ptr<CryptoInterfaceContext> context;
    ctx_gen_result *genResult = nullptr;

private:
    void attach(ctx_gen_result *result);
};
