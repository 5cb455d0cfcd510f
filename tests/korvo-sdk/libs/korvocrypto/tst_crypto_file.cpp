// Stream and file encryption in 4096-byte blocks, and stream digests.

#include <QtTest>

#include <cstdio>

#include "crypto_engine.h"
#include "crypto_file.h"
#include "crypto_test_util.h"

namespace {

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr openFile(const QString &path, const char *mode)
{
    return FilePtr(fopen(QFile::encodeName(path).constData(), mode));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        bytes[i] = char(QRandomGenerator::global()->generate());
    }
    return bytes;
}

CipherKeyPtr keyFromHex(uint8_t id, const char *hex)
{
    BufferPtr raw = toBuffer(QByteArray(1, char(id)) + QByteArray::fromHex(hex));
    return CipherKeyPtr(cipher_key_from_buffer(raw.get()));
}

// The NIST GCM test case 15 (AES-256, 96-bit IV, no additional data).
const char *kNistKey = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char *kNistIv = "cafebabefacedbaddecaf888";
const char *kNistPlain = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
const char *kNistCipher = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                          "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
const char *kNistTag = "b094dac5d93471bdec1a502270e3cc6c";

} // namespace

class tst_CryptoFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void knownAnswerDecrypt();
    void layout_data();
    void layout();
    void emptyInput();
    void largeFileRoundTrip();
    void tamperedFileLeavesNothing_data();
    void tamperedFileLeavesNothing();
    void wrongKeyOrCipher_data();
    void wrongKeyOrCipher();
    void existingOutputIsKept();
    void takenTemporaryNameFails_data();
    void takenTemporaryNameFails();
    void outputIsOwnerOnly();
    void missingInput();
    void failedStreamDecryptLeavesNoPlaintext();
    void hashStream_data();
    void hashStream();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    crypto_engine m_engine {};
};

void tst_CryptoFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_engine = openssl_crypto_engine();
    QVERIFY(m_engine.encrypt_file && m_engine.decrypt_file && m_engine.encrypt_stream
            && m_engine.decrypt_stream && m_engine.hash_stream);
}

// A file laid out from a published vector decrypts to the published plaintext.
void tst_CryptoFile::knownAnswerDecrypt()
{
    CipherKeyPtr key = keyFromHex(CIPHER_AES256_GCM, kNistKey);
    QVERIFY(key);
    const QByteArray file = QByteArray(1, '\0') + QByteArray::fromHex(kNistIv)
                            + QByteArray::fromHex(kNistTag) + QByteArray::fromHex(kNistCipher);
    writeFile(path("nist.enc"), file);
    QVERIFY(m_engine.decrypt_file(key.get(), QFile::encodeName(path("nist.enc")).constData(),
                                  QFile::encodeName(path("nist.out")).constData(), true));
    QCOMPARE(readFile(path("nist.out")), QByteArray::fromHex(kNistPlain));
}

void tst_CryptoFile::layout_data()
{
    QTest::addColumn<int>("cipherId");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("headerLen");
    QTest::newRow("gcm, one byte") << 0 << 1 << 29;
    QTest::newRow("gcm, one block exactly") << 0 << 4096 << 29;
    QTest::newRow("gcm, block and a bit") << 0 << 4097 << 29;
    QTest::newRow("gcm, three blocks") << 0 << 3 * 4096 << 29;
    QTest::newRow("ctr, one block exactly") << 1 << 4096 << 17;
    QTest::newRow("ctr, odd length") << 1 << 5000 << 17;
}

// The encrypted file is a serialised cipher result that the in-memory
// decryption reads whole, and it decrypts back through the stream path.
void tst_CryptoFile::layout()
{
    QFETCH(int, cipherId);
    QFETCH(int, size);
    QFETCH(int, headerLen);
    CipherKeyPtr key(m_engine.random_key(*cipher_find(uint8_t(cipherId))));
    const QByteArray plain = randomBytes(size);
    const QString in = path(QStringLiteral("layout.%1.%2.in").arg(cipherId).arg(size));
    const QString enc = in + ".enc";
    const QString out = in + ".out";
    writeFile(in, plain);
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(in).constData(),
                                  QFile::encodeName(enc).constData()));
    const QByteArray sealed = readFile(enc);
    QCOMPARE(sealed.size(), headerLen + size);
    QCOMPARE(int(uchar(sealed.at(0))), cipherId);
    QVERIFY(!QFile::exists(enc + ".temp"));

    BufferPtr whole = toBuffer(sealed);
    CipherResultPtr result(cipher_result_from_buffer(whole.get()));
    QVERIFY(result);
    BufferPtr opened(m_engine.decrypt_data(result.get(), nullptr, key.get(), false));
    QCOMPARE(toBytes(opened.get()), plain);

    QVERIFY(m_engine.decrypt_file(key.get(), QFile::encodeName(enc).constData(),
                                  QFile::encodeName(out).constData(), false));
    QCOMPARE(readFile(out), plain);
}

// An empty input gives a header-only file whose tag covers the empty text:
// the in-memory decryption refuses a result without text, the file path
// accepts it, and a changed tag is still noticed.
void tst_CryptoFile::emptyInput()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    writeFile(path("empty.in"), QByteArray());
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("empty.in")).constData(),
                                  QFile::encodeName(path("empty.enc")).constData()));
    QByteArray sealed = readFile(path("empty.enc"));
    QCOMPARE(sealed.size(), 29);
    QVERIFY(sealed.mid(13, 16) != QByteArray(16, '\0'));

    BufferPtr whole = toBuffer(sealed);
    CipherResultPtr result(cipher_result_from_buffer(whole.get()));
    QVERIFY(result);
    QVERIFY(result->cipher_text == nullptr);
    QVERIFY(m_engine.decrypt_data(result.get(), nullptr, key.get(), true) == nullptr);

    QVERIFY(m_engine.decrypt_file(key.get(), QFile::encodeName(path("empty.enc")).constData(),
                                  QFile::encodeName(path("empty.out")).constData(), true));
    QCOMPARE(QFileInfo(path("empty.out")).size(), 0);

    sealed[20] = char(sealed.at(20) ^ 0x01);
    writeFile(path("empty.bad"), sealed);
    QVERIFY(!m_engine.decrypt_file(key.get(), QFile::encodeName(path("empty.bad")).constData(),
                                   QFile::encodeName(path("empty.bad.out")).constData(), true));
    QVERIFY(!QFile::exists(path("empty.bad.out")));
}

void tst_CryptoFile::largeFileRoundTrip()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    const QByteArray plain = randomBytes(10 * 1024 * 1024 + 123);
    writeFile(path("big.in"), plain);
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("big.in")).constData(),
                                  QFile::encodeName(path("big.enc")).constData()));
    QCOMPARE(QFileInfo(path("big.enc")).size(), plain.size() + 29);
    QVERIFY(m_engine.decrypt_file(key.get(), QFile::encodeName(path("big.enc")).constData(),
                                  QFile::encodeName(path("big.out")).constData(), true));
    QVERIFY(readFile(path("big.out")) == plain);
}

void tst_CryptoFile::tamperedFileLeavesNothing_data()
{
    QTest::addColumn<int>("offset"); // negative: from the end
    QTest::addColumn<int>("truncateTo"); // -1: keep the length
    QTest::newRow("cipher id") << 0 << -1;
    QTest::newRow("IV") << 5 << -1;
    QTest::newRow("tag") << 20 << -1;
    QTest::newRow("first text byte") << 29 << -1;
    QTest::newRow("middle of the text") << 29 + 3 * 4096 + 17 << -1;
    QTest::newRow("last text byte") << -1 << -1;
    QTest::newRow("cut inside the header") << 0 << 20;
    QTest::newRow("cut after the header") << 0 << 29;
    QTest::newRow("last byte missing") << 0 << -2;
}

// A flipped bit or a cut anywhere makes decryption fail, and neither the
// output nor its temporary file is left behind.
void tst_CryptoFile::tamperedFileLeavesNothing()
{
    QFETCH(int, offset);
    QFETCH(int, truncateTo);
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    const QByteArray plain = randomBytes(8 * 4096 + 100);
    writeFile(path("t.in"), plain);
    QFile::remove(path("t.enc"));
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("t.in")).constData(),
                                  QFile::encodeName(path("t.enc")).constData()));
    QByteArray sealed = readFile(path("t.enc"));
    if (truncateTo >= 0) {
        sealed.truncate(truncateTo);
    } else if (truncateTo == -2) {
        sealed.chop(1);
    } else {
        const int at = offset >= 0 ? offset : int(sealed.size()) + offset;
        sealed[at] = char(sealed.at(at) ^ 0x10);
    }
    writeFile(path("t.bad"), sealed);
    const QString out = path("t.out");
    QVERIFY(!m_engine.decrypt_file(key.get(), QFile::encodeName(path("t.bad")).constData(),
                                   QFile::encodeName(out).constData(), true));
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(out + ".temp"));
}

void tst_CryptoFile::wrongKeyOrCipher_data()
{
    QTest::addColumn<int>("fileCipher");
    QTest::addColumn<bool>("sameKey");
    QTest::addColumn<bool>("authenticatedOnly");
    QTest::addColumn<bool>("ok");
    QTest::newRow("gcm, other key") << 0 << false << true << false;
    QTest::newRow("ctr, authenticated only") << 1 << true << true << false;
    QTest::newRow("ctr, any cipher allowed") << 1 << true << false << true;
}

void tst_CryptoFile::wrongKeyOrCipher()
{
    QFETCH(int, fileCipher);
    QFETCH(bool, sameKey);
    QFETCH(bool, authenticatedOnly);
    QFETCH(bool, ok);
    CipherKeyPtr key(m_engine.random_key(*cipher_find(uint8_t(fileCipher))));
    CipherKeyPtr other(m_engine.random_key(*cipher_find(uint8_t(fileCipher))));
    const QByteArray plain = randomBytes(6000);
    writeFile(path("w.in"), plain);
    QFile::remove(path("w.enc"));
    QFile::remove(path("w.out"));
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("w.in")).constData(),
                                  QFile::encodeName(path("w.enc")).constData()));
    QCOMPARE(m_engine.decrypt_file(sameKey ? key.get() : other.get(),
                                   QFile::encodeName(path("w.enc")).constData(),
                                   QFile::encodeName(path("w.out")).constData(),
                                   authenticatedOnly),
             ok);
    QCOMPARE(QFile::exists(path("w.out")), ok);
    if (ok) {
        QCOMPARE(readFile(path("w.out")), plain);
    }
}

void tst_CryptoFile::existingOutputIsKept()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    writeFile(path("e.in"), "input bytes");
    writeFile(path("e.out"), "already here");
    QVERIFY(!m_engine.encrypt_file(key.get(), QFile::encodeName(path("e.in")).constData(),
                                   QFile::encodeName(path("e.out")).constData()));
    QCOMPARE(readFile(path("e.in")), QByteArray("input bytes"));
    QCOMPARE(readFile(path("e.out")), QByteArray("already here"));
    QVERIFY(!QFile::exists(path("e.out.temp")));

    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("e.in")).constData(),
                                  QFile::encodeName(path("e.enc")).constData()));
    QVERIFY(!m_engine.decrypt_file(key.get(), QFile::encodeName(path("e.enc")).constData(),
                                   QFile::encodeName(path("e.out")).constData(), true));
    QCOMPARE(readFile(path("e.out")), QByteArray("already here"));
}

void tst_CryptoFile::takenTemporaryNameFails_data()
{
    QTest::addColumn<bool>("decrypt");
    QTest::addColumn<bool>("asLink");
    QTest::newRow("decrypt, planted link") << true << true;
    QTest::newRow("decrypt, leftover file") << true << false;
    QTest::newRow("encrypt, planted link") << false << true;
}

// A name already at out + ".temp" is never written through: the call fails,
// a link's target keeps its bytes, nothing appears at the output and the
// name is left as it was found.
void tst_CryptoFile::takenTemporaryNameFails()
{
    QFETCH(bool, decrypt);
    QFETCH(bool, asLink);
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    writeFile(path("p.in"), "secret plaintext");
    QFile::remove(path("p.enc"));
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("p.in")).constData(),
                                  QFile::encodeName(path("p.enc")).constData()));
    const QString out = path("p.out");
    const QString temp = out + ".temp";
    const QString target = path("p.target");
    QFile::remove(out);
    QFile::remove(temp);
    writeFile(target, "untouched");
    if (asLink) {
        QVERIFY(QFile::link(target, temp));
    } else {
        writeFile(temp, "untouched");
    }
    const QByteArray in = QFile::encodeName(path(decrypt ? "p.enc" : "p.in"));
    const bool ok = decrypt
        ? m_engine.decrypt_file(key.get(), in.constData(), QFile::encodeName(out).constData(), true)
        : m_engine.encrypt_file(key.get(), in.constData(), QFile::encodeName(out).constData());
    QVERIFY(!ok);
    QVERIFY(!QFile::exists(out));
    QCOMPARE(readFile(target), QByteArray("untouched"));
    QCOMPARE(QFileInfo(temp).isSymLink(), asLink);
    QCOMPARE(readFile(temp), QByteArray("untouched"));
}

void tst_CryptoFile::outputIsOwnerOnly()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    writeFile(path("o.in"), "private");
    QVERIFY(m_engine.encrypt_file(key.get(), QFile::encodeName(path("o.in")).constData(),
                                  QFile::encodeName(path("o.enc")).constData()));
    QVERIFY(m_engine.decrypt_file(key.get(), QFile::encodeName(path("o.enc")).constData(),
                                  QFile::encodeName(path("o.out")).constData(), true));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                                      | QFile::WriteOther;
    QCOMPARE(QFile::permissions(path("o.out")) & others, QFile::Permissions());
}

void tst_CryptoFile::missingInput()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    const QByteArray in = QFile::encodeName(path("does-not-exist"));
    const QByteArray out = QFile::encodeName(path("m.out"));
    QVERIFY(!m_engine.encrypt_file(key.get(), in.constData(), out.constData()));
    QVERIFY(!m_engine.decrypt_file(key.get(), in.constData(), out.constData(), false));
    QVERIFY(!m_engine.encrypt_file(nullptr, in.constData(), out.constData()));
    QVERIFY(!m_engine.encrypt_file(key.get(), nullptr, out.constData()));
    QVERIFY(!QFile::exists(path("m.out")) && !QFile::exists(path("m.out.temp")));
    QVERIFY(!m_engine.encrypt_stream(nullptr, key.get(), nullptr));
    QVERIFY(m_engine.hash_stream(nullptr, digest_sha256()) == nullptr);
}

// Between open streams, a failed tag check cuts the output back to where the
// call began, so earlier content survives and no plaintext does.
void tst_CryptoFile::failedStreamDecryptLeavesNoPlaintext()
{
    CipherKeyPtr key(m_engine.random_key(m_engine.default_cipher));
    const QByteArray plain = randomBytes(3 * 4096 + 7);
    writeFile(path("s.in"), plain);
    {
        FilePtr in = openFile(path("s.in"), "rb");
        FilePtr out = openFile(path("s.enc"), "w+b");
        QVERIFY(in && out);
        QVERIFY(m_engine.encrypt_stream(in.get(), key.get(), out.get()));
    }
    QByteArray sealed = readFile(path("s.enc"));
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
    writeFile(path("s.bad"), sealed);

    FilePtr in = openFile(path("s.bad"), "rb");
    FilePtr out = openFile(path("s.out"), "w+b");
    QVERIFY(in && out);
    QCOMPARE(fwrite("keep", 1, 4, out.get()), size_t(4));
    QVERIFY(!m_engine.decrypt_stream(in.get(), key.get(), out.get(), true));
    out.reset();
    QCOMPARE(readFile(path("s.out")), QByteArray("keep"));
}

void tst_CryptoFile::hashStream_data()
{
    QTest::addColumn<int>("digestId");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray million(1000000, 'a');
    QTest::newRow("SHA-256 abc") << 1 << QByteArray("abc")
                                 << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb4"
                                               "10ff61f20015ad");
    QTest::newRow("SHA-384 abc")
        << 2 << QByteArray("abc")
        << QByteArray("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1"
                      "e7cc2358baeca134c825a7");
    QTest::newRow("SHA-512 abc")
        << 3 << QByteArray("abc")
        << QByteArray("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a27"
                      "4fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    QTest::newRow("SHA-256 million a") << 1 << million
                                       << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a49"
                                                     "7200e046d39ccc7112cd0");
    QTest::newRow("SHA-512 million a")
        << 3 << million
        << QByteArray("e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff24487"
                      "7ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
    QTest::newRow("SHA-256 of nothing")
        << 1 << QByteArray()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("SHA-256 of exactly one block") << 1 << QByteArray(4096, 'a')
                                                  << QCryptographicHash::hash(QByteArray(4096, 'a'),
                                                                              QCryptographicHash::Sha256)
                                                         .toHex();
    QTest::newRow("unknown digest") << 4 << QByteArray("abc") << QByteArray();
}

void tst_CryptoFile::hashStream()
{
    QFETCH(int, digestId);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    writeFile(path("h.in"), input);
    FilePtr in = openFile(path("h.in"), "rb");
    QVERIFY(in);
    const digest d { uint32_t(digestId), uint8_t(expected.size() / 2) };
    BufferPtr hash(m_engine.hash_stream(in.get(), d));
    QCOMPARE(toBytes(hash.get()).toHex(), expected);
}

QTEST_GUILESS_MAIN(tst_CryptoFile)
#include "tst_crypto_file.moc"
