// The crypto engine: published known answers for every primitive it offers,
// and the argument checks and failure paths of encryption and decryption.

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include "crypto_engine.h"
#include "crypto_test_util.h"

#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

CipherKeyPtr makeKey(int cipherId, const QByteArray &keyBytes)
{
    return CipherKeyPtr(cipher_key_create(*cipher_find(uchar(cipherId)),
                                          toBuffer(keyBytes).release()));
}

CipherKeyPtr gcmKey(char fill = 'k')
{
    return makeKey(CIPHER_AES256_GCM, QByteArray(32, fill));
}

CipherKeyPtr ctrKey(char fill = 'k')
{
    return makeKey(CIPHER_AES256_CTR, QByteArray(32, fill));
}

digest digestOf(int id)
{
    return *digest_find(uint32_t(id));
}

// AES-256-GCM vectors of the original GCM paper that NIST SP 800-38D refers
// to (test cases 14 to 16, the 256-bit key ones with data).
const char *kGcmKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char *kGcmIv = "cafebabefacedbaddecaf888";
const char *kGcmPlain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char *kGcmCipher =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
    "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";

// NIST SP 800-38A F.5.5 / F.5.6, CTR-AES256.
const char *kCtrKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char *kCtrCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char *kCtrPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *kCtrCipher =
    "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
    "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";

} // namespace

class tst_CryptoEngine : public QObject {
    Q_OBJECT

private slots:
    void engine();
    void requiredFipsStopsWithoutIt();
    void digestTable();
    void gcmKnownAnswers_data();
    void gcmKnownAnswers();
    void gcmRejectsTampering_data();
    void gcmRejectsTampering();
    void ctrKnownAnswers();
    void serialisedRoundTrip_data();
    void serialisedRoundTrip();
    void encryptRefuses_data();
    void encryptRefuses();
    void decryptRefuses_data();
    void decryptRefuses();
    void randomBytesAndKeys();
    void hashKnownAnswers_data();
    void hashKnownAnswers();
    void hashOfTwoParts();
    void hmacKnownAnswers_data();
    void hmacKnownAnswers();
    void hmacCheck();
    void hkdfKnownAnswers_data();
    void hkdfKnownAnswers();
    void hkdfLimits();
};

void tst_CryptoEngine::engine()
{
    QVERIFY(openssl_crypto_init());
    const crypto_engine engine = openssl_crypto_engine();
    QCOMPARE(engine.default_cipher.cipher_id, uint32_t(CIPHER_AES256_GCM));
    QCOMPARE(int(engine.default_cipher.key_len), 32);
    QCOMPARE(engine.default_curve.curve_id, EC_CURVE_P521);
    QCOMPARE(int(engine.default_curve.signature_field_len), 143);
    QCOMPARE(int(engine.default_curve.raw_signature_len), 132);
    QCOMPARE(int(engine.default_curve.public_key_len), 134);
    QVERIFY(engine.random_bytes && engine.random_key && engine.encrypt_data
            && engine.decrypt_data && engine.hash_data && engine.hmac_compute
            && engine.hmac_check);
    // Every operation slot is filled: file and stream encryption, EC keys
    // and signatures, and key derivation go through the table too.
    QVERIFY(engine.encrypt_file && engine.decrypt_file && engine.encrypt_stream
            && engine.decrypt_stream && engine.hash_stream);
    QVERIFY(engine.ec_generate && engine.ec_import && engine.ecdsa_sign && engine.ecdsa_verify
            && engine.signature_to_raw && engine.signature_from_raw
            && engine.ecdh_shared_secret);
    QVERIFY(engine.kdf_new_salt && engine.kdf_with_params);
    // The engine reports the mode libcrypto actually runs in.
    QCOMPARE(openssl_crypto_fips_enabled(), EVP_default_properties_is_fips_enabled(nullptr) == 1);
#if defined(KORVO_REQUIRE_FIPS) && KORVO_REQUIRE_FIPS
    QVERIFY(openssl_crypto_fips_enabled());
#endif
}

// Whether libcrypto's FIPS module loads on this machine, asked in a library
// context of its own so the test's libcrypto state stays as it is.
static bool fipsModuleLoads()
{
    OSSL_LIB_CTX *probe = OSSL_LIB_CTX_new();
    char *config = CONF_get1_default_config_file();
    OSSL_LIB_CTX_load_config(probe, config);
    OPENSSL_free(config);
    OSSL_PROVIDER *fips = OSSL_PROVIDER_load(probe, "fips");
    const bool loads = fips != nullptr;
    if (fips) {
        OSSL_PROVIDER_unload(fips);
    }
    OSSL_LIB_CTX_free(probe);
    return loads;
}

void tst_CryptoEngine::requiredFipsStopsWithoutIt()
{
    QProcess probe;
    probe.start(QStringLiteral(KORVO_FIPS_PROBE), {});
    QVERIFY(probe.waitForFinished(30000));
    if (fipsModuleLoads()) {
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(probe.readAllStandardOutput().contains("FIPS mode on"));
    } else {
        // abort(): no engine is handed out without FIPS mode.
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QVERIFY(!probe.readAllStandardOutput().contains("engine obtained"));
    }
}

void tst_CryptoEngine::digestTable()
{
    QCOMPARE(int(digest_find(1)->size), 32);
    QCOMPARE(int(digest_find(2)->size), 48);
    QCOMPARE(int(digest_find(3)->size), 64);
    QVERIFY(digest_find(0) == nullptr);
    QVERIFY(digest_find(4) == nullptr);
    QCOMPARE(digest_sha256().digest_id, 1u);
    QCOMPARE(digest_sha512().digest_id, 3u);
}

void tst_CryptoEngine::gcmKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("case 14: zero key, one block")
        << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray(16, '\0') << QByteArray()
        << QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18")
        << QByteArray::fromHex("d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 15: four blocks, no aad")
        << QByteArray::fromHex(kGcmKey) << QByteArray::fromHex(kGcmIv)
        << QByteArray::fromHex(kGcmPlain) << QByteArray() << QByteArray::fromHex(kGcmCipher)
        << QByteArray::fromHex("b094dac5d93471bdec1a502270e3cc6c");
    QTest::newRow("case 16: partial block, aad")
        << QByteArray::fromHex(kGcmKey) << QByteArray::fromHex(kGcmIv)
        << QByteArray::fromHex(kGcmPlain).left(60)
        << QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2")
        << QByteArray::fromHex(kGcmCipher).left(60)
        << QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");
}

void tst_CryptoEngine::gcmKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, cipherText);
    QFETCH(QByteArray, tag);
    const crypto_engine engine = openssl_crypto_engine();
    CipherKeyPtr k = makeKey(CIPHER_AES256_GCM, key);
    BufferPtr a = aad.isEmpty() ? BufferPtr() : toBuffer(aad);

    CipherResultPtr result(engine.encrypt_data(toBuffer(plain).get(), a.get(), k.get(),
                                               toBuffer(iv).get()));
    QVERIFY(result);
    QCOMPARE(toBytes(result->iv), iv);
    QCOMPARE(toBytes(result->cipher_text), cipherText);
    QCOMPARE(toBytes(result->auth_tag), tag);

    BufferPtr back(engine.decrypt_data(result.get(), a.get(), k.get(), true));
    QCOMPARE(toBytes(back.get()), plain);
}

void tst_CryptoEngine::gcmRejectsTampering_data()
{
    QTest::addColumn<int>("flipAt"); // byte of the serialised result; -1: none
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<char>("keyFill");
    QTest::addColumn<bool>("ok");
    QTest::newRow("untouched") << -1 << QByteArray("header") << 'k' << true;
    QTest::newRow("iv bit") << 5 << QByteArray("header") << 'k' << false;
    QTest::newRow("tag bit") << 13 << QByteArray("header") << 'k' << false;
    QTest::newRow("last tag bit") << 28 << QByteArray("header") << 'k' << false;
    QTest::newRow("cipher text bit") << 40 << QByteArray("header") << 'k' << false;
    QTest::newRow("other aad") << -1 << QByteArray("headex") << 'k' << false;
    QTest::newRow("aad left out") << -1 << QByteArray() << 'k' << false;
    QTest::newRow("other key") << -1 << QByteArray("header") << 'K' << false;
}

void tst_CryptoEngine::gcmRejectsTampering()
{
    QFETCH(int, flipAt);
    QFETCH(QByteArray, aad);
    QFETCH(char, keyFill);
    QFETCH(bool, ok);
    const crypto_engine engine = openssl_crypto_engine();
    CipherKeyPtr key = gcmKey();
    CipherResultPtr sealed(engine.encrypt_data(toBuffer(QByteArray(64, 'p')).get(),
                                               toBuffer("header").get(), key.get(), nullptr));
    QByteArray blob = toBytes(BufferPtr(cipher_result_serialize(sealed.get())).get());
    QCOMPARE(blob.size(), 29 + 64);
    if (flipAt >= 0) {
        blob[flipAt] = char(blob[flipAt] ^ 0x01);
    }
    CipherResultPtr opened(cipher_result_from_buffer(toBuffer(blob).get()));
    QVERIFY(opened);
    BufferPtr a = aad.isEmpty() ? BufferPtr() : toBuffer(aad);
    BufferPtr plain(engine.decrypt_data(opened.get(), a.get(), gcmKey(keyFill).get(), false));
    QCOMPARE(plain != nullptr, ok);
    if (plain) {
        QCOMPARE(toBytes(plain.get()), QByteArray(64, 'p'));
    }
}

void tst_CryptoEngine::ctrKnownAnswers()
{
    const crypto_engine engine = openssl_crypto_engine();
    CipherKeyPtr key = makeKey(CIPHER_AES256_CTR, QByteArray::fromHex(kCtrKey));
    BufferPtr counter = fromHex(kCtrCounter);

    // F.5.5 CTR-AES256.Encrypt
    CipherResultPtr result(engine.encrypt_data(fromHex(kCtrPlain).get(), nullptr, key.get(),
                                               counter.get()));
    QVERIFY(result);
    QCOMPARE(toBytes(result->cipher_text), QByteArray::fromHex(kCtrCipher));
    QVERIFY(result->auth_tag == nullptr);

    // F.5.6 CTR-AES256.Decrypt
    CipherResultPtr given(cipher_result_create(key_exchange_cipher(), fromHex(kCtrCounter).release(),
                                               fromHex(kCtrCipher).release(), nullptr));
    BufferPtr plain(engine.decrypt_data(given.get(), nullptr, key.get(), false));
    QCOMPARE(toBytes(plain.get()), QByteArray::fromHex(kCtrPlain));

    // A partial last block is a prefix of the full key stream.
    CipherResultPtr partial(engine.encrypt_data(
        toBuffer(QByteArray::fromHex(kCtrPlain).left(37)).get(), nullptr, key.get(),
        counter.get()));
    QCOMPARE(toBytes(partial->cipher_text), QByteArray::fromHex(kCtrCipher).left(37));
}

void tst_CryptoEngine::serialisedRoundTrip_data()
{
    QTest::addColumn<int>("cipherId");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("header");
    QTest::newRow("gcm, 1 byte") << 0 << 1 << 29;
    QTest::newRow("gcm, 4097 bytes") << 0 << 4097 << 29;
    QTest::newRow("ctr, 1 byte") << 1 << 1 << 17;
    QTest::newRow("ctr, 4097 bytes") << 1 << 4097 << 17;
}

void tst_CryptoEngine::serialisedRoundTrip()
{
    QFETCH(int, cipherId);
    QFETCH(int, length);
    QFETCH(int, header);
    const crypto_engine engine = openssl_crypto_engine();
    CipherKeyPtr key(engine.random_key(*cipher_find(uchar(cipherId))));
    // The key travels serialised too.
    BufferPtr keyBlob(cipher_key_serialize(key.get()));
    QCOMPARE(int(keyBlob->length), 33);
    QCOMPARE(int(keyBlob->bytes[0]), cipherId);
    CipherKeyPtr keyBack(cipher_key_from_buffer(keyBlob.get()));

    QByteArray plain(length, '\0');
    for (int i = 0; i < length; ++i) {
        plain[i] = char(i * 7);
    }
    CipherResultPtr sealed(engine.encrypt_data(toBuffer(plain).get(), nullptr, key.get(), nullptr));
    BufferPtr blob(cipher_result_serialize(sealed.get()));
    QCOMPARE(int(blob->length), header + length);
    QCOMPARE(int(blob->bytes[0]), cipherId);
    CipherResultPtr opened(cipher_result_from_buffer(blob.get()));
    BufferPtr back(engine.decrypt_data(opened.get(), nullptr, keyBack.get(), false));
    QCOMPARE(toBytes(back.get()), plain);

    // Two encryptions of the same text draw different IVs.
    CipherResultPtr again(engine.encrypt_data(toBuffer(plain).get(), nullptr, key.get(), nullptr));
    QVERIFY(toBytes(again->iv) != toBytes(sealed->iv));
}

void tst_CryptoEngine::encryptRefuses_data()
{
    QTest::addColumn<int>("cipherId");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QByteArray>("plain"); // null: no plaintext buffer
    QTest::addColumn<QByteArray>("aad");   // null: none
    QTest::addColumn<int>("ivLength");     // 0: none
    QTest::addColumn<bool>("ok");
    QTest::newRow("gcm with aad") << 0 << 32 << QByteArray("p") << QByteArray("a") << 0 << true;
    QTest::newRow("gcm, empty aad") << 0 << 32 << QByteArray("p") << QByteArray("") << 0 << true;
    QTest::newRow("ctr with aad") << 1 << 32 << QByteArray("p") << QByteArray("a") << 0 << false;
    QTest::newRow("ctr, empty aad") << 1 << 32 << QByteArray("p") << QByteArray("") << 0 << false;
    QTest::newRow("gcm, 12-byte iv") << 0 << 32 << QByteArray("p") << QByteArray() << 12 << true;
    QTest::newRow("gcm, 16-byte iv") << 0 << 32 << QByteArray("p") << QByteArray() << 16 << false;
    QTest::newRow("gcm, 11-byte iv") << 0 << 32 << QByteArray("p") << QByteArray() << 11 << false;
    QTest::newRow("ctr, 12-byte iv") << 1 << 32 << QByteArray("p") << QByteArray() << 12 << false;
    QTest::newRow("no plaintext") << 0 << 32 << QByteArray() << QByteArray() << 0 << false;
    QTest::newRow("empty plaintext") << 0 << 32 << QByteArray("") << QByteArray() << 0 << false;
    QTest::newRow("31-byte key") << 0 << 31 << QByteArray("p") << QByteArray() << 0 << false;
    QTest::newRow("unknown cipher id") << 2 << 32 << QByteArray("p") << QByteArray() << 0 << false;
}

void tst_CryptoEngine::encryptRefuses()
{
    QFETCH(int, cipherId);
    QFETCH(int, keyLength);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, aad);
    QFETCH(int, ivLength);
    QFETCH(bool, ok);
    const crypto_engine engine = openssl_crypto_engine();
    // Built by hand, so that keys no constructor would accept can be tried.
    cipher c = *cipher_find(CIPHER_AES256_GCM);
    if (cipherId == CIPHER_AES256_CTR) {
        c = key_exchange_cipher();
    }
    c.cipher_id = uint32_t(cipherId);
    BufferPtr keyBytes = toBuffer(QByteArray(keyLength, 'k'));
    cipher_key key{ c, keyBytes.get() };

    BufferPtr p = plain.isNull() ? BufferPtr() : toBuffer(plain + 'x');
    if (p && plain.isEmpty()) {
        p->length = 0;
    }
    BufferPtr a = aad.isNull() ? BufferPtr() : toBuffer(aad + 'x');
    if (a && aad.isEmpty()) {
        a->length = 0;
    }
    BufferPtr iv = ivLength > 0 ? toBuffer(QByteArray(ivLength, 'i')) : BufferPtr();
    CipherResultPtr result(engine.encrypt_data(p.get(), a.get(), &key, iv.get()));
    QCOMPARE(result != nullptr, ok);
    QVERIFY(engine.encrypt_data(p.get(), a.get(), nullptr, iv.get()) == nullptr);
}

void tst_CryptoEngine::decryptRefuses_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("ok");
    QTest::newRow("untouched gcm") << "" << true;
    QTest::newRow("ctr key on gcm result") << "ctr key" << false;
    QTest::newRow("no cipher text") << "no text" << false;
    QTest::newRow("empty cipher text") << "empty text" << false;
    QTest::newRow("no tag") << "no tag" << false;
    QTest::newRow("15-byte tag") << "short tag" << false;
    QTest::newRow("11-byte iv") << "short iv" << false;
    QTest::newRow("31-byte key") << "short key" << false;
    QTest::newRow("unknown cipher id") << "id 2" << false;
    QTest::newRow("untouched ctr") << "ctr" << true;
    QTest::newRow("ctr, authenticated only") << "ctr authenticated only" << false;
    QTest::newRow("ctr with aad") << "ctr aad" << false;
    QTest::newRow("gcm key on ctr result") << "ctr, gcm key" << false;
}

void tst_CryptoEngine::decryptRefuses()
{
    QFETCH(QString, change);
    QFETCH(bool, ok);
    const crypto_engine engine = openssl_crypto_engine();
    const bool ctr = change.startsWith("ctr") && change != "ctr key";
    CipherKeyPtr key = ctr ? ctrKey() : gcmKey();
    CipherResultPtr result(
        engine.encrypt_data(toBuffer("plain text").get(), nullptr, key.get(), nullptr));
    QVERIFY(result);
    CipherKeyPtr other = change == "ctr key" ? ctrKey() : change == "ctr, gcm key" ? gcmKey()
                                                                                : nullptr;
    cipher_key *useKey = other ? other.get() : key.get();
    BufferPtr aad = change == "ctr aad" ? toBuffer("aad") : BufferPtr();

    crypto_buffer *saved = nullptr; // a part taken off the result, put back afterwards
    crypto_buffer **slot = nullptr;
    if (change == "no text" || change == "empty text") {
        slot = &result->cipher_text;
    } else if (change == "no tag") {
        slot = &result->auth_tag;
    }
    if (slot) {
        saved = *slot;
        *slot = nullptr;
    }
    BufferPtr empty = toBuffer("x");
    if (change == "empty text") {
        empty->length = 0;
        result->cipher_text = empty.get();
    }
    if (change == "short tag") {
        result->auth_tag->length = 15;
    }
    if (change == "short iv") {
        result->iv->length = 11;
    }
    if (change == "short key") {
        key->key_data->length = 31;
    }
    if (change == "id 2") {
        result->cipher.cipher_id = 2;
        key->cipher.cipher_id = 2;
    }
    const bool authenticatedOnly = change == "ctr authenticated only";

    BufferPtr plain(engine.decrypt_data(result.get(), aad.get(), useKey, authenticatedOnly));
    QCOMPARE(plain != nullptr, ok);
    if (plain) {
        QCOMPARE(toBytes(plain.get()), QByteArray("plain text"));
    }
    QVERIFY(engine.decrypt_data(nullptr, nullptr, useKey, false) == nullptr);
    QVERIFY(engine.decrypt_data(result.get(), nullptr, nullptr, false) == nullptr);

    // Restore what the destroy functions expect to free.
    if (change == "empty text") {
        result->cipher_text = nullptr;
    }
    if (slot) {
        *slot = saved;
    }
    if (change == "short tag") {
        result->auth_tag->length = 16;
    }
    if (change == "short iv") {
        result->iv->length = 12;
    }
}

void tst_CryptoEngine::randomBytesAndKeys()
{
    const crypto_engine engine = openssl_crypto_engine();
    QVERIFY(engine.random_bytes(0) == nullptr);
    QVERIFY(engine.random_bytes(size_t(INT_MAX) + 1) == nullptr);
    BufferPtr a(engine.random_bytes(64));
    BufferPtr b(engine.random_bytes(64));
    QCOMPARE(int(a->length), 64);
    QVERIFY(toBytes(a.get()) != toBytes(b.get()));

    for (int id : { CIPHER_AES256_GCM, CIPHER_AES256_CTR }) {
        CipherKeyPtr k1(engine.random_key(*cipher_find(uchar(id))));
        CipherKeyPtr k2(engine.random_key(*cipher_find(uchar(id))));
        QVERIFY(k1 && k2);
        QCOMPARE(int(k1->cipher.cipher_id), id);
        QCOMPARE(int(k1->key_data->length), 32);
        QVERIFY(toBytes(k1->key_data) != toBytes(k2->key_data));
    }
}

void tst_CryptoEngine::hashKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("digestId");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray abc("abc");
    const QByteArray twoBlocks256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const QByteArray twoBlocks512(
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
        "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu");
    // FIPS 180 examples.
    QTest::newRow("sha-256 abc") << abc << 1 << QByteArray::fromHex(
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("sha-256 two blocks") << twoBlocks256 << 1 << QByteArray::fromHex(
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("sha-384 abc") << abc << 2 << QByteArray::fromHex(
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
        "8086072ba1e7cc2358baeca134c825a7");
    QTest::newRow("sha-384 two blocks") << twoBlocks512 << 2 << QByteArray::fromHex(
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
        "fcc7c71a557e2db966c3e9fa91746039");
    QTest::newRow("sha-512 abc") << abc << 3 << QByteArray::fromHex(
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    QTest::newRow("sha-512 two blocks") << twoBlocks512 << 3 << QByteArray::fromHex(
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
        "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    QTest::newRow("sha-256 empty") << QByteArray("") << 1 << QByteArray::fromHex(
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

void tst_CryptoEngine::hashKnownAnswers()
{
    QFETCH(QByteArray, message);
    QFETCH(int, digestId);
    QFETCH(QByteArray, expected);
    const crypto_engine engine = openssl_crypto_engine();
    BufferPtr data = toBuffer(message + 'x');
    data->length = quint64(message.size()); // lets the empty message exist
    BufferPtr out(engine.hash_data(data.get(), nullptr, digestOf(digestId)));
    QCOMPARE(toBytes(out.get()), expected);
}

void tst_CryptoEngine::hashOfTwoParts()
{
    const crypto_engine engine = openssl_crypto_engine();
    BufferPtr out(engine.hash_data(toBuffer("abc").get(), toBuffer("def").get(), digest_sha256()));
    QCOMPARE(toBytes(out.get()), QCryptographicHash::hash("abcdef", QCryptographicHash::Sha256));
    BufferPtr long512(engine.hash_data(toBuffer(QByteArray(1000, 'a')).get(),
                                       toBuffer(QByteArray(3000, 'b')).get(), digest_sha512()));
    QCOMPARE(toBytes(long512.get()), QCryptographicHash::hash(QByteArray(1000, 'a')
                                                                  + QByteArray(3000, 'b'),
                                                              QCryptographicHash::Sha512));

    digest unknown{ 4, 32 };
    QVERIFY(engine.hash_data(toBuffer("abc").get(), nullptr, unknown) == nullptr);
    QVERIFY(engine.hash_data(nullptr, toBuffer("abc").get(), digest_sha256()) == nullptr);
}

void tst_CryptoEngine::hmacKnownAnswers_data()
{
    // RFC 4231 test cases 1 to 4, 6 and 7 (case 5 truncates its output).
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<QByteArray>("sha384");
    QTest::addColumn<QByteArray>("sha512");
    QByteArray key4;
    for (int i = 1; i <= 25; ++i) {
        key4.append(char(i));
    }
    QTest::newRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
        << QByteArray::fromHex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7")
        << QByteArray::fromHex("afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59c"
                               "faea9ea9076ede7f4af152e8b2fa9cb6")
        << QByteArray::fromHex("87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
                               "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
    QTest::newRow("case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << QByteArray::fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
        << QByteArray::fromHex("af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
                               "8e2240ca5e69e2c78b3239ecfab21649")
        << QByteArray::fromHex("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                               "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
    QTest::newRow("case 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
        << QByteArray::fromHex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe")
        << QByteArray::fromHex("88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b"
                               "2a5ab39dc13814b94e3ab6e101a34f27")
        << QByteArray::fromHex("fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
                               "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb");
    QTest::newRow("case 4") << key4 << QByteArray(50, '\xcd')
        << QByteArray::fromHex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b")
        << QByteArray::fromHex("3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e"
                               "6801dd23c4a7d679ccf8a386c674cffb")
        << QByteArray::fromHex("b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
                               "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd");
    QTest::newRow("case 6: key longer than a block") << QByteArray(131, '\xaa')
        << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray::fromHex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54")
        << QByteArray::fromHex("4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c6"
                               "0c2ef6ab4030fe8296248df163f44952")
        << QByteArray::fromHex("80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
                               "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598");
    QTest::newRow("case 7: key and data longer than a block") << QByteArray(131, '\xaa')
        << QByteArray("This is a test using a larger than block-size key and a larger than "
                      "block-size data. The key needs to be hashed before being used by the "
                      "HMAC algorithm.")
        << QByteArray::fromHex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2")
        << QByteArray::fromHex("6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5"
                               "a678cc31e799176d3860e6110c46523e")
        << QByteArray::fromHex("e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
                               "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58");
}

void tst_CryptoEngine::hmacKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, sha256);
    QFETCH(QByteArray, sha384);
    QFETCH(QByteArray, sha512);
    const crypto_engine engine = openssl_crypto_engine();
    BufferPtr k = toBuffer(key);
    BufferPtr d = toBuffer(data);
    const QByteArray expected[] = { sha256, sha384, sha512 };
    for (int id = 1; id <= 3; ++id) {
        BufferPtr mac(engine.hmac_compute(d.get(), k.get(), digestOf(id)));
        QCOMPARE(toBytes(mac.get()), expected[id - 1]);
        QVERIFY(engine.hmac_check(d.get(), k.get(), digestOf(id), toBuffer(expected[id - 1]).get()));
    }
}

void tst_CryptoEngine::hmacCheck()
{
    const crypto_engine engine = openssl_crypto_engine();
    BufferPtr key = toBuffer("key");
    BufferPtr data = toBuffer("data");
    BufferPtr mac(engine.hmac_compute(data.get(), key.get(), digest_sha256()));
    QVERIFY(engine.hmac_check(data.get(), key.get(), digest_sha256(), mac.get()));

    QByteArray flipped = toBytes(mac.get());
    flipped[31] = char(flipped[31] ^ 0x80);
    QVERIFY(!engine.hmac_check(data.get(), key.get(), digest_sha256(), toBuffer(flipped).get()));
    QVERIFY(!engine.hmac_check(data.get(), key.get(), digest_sha256(),
                               toBuffer(toBytes(mac.get()).left(31)).get()));
    QVERIFY(!engine.hmac_check(data.get(), key.get(), digest_sha512(), mac.get()));
    QVERIFY(!engine.hmac_check(data.get(), toBuffer("kez").get(), digest_sha256(), mac.get()));
    QVERIFY(!engine.hmac_check(data.get(), key.get(), digest_sha256(), nullptr));
    QVERIFY(!engine.hmac_check(nullptr, key.get(), digest_sha256(), mac.get()));
    digest unknown{ 0, 32 };
    QVERIFY(engine.hmac_compute(data.get(), key.get(), unknown) == nullptr);
}

void tst_CryptoEngine::hkdfKnownAnswers_data()
{
    // RFC 5869 test cases 1 to 3 (SHA-256): input key, salt, info, PRK, OKM.
    QTest::addColumn<QByteArray>("ikm");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("prk");
    QTest::addColumn<QByteArray>("okm");
    auto range = [](int from, int to) {
        QByteArray bytes;
        for (int i = from; i <= to; ++i) {
            bytes.append(char(i));
        }
        return bytes;
    };
    QTest::newRow("case 1") << QByteArray(22, '\x0b') << range(0x00, 0x0c) << range(0xf0, 0xf9)
        << QByteArray::fromHex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5")
        << QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                               "34007208d5b887185865");
    QTest::newRow("case 2: long inputs") << range(0x00, 0x4f) << range(0x60, 0xaf)
        << range(0xb0, 0xff)
        << QByteArray::fromHex("06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244")
        << QByteArray::fromHex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
                               "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
                               "cc30c58179ec3e87c14c01d5c1f3434f1d87");
    QTest::newRow("case 3: no salt, no info") << QByteArray(22, '\x0b') << QByteArray()
        << QByteArray()
        << QByteArray::fromHex("19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04")
        << QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                               "9d201395faa4b61a96c8");
}

void tst_CryptoEngine::hkdfKnownAnswers()
{
    QFETCH(QByteArray, ikm);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, prk);
    QFETCH(QByteArray, okm);
    BufferPtr s = salt.isEmpty() ? BufferPtr() : toBuffer(salt);
    BufferPtr i = info.isEmpty() ? BufferPtr() : toBuffer(info);
    BufferPtr full(hkdf_extract_expand(toBuffer(ikm).get(), s.get(), i.get(), digest_sha256(),
                                       size_t(okm.size())));
    QCOMPARE(toBytes(full.get()), okm);
    BufferPtr expanded(hkdf_expand_only(toBuffer(prk).get(), i.get(), digest_sha256(),
                                        size_t(okm.size())));
    QCOMPARE(toBytes(expanded.get()), okm);
}

void tst_CryptoEngine::hkdfLimits()
{
    BufferPtr key = toBuffer(QByteArray(32, 'k'));
    BufferPtr info1024 = toBuffer(QByteArray(1024, 'i'));
    BufferPtr info1025 = toBuffer(QByteArray(1025, 'i'));
    BufferPtr ok(hkdf_extract_expand(key.get(), nullptr, info1024.get(), digest_sha256(), 32));
    QVERIFY(ok);
    QVERIFY(hkdf_extract_expand(key.get(), nullptr, info1025.get(), digest_sha256(), 32) == nullptr);
    QVERIFY(hkdf_expand_only(key.get(), info1025.get(), digest_sha512(), 64) == nullptr);
    BufferPtr expand1024(hkdf_expand_only(key.get(), info1024.get(), digest_sha512(), 64));
    QCOMPARE(int(expand1024->length), 64);

    // Output: at most 255 hash blocks, at least one byte.
    BufferPtr longest(hkdf_extract_expand(key.get(), nullptr, nullptr, digest_sha256(), 255 * 32));
    QVERIFY(longest);
    QVERIFY(hkdf_extract_expand(key.get(), nullptr, nullptr, digest_sha256(), 255 * 32 + 1)
            == nullptr);
    QVERIFY(hkdf_extract_expand(key.get(), nullptr, nullptr, digest_sha256(), 0) == nullptr);
    QVERIFY(hkdf_extract_expand(nullptr, nullptr, nullptr, digest_sha256(), 32) == nullptr);
    digest unknown{ 9, 32 };
    QVERIFY(hkdf_extract_expand(key.get(), nullptr, nullptr, unknown, 32) == nullptr);

    // SHA-384 and SHA-512 derive with their own hash: outputs differ per hash.
    BufferPtr d384(hkdf_extract_expand(key.get(), nullptr, nullptr, *digest_find(2), 32));
    BufferPtr d512(hkdf_extract_expand(key.get(), nullptr, nullptr, digest_sha512(), 32));
    QVERIFY(toBytes(d384.get()) != toBytes(d512.get()));
    QVERIFY(toBytes(d384.get()) != toBytes(ok.get()));
}

QTEST_APPLESS_MAIN(tst_CryptoEngine)
#include "tst_crypto_engine.moc"
