// Key objects, context generation in its five ways, context encryption, the
// secure alias, signatures, fingerprints and file digests.

#include <QtTest>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include "crypto/Base32.h"
#include "crypto/CryptoContextOps.h"
#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceStorageKeys.h"
#include "crypto/CryptoKeyObjects.h"
#include "crypto/CryptoOwned.h"
#include "crypto/CryptoFallbackKeyCache.h"
#include "crypto/CryptoSenderChainCache.h"

namespace {

const QString kUser = QStringLiteral("alice@example.com");
const QByteArray kSalt = QByteArray(64, '\x2a');

QByteArray plainStorageKeys(const CryptoInterfaceContextGen &gen)
{
    return gen.context ? ctxExportStorageKeys(gen.context->ctx, QString()) : QByteArray();
}

QByteArray passwordExportKey(const CryptoInterfaceContextGen &gen, const QByteArray &password)
{
    const crypto_buffer view = CryptoOwned::view(password);
    return bufferToByteArray(ctx_gen_result_export_key(gen.genResult, &view), true);
}

std::unique_ptr<CryptoInterfaceECCKeyPair> freshKeyPair()
{
    return std::make_unique<CryptoInterfaceECCKeyPair>(openssl_ec_generate(ec_curve_p521()));
}

} // namespace

class tst_CryptoInterfaceContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void devInfo();
    void generationSetsRoundTrip_data();
    void generationSetsRoundTrip();
    void importRefusals();
    void contextEncryption();
    void secureAlias();
    void cacheKeys();
    void storageKeyExport();
    void signatures();
    void identityChains_data();
    void identityChains();
    void fingerprint();
    void senderChainCache();
    void fallbackKeyCache();
    void ephemeralKeyPair();
    void fileDigest();

private:
    std::unique_ptr<CryptoInterfaceDevInfo> m_device;
    std::unique_ptr<CryptoInterfaceContextGen> m_account;
};

void tst_CryptoInterfaceContext::initTestCase()
{
    m_device = std::make_unique<CryptoInterfaceDevInfo>(QStringLiteral("device-1"), kSalt);
    QVERIFY(m_device->devInfo != nullptr);
    m_account = std::make_unique<CryptoInterfaceContextGen>(*m_device, computeIdHash(kUser));
    QVERIFY(m_account->genResult != nullptr);
    QVERIFY(m_account->context && m_account->context->ctx != nullptr);
}

// The identifiers follow from SHA-256(T) and SHA-512(T || S).
void tst_CryptoInterfaceContext::devInfo()
{
    const QByteArray id("device-1");
    QCOMPARE(m_device->devSalt, kSalt);
    QCOMPARE(m_device->systemIdHash, QCryptographicHash::hash(id, QCryptographicHash::Sha256));
    const QByteArray h = QCryptographicHash::hash(id + kSalt, QCryptographicHash::Sha512);
    QCOMPARE(m_device->msgDeviceId, h.left(32));
    QCOMPARE(m_device->srvCommId, h.mid(32));
    QCOMPARE(m_device->systemKey, QByteArray(1, '\0') + m_device->systemIdHash);

    const CryptoInterfaceDevInfo again(QStringLiteral("device-1"), kSalt);
    QCOMPARE(again.msgDeviceId, m_device->msgDeviceId);
    const CryptoInterfaceDevInfo a(QStringLiteral("device-1"), QByteArray());
    const CryptoInterfaceDevInfo b(QStringLiteral("device-1"), QByteArray());
    QCOMPARE(a.devSalt.size(), 64);
    QVERIFY(a.devSalt != b.devSalt);
    QVERIFY(CryptoInterfaceDevInfo(QString(), kSalt).devInfo == nullptr);
}

// Every way of generating a context, exported and imported again with the
// recovery key and with the password: the storage keys come back equal.
void tst_CryptoInterfaceContext::generationSetsRoundTrip_data()
{
    QTest::addColumn<int>("set");
    QTest::newRow("1 new account") << 1;
    QTest::newRow("2 given signing key") << 2;
    QTest::newRow("3 root keys") << 3;
    QTest::newRow("3 root keys around a given signing key") << 30;
}

void tst_CryptoInterfaceContext::generationSetsRoundTrip()
{
    QFETCH(int, set);
    const QString userIdHex = computeIdHash(kUser);
    std::unique_ptr<CryptoInterfaceECCKeyPair> signingKey = freshKeyPair();
    CryptoInterfaceRootKeys rootKeys;
    std::unique_ptr<CryptoInterfaceContextGen> gen;
    switch (set) {
    case 1:
        gen = std::make_unique<CryptoInterfaceContextGen>(*m_device, userIdHex);
        break;
    case 2:
        gen = std::make_unique<CryptoInterfaceContextGen>(*m_device, userIdHex, *signingKey);
        break;
    case 3:
        rootKeys.generate();
        gen = std::make_unique<CryptoInterfaceContextGen>(*m_device, rootKeys, kUser);
        break;
    default:
        rootKeys.generateWithSigningKey(*signingKey);
        QVERIFY(rootKeys.rootKeys != nullptr);
        QCOMPARE(rootKeys.signatureRootKeyPair->publicKey, signingKey->publicKey);
        gen = std::make_unique<CryptoInterfaceContextGen>(*m_device, rootKeys, kUser);
        break;
    }
    QVERIFY(gen->genResult != nullptr);
    QVERIFY(gen->context && gen->context->identityChain);
    QCOMPARE(gen->context->identityChain->rootIdentifier, userIdHex);
    if (set == 2 || set == 30) {
        QCOMPARE(gen->context->identityChain->rootKeyPair->publicKey, signingKey->publicKey);
    }
    const QByteArray keys = plainStorageKeys(*gen);
    QVERIFY(!keys.isEmpty());
    QCOMPARE(gen->exportKey().size(), 33);
    QVERIFY(!gen->serializedRootKeys().isEmpty());

    const QByteArray exported = gen->exportedRootKeys();
    const CryptoInterfaceContextGen byRecovery(*m_device, exported,
                                               QString::fromLatin1(base32Encode(gen->exportKey())),
                                               kUser);
    QVERIFY(byRecovery.genResult != nullptr);
    QCOMPARE(plainStorageKeys(byRecovery), keys);

    const QByteArray password("correct horse");
    const CryptoInterfaceContextGen byPassword(*m_device, exported,
                                               passwordExportKey(*gen, password), kUser,
                                               QString::fromUtf8(password));
    QVERIFY(byPassword.genResult != nullptr);
    QCOMPARE(plainStorageKeys(byPassword), keys);
}

void tst_CryptoInterfaceContext::importRefusals()
{
    const QByteArray exported = m_account->exportedRootKeys();
    QByteArray recovery = base32Encode(m_account->exportKey());

    // The recovery key as shown (groups, lower case) works ...
    QByteArray shown;
    for (int i = 0; i < recovery.size(); ++i) {
        shown.append(char(QChar::toLower(ushort(recovery.at(i)))));
        if (i % 4 == 3) {
            shown.append(' ');
        }
    }
    QVERIFY(CryptoInterfaceContextGen(*m_device, exported, QString::fromLatin1(shown), kUser)
                .genResult
            != nullptr);

    // ... one character outside the alphabet is refused ...
    QByteArray mistyped = recovery;
    mistyped[10] = 'O';
    QVERIFY(CryptoInterfaceContextGen(*m_device, exported, QString::fromLatin1(mistyped), kUser)
                .genResult
            == nullptr);
    // ... and so is one wrong character of the alphabet (authentication).
    QByteArray wrong = recovery;
    wrong[10] = wrong.at(10) == 'A' ? 'B' : 'A';
    QVERIFY(CryptoInterfaceContextGen(*m_device, exported, QString::fromLatin1(wrong), kUser)
                .genResult
            == nullptr);

    // Another account's recovery key, a wrong password.
    const CryptoInterfaceContextGen other(*m_device, computeIdHash(QStringLiteral("bob")));
    QVERIFY(CryptoInterfaceContextGen(*m_device, exported,
                                      QString::fromLatin1(base32Encode(other.exportKey())), kUser)
                .genResult
            == nullptr);
    const QByteArray protectedKey = passwordExportKey(*m_account, "right");
    QVERIFY(CryptoInterfaceContextGen(*m_device, exported, protectedKey, kUser,
                                      QStringLiteral("wrong"))
                .genResult
            == nullptr);
    QVERIFY(CryptoInterfaceContextGen(*m_device, QStringLiteral("zz")).genResult == nullptr);
}

void tst_CryptoInterfaceContext::contextEncryption()
{
    const CryptoInterfaceContext *ctx = m_account->context.get();
    const QByteArray data("column value");
    const QByteArray a = ctxEncryptLocalData(ctx, data);
    const QByteArray b = ctxEncryptLocalData(ctx, data);
    QCOMPARE(a.size(), data.size() + 29);
    QVERIFY(a != b);
    QCOMPARE(ctxDecryptLocalData(a, ctx), data);
    QCOMPARE(ctxDecryptLocalData(b, ctx), data);

    const QString text = QStringLiteral("J\u00fcrgen");
    QCOMPARE(ctxDecryptLocalString(ctxEncryptLocalString(ctx, text), ctx), text);
    const QByteArray remote = ctxEncryptRemoteString(ctx, text);
    QCOMPARE(QString::fromUtf8(ctxDecryptRemoteData(ctx, remote)), text);
    QCOMPARE(ctxDecryptLocalData(remote, ctx), QByteArray());
    QCOMPARE(ctxDecryptRemoteData(ctx, a), QByteArray());

    // The remote key is the account's: another device decrypts remote data.
    const CryptoInterfaceDevInfo device2(QStringLiteral("device-2"), kSalt);
    const CryptoInterfaceContextGen second(device2, m_account->exportedRootKeys(),
                                           QString::fromLatin1(base32Encode(m_account->exportKey())),
                                           kUser);
    QCOMPARE(QString::fromUtf8(ctxDecryptRemoteData(second.context.get(), remote)), text);
    QCOMPARE(ctxDecryptLocalData(a, second.context.get()), QByteArray());

    QCOMPARE(ctxEncryptLocalData(nullptr, data), QByteArray());
    QCOMPARE(ctxDecryptLocalData(a, nullptr), QByteArray());
    QCOMPARE(ctxEncryptRemoteData(ctx, QByteArray()), QByteArray());
    QCOMPARE(ctxDecryptLocalData(a.left(28), ctx), QByteArray());
}

void tst_CryptoInterfaceContext::secureAlias()
{
    const CryptoInterfaceContext *ctx = m_account->context.get();
    const CryptoInterfaceStorageKeys keys(ctxExportStorageKeys(ctx->ctx, QString()));
    QVERIFY(keys.storageKeys != nullptr);
    const QString name = QStringLiteral("bob@example.com");
    const QByteArray expected = QMessageAuthenticationCode::hash(
        name.toUtf8(), keys.localKey.mid(1), QCryptographicHash::Sha256);
    QCOMPARE(ctxLocalHmacHex(ctx, name), QString::fromLatin1(expected.toHex()));

    const CryptoInterfaceDevInfo device2(QStringLiteral("device-2"), kSalt);
    const CryptoInterfaceContextGen second(device2, m_account->exportedRootKeys(),
                                           QString::fromLatin1(base32Encode(m_account->exportKey())),
                                           kUser);
    QVERIFY(ctxLocalHmacHex(second.context.get(), name) != ctxLocalHmacHex(ctx, name));
    QCOMPARE(ctxLocalHmacHex(ctx, QString()), QString());
    QCOMPARE(ctxLocalHmacHex(nullptr, name), QString());
}

void tst_CryptoInterfaceContext::cacheKeys()
{
    const CryptoInterfaceContext *ctx = m_account->context.get();
    const auto pair = ctx->getCacheKeys();
    QVERIFY(pair.has_value());
    const QByteArray keys = ctxExportStorageKeys(ctx->ctx, QString());
    QCOMPARE(pair->second.size(), 33);
    QCOMPARE(pair->second.at(0), '\0');
    QCOMPARE(pair->first.size(), 29 + 29 + keys.size());
    const QByteArray inner = cipherKeyDecryptData(pair->first, m_device->systemKey);
    QCOMPARE(cipherKeyDecryptData(inner, pair->second), keys);
}

void tst_CryptoInterfaceContext::storageKeyExport()
{
    const crypto_ctx *ctx = m_account->context->ctx;
    const CryptoInterfaceStorageKeys plain(ctxExportStorageKeys(ctx, QString()));
    QVERIFY(plain.storageKeys != nullptr);
    QCOMPARE(plain.localKey.size(), 33);
    QCOMPARE(plain.remoteKey.size(), 33);
    const QByteArray protectedKeys = ctxExportStorageKeys(ctx, QStringLiteral("pw"));
    QCOMPARE(protectedKeys.at(0), '\x01'); // scrypt KDF head
    QVERIFY(CryptoInterfaceStorageKeys(protectedKeys).storageKeys == nullptr);
    QVERIFY(CryptoInterfaceStorageKeys(QByteArray("junk")).storageKeys == nullptr);
}

void tst_CryptoInterfaceContext::signatures()
{
    const std::unique_ptr<CryptoInterfaceECCKeyPair> key = freshKeyPair();
    const QByteArray data("header.payload");
    const QByteArray sig = signData(data, key->ecKey);
    QCOMPARE(sig.size(), 132);
    QVERIFY(verifySignature(data, sig, key->publicKey));
    QByteArray flippedData = data;
    flippedData[0] = char(flippedData.at(0) ^ 0x01);
    QVERIFY(!verifySignature(flippedData, sig, key->publicKey));
    QVERIFY(!verifySignature(data, sig.left(131), key->publicKey));
    QVERIFY(!verifySignature(data, sig, freshKeyPair()->publicKey));
    QVERIFY(!verifySignature(data, sig, QByteArray("not a key")));
    QCOMPARE(signData(QByteArray(), key->ecKey), QByteArray());

    const CryptoInterfaceECCKeyPair publicOnly(importEcPublicKey(key->publicKey));
    QVERIFY(publicOnly.ecKey != nullptr);
    QCOMPARE(signData(data, publicOnly.ecKey), QByteArray());

    const CryptoInterfaceContext *ctx = m_account->context.get();
    const QByteArray ctxSig = ctxSignData(data, ctx);
    QVERIFY(verifySignature(data, ctxSig, ctx->identityChain->nodeKeyPair->publicKey));
    QCOMPARE(ctxSignData(data, nullptr), QByteArray());
}

void tst_CryptoInterfaceContext::identityChains_data()
{
    QTest::addColumn<bool>("withSignature");
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<QString>("rootId");
    QTest::addColumn<bool>("ok");
    const QString id = computeIdHash(kUser);
    QTest::newRow("public with signature") << true << false << id << true;
    QTest::newRow("public without signature") << false << false << id << false;
    QTest::newRow("private without signature") << false << true << id << true;
    QTest::newRow("identifier not hex") << true << false << QStringLiteral("xyz1") << false;
    QTest::newRow("empty identifier") << true << false << QString() << false;
}

void tst_CryptoInterfaceContext::identityChains()
{
    QFETCH(bool, withSignature);
    QFETCH(bool, isPrivate);
    QFETCH(QString, rootId);
    QFETCH(bool, ok);
    const CryptoInterfaceIdentityChain &own = *m_account->context->identityChain;
    const CryptoInterfaceECCKeyPair &root = *own.rootKeyPair;
    const CryptoInterfaceECCKeyPair &node = *own.nodeKeyPair;
    CryptoOwned::IdentityChain chain(makeIdentityChain(
        rootId, own.nodeIdentifier, isPrivate ? root.privateKey : root.publicKey,
        withSignature ? node.signature : QByteArray(), isPrivate ? node.privateKey : node.publicKey,
        isPrivate));
    QCOMPARE(bool(chain), ok);
    if (chain && withSignature) {
        const crypto_engine engine = openssl_crypto_engine();
        QVERIFY(identity_chain_validate(chain.get(), &engine));
        const CryptoInterfaceIdentityChain view(chain.release());
        QCOMPARE(view.rootIdentifier, rootId);
        QCOMPARE(view.nodeIdentifier, own.nodeIdentifier);
    }
}

// One chain per exact set of inputs: a repeated sender gets the chain made
// the first time (its keys already imported); any changed input, even only
// the signature, makes another; inputs that make no chain are not kept.
void tst_CryptoInterfaceContext::senderChainCache()
{
    CryptoSenderChainCache &cache = CryptoSenderChainCache::instance();
    cache.clear();
    const CryptoInterfaceIdentityChain &own = *m_account->context->identityChain;
    const QByteArray rootKey = own.rootKeyPair->publicKey;
    const QByteArray nodeKey = own.nodeKeyPair->publicKey;
    const QByteArray signature = own.nodeKeyPair->signature;
    const QString rootId = own.rootIdentifier;
    const QString nodeId = own.nodeIdentifier;

    const auto first = cache.chain(rootId, nodeId, rootKey, signature, nodeKey);
    QVERIFY(first);
    QCOMPARE(cache.chain(rootId, nodeId, rootKey, signature, nodeKey).get(), first.get());
    QCOMPARE(cache.size(), 1);
    const crypto_engine engine = openssl_crypto_engine();
    CryptoOwned::IdentityChain copy(identity_chain_copy(first.get()));
    QVERIFY(identity_chain_validate(copy.get(), &engine));

    QByteArray otherSignature = signature;
    otherSignature[otherSignature.size() - 1] = char(otherSignature.at(otherSignature.size() - 1) ^ 1);
    const auto changed = cache.chain(rootId, nodeId, rootKey, otherSignature, nodeKey);
    if (changed)
        QVERIFY(changed.get() != first.get());
    QVERIFY(cache.chain(rootId, QString(), rootKey, signature, nodeKey) == nullptr);
    QVERIFY(cache.size() <= 2);

    // Bounded: the least recently used chains go first.
    for (int i = 0; i < 300; ++i)
        QVERIFY(cache.chain(computeIdHash(QString::number(i)), nodeId, rootKey, signature, nodeKey));
    QCOMPARE(cache.size(), 256);
    cache.clear();
    QCOMPARE(cache.size(), 0);
}

// Opened fallback keys are answered only for the key id and the exact
// sealed bytes they were opened from; a new key under the same id replaces
// the old one, and only a few are kept.
void tst_CryptoInterfaceContext::fallbackKeyCache()
{
    CryptoFallbackKeyCache cache;
    auto makeKey = [] {
        ec_key *key = openssl_ec_generate(ec_curve_p521());
        return std::shared_ptr<const ec_key>(key, [](const ec_key *k) {
            ec_key *owned = const_cast<ec_key *>(k);
            ec_key_destroy(&owned);
        });
    };
    const auto a = makeKey();
    cache.keep(7, QByteArray("sealed-a"), a);
    QCOMPARE(cache.find(7, QByteArray("sealed-a")).get(), a.get());
    QVERIFY(!cache.find(7, QByteArray("sealed-b")));
    QVERIFY(!cache.find(8, QByteArray("sealed-a")));

    const auto b = makeKey();
    cache.keep(7, QByteArray("sealed-b"), b);
    QVERIFY(!cache.find(7, QByteArray("sealed-a")));
    QCOMPARE(cache.find(7, QByteArray("sealed-b")).get(), b.get());
    QCOMPARE(cache.size(), 1);

    for (quint32 id = 10; id < 15; ++id)
        cache.keep(id, QByteArray::number(id), makeKey());
    QCOMPARE(cache.size(), 4);
    QVERIFY(!cache.find(7, QByteArray("sealed-b")));
    QVERIFY(!cache.find(10, QByteArray::number(10)));
    QVERIFY(cache.find(14, QByteArray::number(14)));
    cache.keep(20, QByteArray("none"), nullptr);
    QCOMPARE(cache.size(), 4);
}

void tst_CryptoInterfaceContext::fingerprint()
{
    const QString a = computeIdHash(QStringLiteral("alice"));
    const QString b = computeIdHash(QStringLiteral("bob"));
    const QByteArray keyA = freshKeyPair()->publicKey;
    const QByteArray keyB = freshKeyPair()->publicKey;
    const QByteArray ab = computeFingerprint(a, keyA, b, keyB);
    QCOMPARE(ab.size(), 64);
    QCOMPARE(computeFingerprint(b, keyB, a, keyA), ab);
    QVERIFY(computeFingerprint(a, keyA, b, freshKeyPair()->publicKey) != ab);
    QCOMPARE(computeFingerprint(a, keyA, QStringLiteral("0g"), keyB), QByteArray());
    QCOMPARE(computeFingerprint(a, QByteArray("bad"), b, keyB), QByteArray());
}

void tst_CryptoInterfaceContext::ephemeralKeyPair()
{
    const CryptoInterfaceContext *ctx = m_account->context.get();
    const auto pair = ctxGenerateEphemeralKeyPair(ctx, 100000);
    QVERIFY(pair != nullptr);
    QCOMPARE(pair->identifier, quint32(100000));
    QVERIFY(!pair->signature.isEmpty());
    QVERIFY(!pair->privateKey.isEmpty());
    QCOMPARE(pair->publicKey.size(), 134);
    QVERIFY(ctxGenerateEphemeralKeyPair(nullptr, 1) == nullptr);
}

void tst_CryptoInterfaceContext::fileDigest()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("abc.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    QCOMPARE(bufferToString(fileDigestHex(path, 0), true),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(bufferToString(fileDigestHex(path, 1), true).size(), 128);
    QVERIFY(fileDigestHex(path, 2) == nullptr);
    QVERIFY(fileDigestHex(dir.filePath(QStringLiteral("missing")), 0) == nullptr);
}

QTEST_APPLESS_MAIN(tst_CryptoInterfaceContext)
#include "tst_CryptoInterfaceContext.moc"
