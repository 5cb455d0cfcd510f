// P-521 keys, ECDSA and ECDH against published vectors: RFC 6979 A.2.7
// (key and SHA-512 signature over "sample"), NIST CAVP ECC CDH (P-521,
// COUNT 0) and RFC 5903 section 8.3. The private keys are the vectors'
// scalars in their RFC 5915 DER form (with the public point).

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto_test_util.h"
#include "ec_key.h"

namespace {

struct KeyDeleter {
    void operator()(ec_key *key) const { ec_key_destroy(&key); }
};
using KeyPtr = std::unique_ptr<ec_key, KeyDeleter>;

struct SigDeleter {
    void operator()(ecdsa_result *sig) const { ecdsa_result_destroy(&sig); }
};
using SigPtr = std::unique_ptr<ecdsa_result, SigDeleter>;

const char kRfc6979Der[] =
    "3081dc020101044200fad06daa62ba3b25d2fb40133da757205de67f5bb0018fee8c86e1b68c7e75caa896eb32"
    "f1f47c70855836a6d16fcc1466f6d8fbec67db89ec0c08b0e996b83538a00706052b81040023a181890381860004"
    "01894550d0785932e00eaa23b694f213f8c3121f86dc97a04e5a7167db4e5bcd371123d46e45db6b5d5370a7f20f"
    "b633155d38ffa16d2bd761dcac474b9a2f5023a400493101c962cd4d2fddf782285e64584139c2f91b47f87ff823"
    "54d6630f746a28a0db25741b5b34a828008b22acc23f924faafbd4d33f81ea66956dfeaa2bfdfcf5";
const char kRfc6979Pub[] =
    "000401894550d0785932e00eaa23b694f213f8c3121f86dc97a04e5a7167db4e5bcd371123d46e45db6b5d5370a7"
    "f20fb633155d38ffa16d2bd761dcac474b9a2f5023a400493101c962cd4d2fddf782285e64584139c2f91b47f87f"
    "f82354d6630f746a28a0db25741b5b34a828008b22acc23f924faafbd4d33f81ea66956dfeaa2bfdfcf5";
// RFC 6979 A.2.7, SHA-512, message "sample".
const char kSampleR[] =
    "00c328fafcbd79dd77850370c46325d987cb525569fb63c5d3bc53950e6d4c5f174e25a1ee9017b5d450606add15"
    "2b534931d7d4e8455cc91f9b15bf05ec36e377fa";
const char kSampleS[] =
    "00617cce7cf5064806c467f678d3b4080d6f1cc50af26ca209417308281b68af282623eaa63e5b5c0723d8b8c37f"
    "f0777b1a20f8ccb1dccc43997f1ee0e44da4a67a";

// NIST CAVP KAS ECC CDH primitive, P-521, COUNT = 0.
const char kCavpIutDer[] =
    "3081dc0201010442017eecc07ab4b329068fba65e56a1f8890aa935e57134ae0ffcce802735151f4eac6564f6ee9"
    "974c5e6887a1fefee5743ae2241bfeb95d5ce31ddcb6f9edb4d6fc47a00706052b81040023a18189038186000400"
    "602f9d0cf9e526b29e22381c203c48a886c2b0673033366314f1ffbcba240ba42f4ef38a76174635f91e6b4ed342"
    "75eb01c8467d05ca80315bf1a7bbd945f550a501b7c85f26f5d4b2d7355cf6b02117659943762b6d1db5ab4f1dbc"
    "44ce7b2946eb6c7de342962893fd387d1b73d7a8672d1f236961170b7eb3579953ee5cdc88cd2d";
const char kCavpPeerPub[] =
    "0004"
    "00685a48e86c79f0f0875f7bc18d25eb5fc8c0b07e5da4f4370f3a9490340854334b1e1b87fa395464c60626124a"
    "4e70d0f785601d37c09870ebf176666877a2046d"
    "01ba52c56fc8776d9e8f5db4f0cc27636d0b741bbe05400697942e80b739884a83bde99e0f6716939e632bc8986f"
    "a18dccd443a348b6c3e522497955a4f3c302f676";
const char kCavpZ[] =
    "005fc70477c3e63bc3954bd0df3ea0d1f41ee21746ed95fc5e1fdf90930d5e136672d72cc770742d1711c3c3a4c3"
    "34a0ad9759436a4d3c5bf6e74b9578fac148c831";

// RFC 5903 section 8.3 (521-bit random ECP group).
const char kRfc5903IDer[] =
    "3081dc02010104420037ade9319a89f4dabdb3ef411aaccca5123c61acab57b5393dce47608172a095aa85a30fe1"
    "c2952c6771d937ba9777f5957b2639bab072462f68c27a57382d4a52a00706052b81040023a18189038186000400"
    "15417e84dbf28c0ad3c278713349dc7df153c897a1891bd98bab4357c9ecbee1e3bf42e00b8e380aeae57c2d1075"
    "64941885942af5a7f4601723c4195d176ced3e017cae20b6641d2eeb695786d8c946146239d099e18e1d5a514c73"
    "9d7cb4a10ad8a788015ac405d7799dc75e7b7d5b6cf2261a6a7f1507438bf01beb6ca3926f9582";
const char kRfc5903RDer[] =
    "3081dc02010104420145ba99a847af43793fdd0e872e7cdfa16be30fdc780f97bccc3f078380201e9c677d600b34"
    "3757a3bdbf2a3163e4c2f869cca7458aa4a4effc311f5cb151685eb9a00706052b81040023a18189038186000400"
    "d0b3975ac4b799f5bea16d5e13e9af971d5e9b984c9f39728b5e5739735a219b97c356436adc6e95bb0352f6be64"
    "a6c2912d4ef2d0433ced2b6171640012d9460f015c68226383956e3bd066e797b623c27ce0eac2f551a10c2c724d"
    "9852077b87220b6536c5c408a1d2aebb8e86d678ae49cb57091f4732296579ab44fcd17f0fc56a";
const char kRfc5903RPubCompressed[] =
    "00"
    "0200d0b3975ac4b799f5bea16d5e13e9af971d5e9b984c9f39728b5e5739735a219b97c356436adc6e95bb0352f6"
    "be64a6c2912d4ef2d0433ced2b6171640012d9460f";
const char kRfc5903Gir[] =
    "01144c7d79ae6956bc8edb8e7c787c4521cb086fa64407f97894e5e6b2d79b04d1427e73ca4baa240a3478685981"
    "0c06b3c715a3a8cc3151f2bee417996d19f3ddea";

const char kP256Der[] =
    "30770201010420b76fddc7cb9b810f8a530569ec6e1e1f999c238c780f0f25baa24a770fba2bb7a00a06082a8648"
    "ce3d030107a14403420004ae443ee5e79ecc5cf2a7fafc52056f9603f663250da129b8f4f73c1daa27c8eb5a142a"
    "51e865b073cf71147882760f80ded568b1f6359c9f253cc80408bf3edf";
const char kP256Point[] =
    "04ae443ee5e79ecc5cf2a7fafc52056f9603f663250da129b8f4f73c1daa27c8eb5a142a51e865b073cf71147882"
    "760f80ded568b1f6359c9f253cc80408bf3edf";

digest digestOf(uint32_t id)
{
    const digest *dg = digest_find(id);
    return dg != nullptr ? *dg : digest{ id, 64 };
}

KeyPtr importHex(const QByteArray &hex, bool isPrivate)
{
    BufferPtr bytes = toBuffer(QByteArray::fromHex(hex));
    return KeyPtr(openssl_ec_import(bytes.get(), isPrivate));
}

BufferPtr bytesOf(const char *text)
{
    return toBuffer(QByteArray(text));
}

// DER INTEGER of big-endian magnitude bytes, kept exactly as given.
QByteArray derInteger(const QByteArray &magnitude)
{
    QByteArray out;
    out.append(char(0x02));
    out.append(char(magnitude.size()));
    return out + magnitude;
}

QByteArray derSequence(const QByteArray &body, bool longForm = true)
{
    QByteArray out;
    out.append(char(0x30));
    if (body.size() >= 0x80 || longForm) {
        out.append(char(0x81));
    }
    out.append(char(body.size()));
    return out + body;
}

// The minimal (canonical) DER magnitude of a big-endian number.
QByteArray minimal(QByteArray magnitude)
{
    while (magnitude.size() > 1 && magnitude.at(0) == 0 && !(magnitude.at(1) & 0x80)) {
        magnitude.remove(0, 1);
    }
    if (magnitude.at(0) & 0x80) {
        magnitude.prepend(char(0));
    }
    return magnitude;
}

SigPtr sampleSignature()
{
    BufferPtr raw = toBuffer(QByteArray::fromHex(kSampleR) + QByteArray::fromHex(kSampleS));
    return SigPtr(openssl_signature_from_raw(ec_curve_p521(), digestOf(3), raw.get()));
}

SigPtr sigFromDer(const QByteArray &der, uint32_t digestId = 3)
{
    BufferPtr buf = toBuffer(der);
    ecdsa_result *sig = ecdsa_result_create(ec_curve_p521(), digestOf(digestId), buf.get());
    if (sig != nullptr) {
        buf.release();
    }
    return SigPtr(sig);
}

} // namespace

class tst_EcKey : public QObject {
    Q_OBJECT

private slots:
    void curveRow();
    void generate();
    void import_data();
    void import();
    void privateImportReencodes();
    void knownAnswerVerify_data();
    void knownAnswerVerify();
    void independentSignatures_data();
    void independentSignatures();
    void nonCanonicalSignature_data();
    void nonCanonicalSignature();
    void signVerifyEachDigest_data();
    void signVerifyEachDigest();
    void signatureField();
    void signatureFromBuffer_data();
    void signatureFromBuffer();
    void rawForm();
    void ecdhKnownAnswers();
    void ecdhRefusals();
    void paddedPublic();
    void copyIsDeep();
    void decodedFormFollowsBytes();
    void storedBytesKeepDecodedForm();
    void oneTimePairSerialisesOnDemand();
};

void tst_EcKey::curveRow()
{
    const ec_curve *curve = ec_curve_find(0);
    QVERIFY(curve);
    QCOMPARE(curve->curve_id, 0u);
    QCOMPARE(int(curve->signature_field_len), 143);
    QCOMPARE(int(curve->raw_signature_len), 132);
    QCOMPARE(int(curve->public_key_len), 134);
    QVERIFY(!ec_curve_find(1));
}

void tst_EcKey::generate()
{
    KeyPtr key(openssl_ec_generate(ec_curve_p521()));
    QVERIFY(key);
    QCOMPARE(key->pub_data->length, 134u);
    QCOMPARE(toBytes(key->pub_data).left(2), QByteArray::fromHex("0004"));
    QVERIFY(key->pri_data != nullptr);

    // Both forms read back to the same key.
    KeyPtr pub(openssl_ec_import(key->pub_data, false));
    KeyPtr pri(openssl_ec_import(key->pri_data, true));
    QVERIFY(pub && pri);
    QVERIFY(pub->pri_data == nullptr);
    QCOMPARE(toBytes(pub->pub_data), toBytes(key->pub_data));
    QCOMPARE(toBytes(pri->pub_data), toBytes(key->pub_data));
    QCOMPARE(toBytes(pri->pri_data), toBytes(key->pri_data));

    ec_curve other = ec_curve_p521();
    other.curve_id = 1;
    QVERIFY(!KeyPtr(openssl_ec_generate(other)));
}

void tst_EcKey::import_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("isPrivate");
    QTest::addColumn<bool>("ok");

    const QByteArray pub(kRfc6979Pub);
    QByteArray offCurve = pub;
    offCurve[offCurve.size() - 1] = offCurve.at(offCurve.size() - 1) == '5' ? '4' : '5';

    QTest::newRow("public point") << pub << false << true;
    QTest::newRow("compressed point") << QByteArray(kRfc5903RPubCompressed) << false << true;
    QTest::newRow("curve id 1") << "01" + pub.mid(2) << false << false;
    QTest::newRow("point off the curve") << offCurve << false << false;
    QTest::newRow("point at infinity") << QByteArray("0000") << false << false;
    QTest::newRow("one byte short") << pub.left(pub.size() - 2) << false << false;
    QTest::newRow("trailing byte") << pub + "00" << false << false;
    QTest::newRow("curve id only") << QByteArray("00") << false << false;
    QTest::newRow("P-256 point") << "00" + QByteArray(kP256Point) << false << false;
    QTest::newRow("private DER") << QByteArray(kRfc6979Der) << true << true;
    QTest::newRow("private DER as public") << QByteArray(kRfc6979Der) << false << false;
    QTest::newRow("public as private") << pub << true << false;
    QTest::newRow("P-256 private DER") << QByteArray(kP256Der) << true << false;
    QTest::newRow("truncated private DER") << QByteArray(kRfc6979Der).left(200) << true << false;
    QTest::newRow("private DER with trailing byte") << QByteArray(kRfc6979Der) + "00" << true
                                                    << false;
}

void tst_EcKey::import()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, isPrivate);
    QFETCH(bool, ok);
    KeyPtr key = importHex(hex, isPrivate);
    QCOMPARE(bool(key), ok);
    if (key) {
        QCOMPARE(key->pub_data->length, 134u);
        QCOMPARE(key->pub_data->bytes[0], uint8_t(0));
        QCOMPARE(key->pub_data->bytes[1], uint8_t(0x04));
        QCOMPARE(key->pri_data != nullptr, isPrivate);
    }
}

void tst_EcKey::privateImportReencodes()
{
    KeyPtr key = importHex(kRfc6979Der, true);
    QVERIFY(key);
    QCOMPARE(toBytes(key->pub_data), QByteArray::fromHex(kRfc6979Pub));
    QCOMPARE(toBytes(key->pri_data), QByteArray::fromHex(kRfc6979Der));

    // A compressed public point comes back in the uncompressed form.
    KeyPtr compressed = importHex(kRfc5903RPubCompressed, false);
    KeyPtr full = importHex(kRfc5903RDer, true);
    QVERIFY(compressed && full);
    QCOMPARE(toBytes(compressed->pub_data), toBytes(full->pub_data));
}

void tst_EcKey::knownAnswerVerify_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<uint>("digestId");
    QTest::addColumn<bool>("ok");

    QTest::newRow("published signature") << QByteArray("sample") << false << 3u << true;
    QTest::newRow("other message") << QByteArray("Sample") << false << 3u << false;
    QTest::newRow("other key") << QByteArray("sample") << true << 3u << false;
    QTest::newRow("other digest") << QByteArray("sample") << false << 1u << false;
    QTest::newRow("unknown digest") << QByteArray("sample") << false << 4u << false;
}

void tst_EcKey::knownAnswerVerify()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, otherKey);
    QFETCH(uint, digestId);
    QFETCH(bool, ok);

    SigPtr sig = sampleSignature();
    QVERIFY(sig);
    sig->digest.digest_id = digestId;
    KeyPtr key = otherKey ? importHex(kRfc5903RDer, true) : importHex(kRfc6979Pub, false);
    QVERIFY(key);
    BufferPtr data = toBuffer(message);
    QCOMPARE(openssl_ecdsa_verify(sig.get(), key.get(), data.get()), ok);
}

// Signatures made by another implementation (pyca cryptography, random k)
// with the RFC 6979 key over "independent".
void tst_EcKey::independentSignatures_data()
{
    QTest::addColumn<uint>("digestId");
    QTest::addColumn<QByteArray>("der");
    QTest::newRow("SHA-256")
        << 1u
        << QByteArray("3081870242011d75d418cdcd2bb13b5eab248e2c8b1d2a3eb0fd1a8db7300e14adcf9dcc5cc7e3"
                      "6b24c1e32285d93b5481e8a4a7747199f7b7e33cbcdbe374ade5699e5370a6ea02410c8d3ff1f0"
                      "6f22ba13d6e13c85d5dcd1e78380beaa1a0d9315933eeaafb497491ca7cfaea38606a70bb0f841"
                      "1b0e39619b4396644e3662af06fb23bc8857daee35");
    QTest::newRow("SHA-384")
        << 2u
        << QByteArray("3081870241073ca4524e98ac85b6fe2d5a41fac8332eef89d093e137fe85baea4e0909ecf62b38"
                      "860e77dfc8c376d4e8037728a1351570003c54feacd0055ebd74e76607721c0242008525c99fdc"
                      "f7bf611d121f9df1d838a8e17c8f4e29a367d4b9a9d54587ebb49c1ea803084ed6afe5e7b24207"
                      "a23dd7e059bb0b55858a462b15c67c7d15dff52b10");
}

void tst_EcKey::independentSignatures()
{
    QFETCH(uint, digestId);
    QFETCH(QByteArray, der);
    SigPtr sig = sigFromDer(QByteArray::fromHex(der), digestId);
    KeyPtr pub = importHex(kRfc6979Pub, false);
    BufferPtr data = bytesOf("independent");
    QVERIFY(openssl_ecdsa_verify(sig.get(), pub.get(), data.get()));
    sig->digest.digest_id = digestId == 1 ? 2 : 1;
    QVERIFY(!openssl_ecdsa_verify(sig.get(), pub.get(), data.get()));
}

void tst_EcKey::nonCanonicalSignature_data()
{
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<bool>("ok");

    const QByteArray r = minimal(QByteArray::fromHex(kSampleR));
    const QByteArray s = minimal(QByteArray::fromHex(kSampleS));
    const QByteArray body = derInteger(r) + derInteger(s);
    QTest::newRow("canonical") << derSequence(body, body.size() >= 0x80) << true;
    QTest::newRow("trailing byte") << derSequence(body, body.size() >= 0x80) + '\0' << false;
    QTest::newRow("padded r") << derSequence(derInteger('\0' + r) + derInteger(s)) << false;
    QTest::newRow("padded s") << derSequence(derInteger(r) + derInteger('\0' + s)) << false;
    QByteArray longLength = derSequence(body, true);
    longLength.replace(0, 3, QByteArray::fromHex("308200") + char(body.size()));
    QTest::newRow("long length form") << longLength << false;
    QTest::newRow("r of zero") << derSequence(derInteger(QByteArray(1, '\0')) + derInteger(s))
                               << false;
    QTest::newRow("garbage") << QByteArray::fromHex("30020500") << false;
}

void tst_EcKey::nonCanonicalSignature()
{
    QFETCH(QByteArray, der);
    QFETCH(bool, ok);
    SigPtr sig = sigFromDer(der);
    KeyPtr key = importHex(kRfc6979Pub, false);
    BufferPtr data = bytesOf("sample");
    QVERIFY(sig && key);
    QCOMPARE(openssl_ecdsa_verify(sig.get(), key.get(), data.get()), ok);
}

void tst_EcKey::signVerifyEachDigest_data()
{
    QTest::addColumn<uint>("digestId");
    QTest::newRow("SHA-256") << 1u;
    QTest::newRow("SHA-384") << 2u;
    QTest::newRow("SHA-512") << 3u;
}

void tst_EcKey::signVerifyEachDigest()
{
    QFETCH(uint, digestId);
    KeyPtr key = importHex(kRfc6979Der, true);
    KeyPtr pub = importHex(kRfc6979Pub, false);
    BufferPtr data = bytesOf("the quick brown fox");
    SigPtr sig(openssl_ecdsa_sign(key.get(), data.get(), digestOf(digestId)));
    QVERIFY(sig);
    QCOMPARE(sig->digest.digest_id, digestId);
    QVERIFY(sig->sig_data->length <= 139);
    QVERIFY(openssl_ecdsa_verify(sig.get(), pub.get(), data.get()));

    BufferPtr other = bytesOf("the quick brown fox.");
    QVERIFY(!openssl_ecdsa_verify(sig.get(), pub.get(), other.get()));

    QVERIFY(!SigPtr(openssl_ecdsa_sign(pub.get(), data.get(), digestOf(digestId))));
    digest unknown{ 4, 64 };
    QVERIFY(!SigPtr(openssl_ecdsa_sign(key.get(), data.get(), unknown)));
}

void tst_EcKey::signatureField()
{
    SigPtr sig = sampleSignature();
    BufferPtr field(ecdsa_result_serialize(sig.get()));
    QVERIFY(field);
    QCOMPARE(field->length, 143u);
    QCOMPARE(field->bytes[0], uint8_t(0x03));
    const int derLen = int(sig->sig_data->length);
    QCOMPARE(int(field->bytes[1]), 141 - derLen);
    QCOMPARE(toBytes(field.get()).mid(2, 141 - derLen), QByteArray(141 - derLen, '\0'));
    QCOMPARE(toBytes(field.get()).right(derLen), toBytes(sig->sig_data));

    SigPtr back(ecdsa_result_from_buffer(field.get()));
    QVERIFY(back);
    QCOMPARE(toBytes(back->sig_data), toBytes(sig->sig_data));
    QCOMPARE(back->digest.digest_id, 3u);
    QCOMPARE(back->curve.curve_id, 0u);
    // The published signature still verifies after its trip through the field.
    KeyPtr pub = importHex(kRfc6979Pub, false);
    BufferPtr sample = bytesOf("sample");
    QVERIFY(openssl_ecdsa_verify(back.get(), pub.get(), sample.get()));

    // 142 DER bytes do not fit the 143-byte field.
    SigPtr tooLong = sigFromDer(QByteArray(142, '\x01'));
    QVERIFY(!BufferPtr(ecdsa_result_serialize(tooLong.get())));
    SigPtr fits = sigFromDer(QByteArray(141, '\x01'));
    BufferPtr full(ecdsa_result_serialize(fits.get()));
    QVERIFY(full);
    QCOMPARE(full->bytes[1], uint8_t(0));
}

void tst_EcKey::signatureFromBuffer_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("ok");
    QTest::newRow("no signature bytes") << QByteArray::fromHex("0300") << false;
    QTest::newRow("one byte") << QByteArray::fromHex("03") << false;
    QTest::newRow("one DER byte") << QByteArray::fromHex("030030") << true;
    QTest::newRow("padding reaches the end") << QByteArray::fromHex("0301003030") << true;
    QTest::newRow("padding beyond the end") << QByteArray::fromHex("03030000") << false;
    QTest::newRow("curve 1") << QByteArray::fromHex("13003030") << false;
    QTest::newRow("digest 0") << QByteArray::fromHex("00003030") << false;
    QTest::newRow("digest 4") << QByteArray::fromHex("04003030") << false;
    QTest::newRow("SHA-256") << QByteArray::fromHex("01003030") << true;
}

void tst_EcKey::signatureFromBuffer()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, ok);
    BufferPtr buf = toBuffer(field);
    QCOMPARE(bool(SigPtr(ecdsa_result_from_buffer(buf.get()))), ok);
}

void tst_EcKey::rawForm()
{
    SigPtr sig = sampleSignature();
    QVERIFY(sig);
    BufferPtr raw(openssl_signature_to_raw(sig.get()));
    QVERIFY(raw);
    QCOMPARE(raw->length, 132u);
    QCOMPARE(toBytes(raw.get()), QByteArray::fromHex(kSampleR) + QByteArray::fromHex(kSampleS));

    // A small r keeps its place: left-padded to 66 bytes.
    QByteArray small(132, '\0');
    small[65] = 7;
    small[131] = 9;
    BufferPtr smallRaw = toBuffer(small);
    SigPtr smallSig(openssl_signature_from_raw(ec_curve_p521(), digestOf(3), smallRaw.get()));
    QVERIFY(smallSig);
    QCOMPARE(toBytes(smallSig->sig_data), QByteArray::fromHex("3006020107020109"));
    QCOMPARE(toBytes(BufferPtr(openssl_signature_to_raw(smallSig.get())).get()), small);

    BufferPtr shortRaw = toBuffer(QByteArray(131, '\x01'));
    QVERIFY(!SigPtr(openssl_signature_from_raw(ec_curve_p521(), digestOf(3), shortRaw.get())));
    SigPtr garbage = sigFromDer(QByteArray::fromHex("3000"));
    QVERIFY(!BufferPtr(openssl_signature_to_raw(garbage.get())));
}

void tst_EcKey::ecdhKnownAnswers()
{
    KeyPtr iut = importHex(kCavpIutDer, true);
    KeyPtr cavs = importHex(kCavpPeerPub, false);
    QVERIFY(iut && cavs);
    BufferPtr z(openssl_ecdh_shared_secret(iut.get(), cavs.get()));
    QVERIFY(z);
    QCOMPARE(toBytes(z.get()), QByteArray::fromHex(kCavpZ));

    KeyPtr i = importHex(kRfc5903IDer, true);
    KeyPtr r = importHex(kRfc5903RDer, true);
    QVERIFY(i && r);
    BufferPtr ir(openssl_ecdh_shared_secret(i.get(), r.get()));
    BufferPtr ri(openssl_ecdh_shared_secret(r.get(), i.get()));
    QVERIFY(ir && ri);
    QCOMPARE(ir->length, 66u);
    QCOMPARE(toBytes(ir.get()), QByteArray::fromHex(kRfc5903Gir));
    QCOMPARE(toBytes(ri.get()), QByteArray::fromHex(kRfc5903Gir));
}

void tst_EcKey::ecdhRefusals()
{
    KeyPtr own(openssl_ec_generate(ec_curve_p521()));
    KeyPtr peer(openssl_ec_generate(ec_curve_p521()));
    KeyPtr peerPublic(openssl_ec_import(peer->pub_data, false));
    QVERIFY(own && peer && peerPublic);
    QVERIFY(BufferPtr(openssl_ecdh_shared_secret(own.get(), peerPublic.get())));
    QVERIFY(!BufferPtr(openssl_ecdh_shared_secret(peerPublic.get(), own.get())));

    // A peer key whose point was changed after import is checked again.
    KeyPtr tampered(ec_key_copy(peerPublic.get()));
    tampered->pub_data->bytes[133] ^= 1;
    QVERIFY(!BufferPtr(openssl_ecdh_shared_secret(own.get(), tampered.get())));
    QVERIFY(!BufferPtr(openssl_ecdh_shared_secret(own.get(), nullptr)));
}

void tst_EcKey::paddedPublic()
{
    KeyPtr key = importHex(kRfc6979Pub, false);
    BufferPtr padded(ec_key_padded_public(key.get()));
    QCOMPARE(toBytes(padded.get()), toBytes(key->pub_data));

    key->pub_data->length = 100;
    padded.reset(ec_key_padded_public(key.get()));
    QCOMPARE(padded->length, 134u);
    QCOMPARE(toBytes(padded.get()).left(100), QByteArray::fromHex(kRfc6979Pub).left(100));
    QCOMPARE(toBytes(padded.get()).mid(100), QByteArray(34, '\0'));

    BufferPtr longPub = toBuffer(QByteArray(135, '\x01'));
    KeyPtr tooLong(ec_key_create(ec_curve_p521(), longPub.release(), nullptr));
    QVERIFY(!BufferPtr(ec_key_padded_public(tooLong.get())));
}

void tst_EcKey::copyIsDeep()
{
    KeyPtr key = importHex(kRfc6979Der, true);
    KeyPtr copy(ec_key_copy(key.get()));
    QVERIFY(copy);
    QVERIFY(copy->pub_data != key->pub_data && copy->pri_data != key->pri_data);
    QCOMPARE(toBytes(copy->pri_data), toBytes(key->pri_data));
    key.reset();
    QCOMPARE(toBytes(copy->pub_data), QByteArray::fromHex(kRfc6979Pub));

    QVERIFY(!KeyPtr(ec_key_create(ec_curve_p521(), nullptr, nullptr)));
    QVERIFY(!SigPtr(ecdsa_result_create(ec_curve_p521(), digestOf(3), nullptr)));
}

// A key keeps its decoded form for speed; changed bytes must win over it.
void tst_EcKey::decodedFormFollowsBytes()
{
    KeyPtr key(openssl_ec_generate(ec_curve_p521()));
    KeyPtr other = importHex(kRfc6979Der, true);
    QVERIFY(key && other);
    crypto_buffer_destroy_zero(&key->pri_data);
    crypto_buffer_destroy(&key->pub_data);
    key->pri_data = crypto_buffer_copy(other->pri_data);
    key->pub_data = crypto_buffer_copy(other->pub_data);

    BufferPtr data = bytesOf("sample");
    SigPtr sig(openssl_ecdsa_sign(key.get(), data.get(), digestOf(3)));
    KeyPtr otherPublic = importHex(kRfc6979Pub, false);
    QVERIFY(openssl_ecdsa_verify(sig.get(), otherPublic.get(), data.get()));

    // A plain container built from bytes works the same without a kept form.
    KeyPtr plain(ec_key_create(ec_curve_p521(), crypto_buffer_copy(other->pub_data),
                               crypto_buffer_copy(other->pri_data)));
    SigPtr plainSig(openssl_ecdsa_sign(plain.get(), data.get(), digestOf(3)));
    QVERIFY(openssl_ecdsa_verify(plainSig.get(), otherPublic.get(), data.get()));
    QVERIFY(openssl_ecdsa_verify(plainSig.get(), plain.get(), data.get()));
}

// A key assembled from stored bytes decodes them on first use only; the kept
// form yields to bytes changed later, and racing first uses keep one form.
void tst_EcKey::storedBytesKeepDecodedForm()
{
    KeyPtr source = importHex(kRfc6979Der, true);
    KeyPtr publicKey = importHex(kRfc6979Pub, false);
    KeyPtr stored(ec_key_create(ec_curve_p521(), crypto_buffer_copy(source->pub_data),
                                crypto_buffer_copy(source->pri_data)));
    QVERIFY(stored && stored->backend == nullptr);
    BufferPtr data = bytesOf("sample");
    SigPtr first(openssl_ecdsa_sign(stored.get(), data.get(), digestOf(3)));
    QVERIFY(openssl_ecdsa_verify(first.get(), publicKey.get(), data.get()));
    QVERIFY(stored->backend != nullptr);

    KeyPtr other(openssl_ec_generate(ec_curve_p521()));
    crypto_buffer_destroy_zero(&stored->pri_data);
    crypto_buffer_destroy(&stored->pub_data);
    stored->pri_data = crypto_buffer_copy(other->pri_data);
    stored->pub_data = crypto_buffer_copy(other->pub_data);
    SigPtr second(openssl_ecdsa_sign(stored.get(), data.get(), digestOf(3)));
    QVERIFY(openssl_ecdsa_verify(second.get(), other.get(), data.get()));
    QVERIFY(!openssl_ecdsa_verify(second.get(), publicKey.get(), data.get()));

    KeyPtr shared(ec_key_create(ec_curve_p521(), crypto_buffer_copy(source->pub_data),
                                crypto_buffer_copy(source->pri_data)));
    std::vector<std::thread> threads;
    std::atomic<int> verified{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            SigPtr sig(openssl_ecdsa_sign(shared.get(), data.get(), digestOf(3)));
            verified += openssl_ecdsa_verify(sig.get(), publicKey.get(), data.get()) ? 1 : 0;
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    QCOMPARE(verified.load(), 4);
    QVERIFY(shared->backend != nullptr);
}

// A one-time pair derives without ever making its DER; asked for, the DER
// appears once and belongs to the same pair.
void tst_EcKey::oneTimePairSerialisesOnDemand()
{
    KeyPtr oneTime(openssl_ec_generate_one_time(ec_curve_p521()));
    KeyPtr peer(openssl_ec_generate(ec_curve_p521()));
    QVERIFY(oneTime && peer);
    QVERIFY(oneTime->pri_data == nullptr);
    QVERIFY(ec_key_has_private(oneTime.get()));
    QCOMPARE(oneTime->pub_data->length, uint64_t(134));

    KeyPtr oneTimePublic(openssl_ec_import(oneTime->pub_data, false));
    KeyPtr peerPublic(openssl_ec_import(peer->pub_data, false));
    BufferPtr mine(openssl_ecdh_shared_secret(oneTime.get(), peerPublic.get()));
    BufferPtr theirs(openssl_ecdh_shared_secret(peer.get(), oneTimePublic.get()));
    QVERIFY(mine && theirs);
    QCOMPARE(toBytes(mine.get()), toBytes(theirs.get()));

    KeyPtr copy(ec_key_copy(oneTime.get()));
    QVERIFY(copy && copy->pri_data == nullptr && ec_key_has_private(copy.get()));
    BufferPtr fromCopy(openssl_ecdh_shared_secret(copy.get(), peerPublic.get()));
    QCOMPARE(toBytes(fromCopy.get()), toBytes(mine.get()));

    const crypto_buffer *der = ec_key_private_der(oneTime.get());
    QVERIFY(der != nullptr && der == oneTime->pri_data);
    QCOMPARE(ec_key_private_der(oneTime.get()), der);
    KeyPtr reimported(openssl_ec_import(der, true));
    QVERIFY(reimported);
    QCOMPARE(toBytes(reimported->pub_data), toBytes(oneTime->pub_data));
    BufferPtr afterDer(openssl_ecdh_shared_secret(oneTime.get(), peerPublic.get()));
    QCOMPARE(toBytes(afterDer.get()), toBytes(mine.get()));

    // A public-only key has neither private bytes nor a private kept form, and
    // a one-time pair whose public bytes were swapped no longer counts as one.
    QVERIFY(!ec_key_has_private(peerPublic.get()));
    QVERIFY(ec_key_private_der(peerPublic.get()) == nullptr);
    QVERIFY(!BufferPtr(openssl_ecdh_shared_secret(peerPublic.get(), oneTimePublic.get())));
    crypto_buffer_destroy(&copy->pub_data);
    copy->pub_data = crypto_buffer_copy(peer->pub_data);
    QVERIFY(!ec_key_has_private(copy.get()));
    QVERIFY(!BufferPtr(openssl_ecdh_shared_secret(copy.get(), oneTimePublic.get())));
    ec_curve other = ec_curve_p521();
    other.curve_id += 1;
    QVERIFY(!KeyPtr(openssl_ec_generate_one_time(other)));
}

QTEST_APPLESS_MAIN(tst_EcKey)
#include "tst_ec_key.moc"
