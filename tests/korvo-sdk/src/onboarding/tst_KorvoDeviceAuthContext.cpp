// The device-link authorization object: how it is set up, what each failure
// leaves behind, root keys and data between the two devices of both roads,
// the verification code, and a cross-check by an independent implementation
// (python3-cryptography) of the key agreement, the cipher and the code.
#include "DeviceLinkTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

using DeviceLinkTest::AccountAuth;
using DeviceLinkTest::freshRootKeys;
using DeviceLinkTest::keyOf;
using DeviceLinkTest::serialized;

namespace {

const QString user = DeviceLinkTest::user();

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_KorvoDeviceAuthContext : public QObject
{
    Q_OBJECT

private slots:
    void statusTexts_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Operation successful.";
        QTest::newRow("2") << 2 << "No root keys found for device.";
        QTest::newRow("5") << 5 << "Invalid roots keys decoded from remote dvice.";
        QTest::newRow("6") << 6 << "Invalid QR Code pubkey, invalid bytes.";
        QTest::newRow("9") << 9 << "Invalid Shared Secret";
        QTest::newRow("15") << 15 << "Decode failed.";
        QTest::newRow("16") << 16 << "Unknown";
        QTest::newRow("-1") << -1 << "Unknown";
    }
    void statusTexts()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(KorvoDeviceAuthContext::statusText(value), text);
    }

    void creation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<int>("peer");  // 0 none, 1 valid, 2 garbage, 3 valid bytes cut short
        QTest::addColumn<int>("status");
        QTest::newRow("primary, no peer") << 0 << user << 0 << 0;
        QTest::newRow("primary, scanned key") << 0 << user << 1 << 0;
        QTest::newRow("primary, bad QR text") << 0 << user << 2 << 6;
        QTest::newRow("primary, truncated key") << 0 << user << 3 << 6;
        QTest::newRow("alternative, own pair") << 1 << user << 0 << 0;
        QTest::newRow("alternative, new device key") << 1 << user << 1 << 0;
        QTest::newRow("alternative, bad typed key") << 1 << user << 2 << 7;
        QTest::newRow("primary, no user") << 0 << QString() << 0 << 10;
        QTest::newRow("alternative, no user") << 1 << QString() << 0 << 10;
        QTest::newRow("alternative with key, no user") << 1 << QString() << 1 << 10;
    }
    void creation()
    {
        QFETCH(int, kind);
        QFETCH(QString, userName);
        QFETCH(int, peer);
        QFETCH(int, status);
        const KorvoDeviceAuthContext other(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        const QByteArray valid = keyOf(other);
        QCOMPARE(valid.size(), 134);  // curve id and the uncompressed P-521 point
        const QByteArray peers[] = {QByteArray(), valid, base32Decode(QByteArray("0123456789ABCDEFG")),
                                    valid.left(100)};
        KorvoDeviceAuthContext auth(kind, nullptr, userName, peers[peer]);
        QCOMPARE(auth.status, status);
        QCOMPARE(auth.publicKeyText().isEmpty(), status != 0);
        if (status == 0) {
            QCOMPARE(auth.publicKeyText().size(), 215);  // ceil(134 * 8 / 5)
            QCOMPARE(auth.hasPeerKey(), kind == 1 || peer == 1);
        }
    }

    void failureRefusesWorkUntilInit()
    {
        KorvoDeviceAuthContext auth(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        QVERIFY(!auth.encryptRootKeys());
        QCOMPARE(auth.status, 4);  // no peer key
        QVERIFY(auth.cipherData.isEmpty() && auth.publicKeyBytes.isEmpty());

        const KorvoDeviceAuthContext peer(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        QVERIFY(!auth.setPeerKey(keyOf(peer)));
        QVERIFY(!auth.encryptData("data"));
        QVERIFY(auth.decryptData("data").isEmpty());
        QVERIFY(!auth.decryptRootKeys("x", keyOf(peer)));
        QCOMPARE(auth.status, 4);
        QVERIFY(auth.encryptedData.isEmpty());

        QCOMPARE(auth.init(keyOf(peer)), 0);
        QVERIFY(auth.encryptData("data"));
        QCOMPARE(auth.status, 0);
        // Without root keys in the account (no session here) the keys cannot go.
        QVERIFY(!auth.encryptRootKeys());
        QCOMPARE(auth.status, 2);
        QVERIFY(!auth.encryptData("data"));
        QCOMPARE(auth.status, 2);
    }

    void rootKeysOnTheQrRoad()
    {
        const QByteArray rootKeys = freshRootKeys();
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(newDevice), rootKeys);
        QVERIFY(existing.encryptRootKeys());
        QCOMPARE(existing.publicKeyBytes, existing.publicKey());
        QCOMPARE(quint8(existing.cipherData.at(0)), quint8(0));  // AES-256-GCM
        QCOMPARE(serialized(newDevice.decryptRootKeys(existing.cipherData, existing.publicKeyBytes)), rootKeys);
        QCOMPARE(newDevice.status, 0);
        // Each encryption draws a fresh IV.
        const QByteArray first = existing.cipherData;
        QVERIFY(existing.encryptRootKeys());
        QVERIFY(existing.cipherData != first);
    }

    void rootKeysOnTheCodeRoad()
    {
        const QByteArray rootKeys = freshRootKeys();
        KorvoDeviceAuthContext newPrimary(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext newAlternative(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        AccountAuth existing(KorvoDeviceAuthContext::Alternative, keyOf(newAlternative), rootKeys);
        QVERIFY(existing.encryptRootKeys());
        // The new device tries its primary object first: sealed for the other
        // key, it fails to open and nothing comes out.
        QVERIFY(!newPrimary.decryptRootKeys(existing.cipherData, existing.publicKeyBytes));
        QCOMPARE(newPrimary.status, 15);
        QCOMPARE(serialized(newAlternative.decryptRootKeys(existing.cipherData, existing.publicKeyBytes)),
                 rootKeys);
        // The backup then opens with the object and peer key that opened the keys.
        QVERIFY(existing.encryptData("backup bytes"));
        QCOMPARE(newAlternative.decryptData(existing.encryptedData), QByteArray("backup bytes"));
    }

    void decryptRootKeysFailures_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<int>("status");
        QTest::newRow("valid cipher text, not root keys") << 0 << 5;
        QTest::newRow("not a cipher result") << 1 << 11;
        QTest::newRow("empty cipher text") << 2 << 11;
        QTest::newRow("empty key") << 3 << 12;
        QTest::newRow("invalid key") << 4 << 12;
        QTest::newRow("altered cipher text") << 5 << 15;
        QTest::newRow("another sender's key") << 6 << 15;
    }
    void decryptRootKeysFailures()
    {
        QFETCH(int, damage);
        QFETCH(int, status);
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(newDevice));
        QVERIFY(existing.encryptData("not root keys"));
        QByteArray sealed = existing.encryptedData;
        QByteArray sender = existing.encryptedDataPublicKey;
        const KorvoDeviceAuthContext stranger(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        switch (damage) {
        case 1: sealed = QByteArray("\x07garbage", 8); break;
        case 2: sealed.clear(); break;
        case 3: sender.clear(); break;
        case 4: sender.truncate(40); break;
        case 5: sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1); break;
        case 6: sender = stranger.publicKey(); break;
        default: break;
        }
        QVERIFY(!newDevice.decryptRootKeys(sealed, sender));
        QCOMPARE(newDevice.status, status);
    }

    void dataWithAnotherPeerKey()
    {
        KorvoDeviceAuthContext stranger(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(newDevice));
        QVERIFY(existing.encryptData("payload"));
        // A primary object has no peer of its own until one is set.
        QVERIFY(newDevice.decryptData(existing.encryptedData).isEmpty());
        QCOMPARE(newDevice.status, 4);

        KorvoDeviceAuthContext second(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext toSecond(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(second));
        QVERIFY(toSecond.encryptData("payload"));
        QVERIFY(!second.setPeerKey("not a key"));
        QCOMPARE(second.status, 12);

        KorvoDeviceAuthContext third(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext toThird(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(third));
        QVERIFY(toThird.encryptData("payload"));
        // Opened against the wrong sender key, nothing comes out.
        QVERIFY(third.setPeerKey(keyOf(stranger)));
        QVERIFY(third.decryptData(toThird.encryptedData).isEmpty());
        QCOMPARE(third.status, 15);

        KorvoDeviceAuthContext fourth(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext toFourth(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(fourth));
        QVERIFY(toFourth.encryptData("payload"));
        QVERIFY(fourth.setPeerKey(toFourth.encryptedDataPublicKey));
        QCOMPARE(fourth.decryptData(toFourth.encryptedData), QByteArray("payload"));
        // Another user's hash derives another key.
        KorvoDeviceAuthContext otherUser(KorvoDeviceAuthContext::Primary, nullptr, QStringLiteral("bob"), {});
        KorvoDeviceAuthContext toOtherUser(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(otherUser));
        QVERIFY(toOtherUser.encryptData("payload"));
        QVERIFY(otherUser.setPeerKey(toOtherUser.encryptedDataPublicKey));
        QVERIFY(otherUser.decryptData(toOtherUser.encryptedData).isEmpty());
        QCOMPARE(otherUser.status, 15);
    }

    void asTheLinkCipher()
    {
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(newDevice));
        DeviceLinkCipher *sender = &existing;
        DeviceLinkCipher *receiver = &newDevice;
        const QByteArray sealed = sender->encrypt("compressed backup", {});
        QVERIFY(!sealed.isEmpty());
        QByteArray plain;
        QVERIFY(receiver->decrypt(sealed, sender->publicKey(), &plain));
        QCOMPARE(plain, QByteArray("compressed backup"));
        // A peer key given explicitly replaces the current one.
        KorvoDeviceAuthContext third(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        const QByteArray forThird = sender->encrypt("x", third.publicKey());
        QVERIFY(third.decrypt(forThird, sender->publicKey(), &plain));
        QCOMPARE(plain, QByteArray("x"));
        QVERIFY(!receiver->decrypt(forThird, sender->publicKey(), &plain));
    }

    void fingerprintIsTheSameOnBothDevices()
    {
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        QString onNew;
        QString onExisting;
        QCOMPARE(newDevice.fingerprint(existing.publicKey(), &onNew), 0);
        QCOMPARE(existing.fingerprint(base32Decode(newDevice.publicKeyText()), &onExisting), 0);
        QCOMPARE(onNew.size(), 52);
        QCOMPARE(onNew, onExisting);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{52}$")).match(onNew).hasMatch());
        // A third key pair gives another code.
        KorvoDeviceAuthContext third(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        QString other;
        QCOMPARE(newDevice.fingerprint(third.publicKey(), &other), 0);
        QVERIFY(other != onNew);
        // The code changes nothing of the status, also when it fails.
        newDevice.status = 4;
        QString untouched = QStringLiteral("kept");
        QCOMPARE(newDevice.fingerprint("not a key", &untouched), 9);
        QCOMPARE(untouched, QStringLiteral("kept"));
        QCOMPARE(newDevice.status, 4);
        // A primary object has no code.
        KorvoDeviceAuthContext primary(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        QCOMPARE(primary.fingerprint(existing.publicKey(), &untouched), 0);
        QCOMPARE(untouched, QStringLiteral("kept"));
        QCOMPARE(KorvoDeviceAuthContext::fingerprintLabel.size(), 11);
    }

    void destroyForgetsEverything()
    {
        KorvoDeviceAuthContext newDevice(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(newDevice), freshRootKeys());
        QVERIFY(existing.encryptRootKeys());
        QVERIFY(existing.encryptData("x"));
        existing.destroy();
        QVERIFY(existing.cipherData.isEmpty() && existing.publicKeyBytes.isEmpty());
        QVERIFY(existing.encryptedData.isEmpty() && existing.encryptedDataPublicKey.isEmpty());
        QVERIFY(existing.publicKeyText().isEmpty());
        QVERIFY(!existing.hasPeerKey());
        QVERIFY(!existing.encryptData("x"));
        QCOMPARE(existing.status, 4);
        // init gives fresh keys: the old public key no longer opens anything.
        const QByteArray before = keyOf(newDevice);
        QCOMPARE(newDevice.init({}), 0);
        QVERIFY(keyOf(newDevice) != before);
    }

    void anIndependentImplementationAgrees()
    {
        // The receiving side's key pair, with its private key in hand.
        const crypto_engine engine = cryptoEngine();
        CryptoOwned::EcKey receiver(engine.ec_generate(engine.default_curve));
        QVERIFY(receiver);
        const QByteArray receiverPublic = bufferToByteArray(receiver->pub_data);
        const QByteArray receiverPrivate = bufferToByteArray(const_cast<crypto_buffer *>(ec_key_private_der(receiver.get())));
        QVERIFY(!receiverPrivate.isEmpty());

        const QByteArray rootKeys = freshRootKeys();
        AccountAuth sender(KorvoDeviceAuthContext::Alternative, receiverPublic, rootKeys);
        QVERIFY(sender.encryptRootKeys());
        QString code;
        QCOMPARE(sender.fingerprint(receiverPublic, &code), 0);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath("receiver.der"), receiverPrivate));
        QVERIFY(writeFile(dir.filePath("sender.pub"), sender.publicKeyBytes));
        QVERIFY(writeFile(dir.filePath("sealed.bin"), sender.cipherData));
        QVERIFY(writeFile(dir.filePath("plain.bin"), rootKeys));
        QVERIFY(writeFile(dir.filePath("user_hash.txt"), sender.userHash.toUtf8()));
        QVERIFY(writeFile(dir.filePath("label.txt"), KorvoDeviceAuthContext::fingerprintLabel));
        QVERIFY(writeFile(dir.filePath("code.txt"), code.toLatin1()));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DEVICE_LINK_CHECK_SCRIPT), dir.path()});
        QVERIFY(python.waitForFinished(60000));
        const QByteArray output = python.readAllStandardOutput() + python.readAllStandardError();
        QVERIFY2(python.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("device link checked"), output.constData());
    }
};

QTEST_MAIN(tst_KorvoDeviceAuthContext)
#include "tst_KorvoDeviceAuthContext.moc"
