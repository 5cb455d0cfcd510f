// Key derivation: the algorithm table, the serialised head, and known answers.
// scrypt: RFC 7914 section 12 vectors, and ids 1 and 4 against Python's
// hashlib.scrypt (OpenSSL's implementation, not libscrypt). bcrypt: "$2y$15$"
// against the pyca bcrypt module. HKDF: RFC 5869 test case 1, and ids 7 to 9
// against pyca cryptography's HKDF / HKDFExpand. The fixed expected bytes
// were made by those implementations.

#include <QtTest>

#include "crypto_test_util.h"
#include "kdf.h"

Q_DECLARE_METATYPE(kdf_algo)

namespace {

struct MetaDeleter {
    void operator()(kdf_meta *meta) const { kdf_meta_destroy(&meta); }
};
using MetaPtr = std::unique_ptr<kdf_meta, MetaDeleter>;

struct ResultDeleter {
    void operator()(kdf_result *result) const { kdf_result_destroy(&result); }
};
using ResultPtr = std::unique_ptr<kdf_result, ResultDeleter>;

// A meta over copies of salt and info (empty arrays stand for none).
MetaPtr makeMeta(kdf_algo algo, const QByteArray &salt, const QByteArray &info = QByteArray())
{
    BufferPtr s = salt.isEmpty() ? BufferPtr() : toBuffer(salt);
    BufferPtr i = info.isEmpty() ? BufferPtr() : toBuffer(info);
    kdf_meta *meta = kdf_meta_create(algo, s.get(), i.get());
    if (meta != nullptr) {
        s.release();
        i.release();
    }
    return MetaPtr(meta);
}

QByteArray derive(const kdf_meta *meta, const QByteArray &input)
{
    BufferPtr in = toBuffer(input);
    BufferPtr out(kdf_derive(meta, in.get()));
    return toBytes(out.get());
}

kdf_algo row(uint32_t id)
{
    const kdf_algo *algo = kdf_algo_find(id);
    return algo != nullptr ? *algo : kdf_algo{};
}

const QByteArray kPassword("correct horse battery staple");

} // namespace

class tst_Kdf : public QObject {
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void metaValidity_data();
    void metaValidity();
    void head_data();
    void head();
    void serialize();
    void scryptKnownAnswers_data();
    void scryptKnownAnswers();
    void bcryptKnownAnswer();
    void bcryptFailureIsNotKeyMaterial();
    void bcryptIgnoresLaterBytes();
    void bcryptNewSalt();
    void hkdfKnownAnswers_data();
    void hkdfKnownAnswers();
    void withParamsCopiesMeta();
};

void tst_Kdf::table_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("saltLen");
    QTest::addColumn<int>("outputLen");
    QTest::addColumn<uint>("cost");
    QTest::newRow("scrypt 2^17") << 1u << 1u << 16 << 32 << 0x110801u;
    QTest::newRow("scrypt 2^18") << 2u << 1u << 16 << 32 << 0x120801u;
    QTest::newRow("scrypt 2^19") << 3u << 1u << 16 << 32 << 0x130801u;
    QTest::newRow("scrypt 2^20") << 4u << 1u << 16 << 32 << 0x140801u;
    QTest::newRow("bcrypt") << 5u << 0u << 22 << 64 << 15u;
    QTest::newRow("HKDF SHA-256") << 6u << 2u << 32 << 32 << 0u;
    QTest::newRow("HKDF SHA-384") << 7u << 2u << 48 << 48 << 0u;
    QTest::newRow("HKDF SHA-512") << 8u << 2u << 64 << 64 << 0u;
    QTest::newRow("HKDF expand SHA-512") << 9u << 2u << 64 << 0 << 0u;
}

void tst_Kdf::table()
{
    QFETCH(uint, id);
    QFETCH(uint, type);
    QFETCH(int, saltLen);
    QFETCH(int, outputLen);
    QFETCH(uint, cost);
    const kdf_algo *algo = kdf_algo_find(id);
    QVERIFY(algo);
    QCOMPARE(algo->kdf_id, id);
    QCOMPARE(algo->kdf_type, type);
    QCOMPARE(int(algo->salt_len), saltLen);
    QCOMPARE(int(algo->output_len), outputLen);
    QCOMPARE(algo->cost, cost);
    QCOMPARE(sizeof(kdf_algo), size_t(16));
    QVERIFY(!kdf_algo_find(0));
    QVERIFY(!kdf_algo_find(10));
}

void tst_Kdf::metaValidity_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("ok");
    QTest::newRow("scrypt salt of 16") << 1u << QByteArray(16, 'a') << QByteArray() << true;
    QTest::newRow("scrypt salt of 15") << 1u << QByteArray(15, 'a') << QByteArray() << false;
    QTest::newRow("scrypt without salt") << 1u << QByteArray() << QByteArray("i") << false;
    QTest::newRow("bcrypt salt of 22") << 5u << QByteArray(22, 'a') << QByteArray() << true;
    QTest::newRow("bcrypt salt of 16") << 5u << QByteArray(16, 'a') << QByteArray() << false;
    QTest::newRow("HKDF salt only") << 8u << QByteArray(5, 'a') << QByteArray() << true;
    QTest::newRow("HKDF info only") << 8u << QByteArray() << QByteArray("i") << true;
    QTest::newRow("HKDF neither") << 8u << QByteArray() << QByteArray() << false;
}

void tst_Kdf::metaValidity()
{
    QFETCH(uint, id);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(bool, ok);
    MetaPtr meta = makeMeta(row(id), salt, info);
    QCOMPARE(bool(meta), ok);
    if (meta) {
        MetaPtr copy(kdf_meta_copy(meta.get()));
        QVERIFY(copy);
        QCOMPARE(toBytes(copy->salt), salt);
        QCOMPARE(toBytes(copy->info), info);
    }

    // A row that is not in the table cannot describe a derivation.
    kdf_algo bogus = row(id);
    bogus.kdf_type = (bogus.kdf_type + 1) % 3;
    QVERIFY(!makeMeta(bogus, salt, info));
}

void tst_Kdf::head_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<int>("headLen");
    QTest::addColumn<bool>("parses");
    QTest::newRow("scrypt 1") << "\x01" + QByteArray(16, 's') << 17 << true;
    QTest::newRow("scrypt 4 with a body") << "\x04" + QByteArray(30, 's') << 17 << true;
    QTest::newRow("scrypt short salt") << "\x01" + QByteArray(15, 's') << 17 << false;
    QTest::newRow("bcrypt") << "\x05" + QByteArray(22, 'b') << 23 << true;
    QTest::newRow("bcrypt short salt") << "\x05" + QByteArray(21, 'b') << 23 << false;
    QTest::newRow("HKDF 6") << "\x06" + QByteArray(32, 'h') << 0 << false;
    QTest::newRow("HKDF 9") << "\x09" + QByteArray(64, 'h') << 0 << false;
    QTest::newRow("id 0") << QByteArray(17, '\0') << 0 << false;
    QTest::newRow("id 10") << "\x0a" + QByteArray(16, 's') << 0 << false;
    QTest::newRow("id only") << QByteArray("\x01") << 0 << false;
}

void tst_Kdf::head()
{
    QFETCH(QByteArray, blob);
    QFETCH(int, headLen);
    QFETCH(bool, parses);
    BufferPtr buf = toBuffer(blob);
    QCOMPARE(int(kdf_meta_head_len(buf.get())), headLen);
    MetaPtr meta(kdf_meta_from_buffer(buf.get()));
    QCOMPARE(bool(meta), parses);
    if (meta) {
        QCOMPARE(meta->algo.kdf_id, uint(uint8_t(blob.at(0))));
        QCOMPARE(toBytes(meta->salt), blob.mid(1, headLen - 1));
        QVERIFY(meta->info == nullptr);
    }
}

void tst_Kdf::serialize()
{
    MetaPtr scrypt = makeMeta(row(1), QByteArray(16, 's'));
    BufferPtr head(kdf_meta_serialize(scrypt.get()));
    QCOMPARE(toBytes(head.get()), "\x01" + QByteArray(16, 's'));

    MetaPtr bcrypt = makeMeta(row(5), QByteArray(22, 'b'));
    head.reset(kdf_meta_serialize(bcrypt.get()));
    QCOMPARE(toBytes(head.get()), "\x05" + QByteArray(22, 'b'));

    MetaPtr infoOnly = makeMeta(row(8), QByteArray(), QByteArray("info"));
    QVERIFY(!BufferPtr(kdf_meta_serialize(infoOnly.get())));
}

void tst_Kdf::scryptKnownAnswers_data()
{
    QTest::addColumn<kdf_algo>("algo");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("expected");

    auto withSalt = [](uint32_t id, int saltLen, int outputLen, uint32_t cost) {
        kdf_algo algo = row(id);
        algo.salt_len = uint8_t(saltLen);
        algo.output_len = uint8_t(outputLen);
        if (cost != 0) {
            algo.cost = cost;
        }
        return algo;
    };
    QTest::newRow("RFC 7914 N=1024 r=8 p=16")
        << withSalt(1, 4, 64, 0x0a0810) << QByteArray("password") << QByteArray("NaCl")
        << QByteArray::fromHex("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                               "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
    QTest::newRow("RFC 7914 N=16384 r=8 p=1")
        << withSalt(1, 14, 64, 0x0e0801) << QByteArray("pleaseletmein")
        << QByteArray("SodiumChloride")
        << QByteArray::fromHex("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
                               "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
    // The last RFC vector has exactly the parameters of id 4.
    QTest::newRow("RFC 7914 N=2^20 on id 4's row")
        << withSalt(4, 14, 64, 0) << QByteArray("pleaseletmein") << QByteArray("SodiumChloride")
        << QByteArray::fromHex("2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa47"
                               "8e56fd8f4ba5d09ffa1c6d927c40f4c337304049e8a952fbcbf45c6fa77a41a4");
    QTest::newRow("id 1") << row(1) << kPassword << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                          << QByteArray::fromHex("1b2946da71f41179e83b99dc33842d15741b87c4121c8c7f3781c1df864fb58b");
    QTest::newRow("id 4") << row(4) << kPassword << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                          << QByteArray::fromHex("92ab794421d93a2b7023b62e38148858be553eef500364fe2ec471c8ce0af8aa");
}

void tst_Kdf::scryptKnownAnswers()
{
    QFETCH(kdf_algo, algo);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, expected);
    MetaPtr meta = makeMeta(algo, salt);
    QVERIFY(meta);
    QCOMPARE(derive(meta.get(), password), expected);
}

void tst_Kdf::bcryptKnownAnswer()
{
    MetaPtr meta = makeMeta(row(5), QByteArray("Ro0CUfOqk6cXEKf3dyaM7O"));
    QVERIFY(meta);
    const QByteArray hash = derive(meta.get(), kPassword);
    QCOMPARE(hash, QByteArray("$2y$15$Ro0CUfOqk6cXEKf3dyaM7O5z.XdDNROKuIfTDBkRhbnRkEDN6TQ4a"));
}

// libxcrypt answers a setting it cannot use with a failure token ("*0" or
// "*1") or nothing; neither may come back as derived bytes.
void tst_Kdf::bcryptFailureIsNotKeyMaterial()
{
    MetaPtr badSalt = makeMeta(row(5), QByteArray(22, '!'));
    QVERIFY(badSalt);
    QVERIFY(derive(badSalt.get(), kPassword).isEmpty());

    // A bcrypt meta whose id is not 5 is refused before bcrypt runs.
    kdf_algo other = row(5);
    other.kdf_id = 4;
    kdf_meta forged{ other, nullptr, nullptr };
    BufferPtr salt = toBuffer(QByteArray("Ro0CUfOqk6cXEKf3dyaM7O"));
    forged.salt = salt.get();
    BufferPtr in = toBuffer(kPassword);
    QVERIFY(!BufferPtr(kdf_derive(&forged, in.get())));
}

// bcrypt sees its input only up to the first zero byte and only its first
// 72 bytes: inputs that differ only beyond that give the same key, so nothing
// may depend on those bytes.
void tst_Kdf::bcryptIgnoresLaterBytes()
{
    MetaPtr meta = makeMeta(row(5), QByteArray("Ro0CUfOqk6cXEKf3dyaM7O"));
    QVERIFY(meta);
    const QByteArray first72(72, 'p');
    const QByteArray a = derive(meta.get(), first72 + "one");
    QVERIFY(!a.isEmpty());
    QCOMPARE(derive(meta.get(), first72 + "two"), a);
    QCOMPARE(derive(meta.get(), kPassword + QByteArray("\0after", 6)),
             QByteArray("$2y$15$Ro0CUfOqk6cXEKf3dyaM7O5z.XdDNROKuIfTDBkRhbnRkEDN6TQ4a"));
}

void tst_Kdf::bcryptNewSalt()
{
    BufferPtr in = toBuffer(kPassword);
    ResultPtr result(kdf_new_salt(kdf_algo_find(5), in.get()));
    QVERIFY(result);
    const QByteArray salt = toBytes(result->meta->salt);
    QCOMPARE(salt.size(), 22);
    const QByteArray hash = toBytes(result->hash);
    QCOMPARE(hash.size(), 60);
    QVERIFY(hash.startsWith("$2y$15$" + salt));

    // The same password and salt give the same text again.
    QCOMPARE(derive(result->meta, kPassword), hash);
}

void tst_Kdf::hkdfKnownAnswers_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("outputLen");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ikm(22, '\x0b');
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c");
    const QByteArray info = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9");
    QByteArray prk;
    for (int i = 0; i < 64; ++i) {
        prk.append(char(i));
    }
    QTest::newRow("RFC 5869 case 1 on id 6")
        << 6u << 42 << ikm << salt << info
        << QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                               "34007208d5b887185865");
    QTest::newRow("id 7") << 7u << 48 << ikm << salt << info
                          << QByteArray::fromHex(
                                 "9b5097a86038b805309076a44b3a9f38063e25b516dcbf369f394cfab43685f7"
                                 "48b6457763e4f0204fc5d95d1da3e625");
    QTest::newRow("id 8") << 8u << 64 << ikm << salt << info
                          << QByteArray::fromHex(
                                 "832390086cda71fb47625bb5ceb168e4c8e26a1a16ed34d9fc7fe92c14815793"
                                 "38da362cb8d9f925d7cbcce0dff7098769cf15959867d571c1715450cb530137");
    QTest::newRow("id 8 without salt") << 8u << 64 << ikm << QByteArray() << info
                                       << QByteArray::fromHex(
                                              "5381877f912df8257626c548528eff28829b76d7d528e9590d68c8b17a0086d7"
                                              "0a5e1328d508c25479d8d5e0503c12f3939510b85b358339678c3541f06da33a");
    QTest::newRow("id 9") << 9u << 64 << prk << QByteArray() << info
                          << QByteArray::fromHex(
                                 "fd34951b2073fcf10480a76b20745a4ee8bbf3cf268b9951f27276ae2b9ce14b"
                                 "80a30c812dde8deb8e7c0f9054d2714eee010aef392f31341232d35837c7bb40");
    QTest::newRow("id 9 at its table length") << 9u << 0 << prk << QByteArray() << info
                                              << QByteArray();
}

void tst_Kdf::hkdfKnownAnswers()
{
    QFETCH(uint, id);
    QFETCH(int, outputLen);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, expected);
    kdf_algo algo = row(id);
    algo.output_len = uint8_t(outputLen);
    MetaPtr meta = makeMeta(algo, salt, info);
    QVERIFY(meta);
    QCOMPARE(derive(meta.get(), input), expected);
}

void tst_Kdf::withParamsCopiesMeta()
{
    kdf_algo algo = row(6);
    MetaPtr meta = makeMeta(algo, QByteArray(32, 's'), QByteArray("info"));
    BufferPtr in = toBuffer(QByteArray(32, 'k'));
    ResultPtr result(kdf_with_params(meta.get(), in.get()));
    QVERIFY(result);
    QVERIFY(result->meta != meta.get());
    QCOMPARE(toBytes(result->meta->salt), toBytes(meta->salt));
    QCOMPARE(toBytes(result->meta->info), QByteArray("info"));
    QCOMPARE(toBytes(result->hash), derive(meta.get(), QByteArray(32, 'k')));

    ResultPtr fresh(kdf_new_salt(&algo, in.get()));
    QVERIFY(fresh);
    QCOMPARE(fresh->meta->salt->length, 32u);
    QCOMPARE(fresh->hash->length, 32u);
    QVERIFY(!ResultPtr(kdf_with_params(nullptr, in.get())));
}

QTEST_APPLESS_MAIN(tst_Kdf)
#include "tst_kdf.moc"
