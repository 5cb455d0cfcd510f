#include <QtTest>

#include <zlib.h>

#include "ContactBackup.pb.h"
#include "ConvoBackup.pb.h"
#include "DeviceBackup.pb.h"
#include "DeviceToDevice.pb.h"
#include "FakeLinkCipher.h"
#include "compression/ZlibStream.h"
#include "formats/DeviceLinkMessages.h"
#include "formats/DeviceLinkReceiver.h"
#include "support/ZeroStream.h"

using Status = DeviceLinkReceiver::Status;

namespace {

QByteArray bytes(const DeviceToDevice &m)
{
    return DeviceLinkMessages::serialize(m);
}

DeviceBackup sampleBackup()
{
    ContactBackup contacts;
    contacts.set_version(7);
    auto *c = contacts.add_contacts();
    c->set_idhash("ab12");
    c->set_id("ann@example.org");
    ConvoBackup convos;
    convos.set_version(1);
    convos.add_convos()->set_vgroupid("d1");
    return DeviceLinkMessages::deviceBackup(contacts, convos, 60760801);
}

} // namespace

class tst_DeviceLink : public QObject
{
    Q_OBJECT
private slots:
    void keysThenBackupOpenWithTheSameKeyPair()
    {
        FakeLinkCipher primaryDevice("old");
        FakeLinkCipher qr("qr"), code("code");
        // The primary device answers the code-entry key pair.
        DeviceToDevice keys, backup;
        QString error;
        QVERIFY(DeviceLinkMessages::keys(&primaryDevice, "ROOTKEYS", code.publicKey(), true, &keys, &error));
        QVERIFY(keys.has_hasmore() && keys.hasmore());
        QVERIFY(DeviceLinkMessages::backup(&primaryDevice, sampleBackup(), code.publicKey(), &backup, &error));
        QVERIFY(!backup.has_hasmore());

        DeviceLinkReceiver receiver(&qr, &code);
        auto step = receiver.receive(bytes(keys));
        QCOMPARE(step.status, Status::Waiting);
        QCOMPARE(receiver.rootKeys(), QByteArray("ROOTKEYS"));
        const int qrTries = qr.decryptCalls;

        step = receiver.receive(bytes(backup));
        QCOMPARE(step.status, Status::Complete);
        QVERIFY(step.syncStarted);
        QCOMPARE(qr.decryptCalls, qrTries);  // kept key pair only
        QVERIFY(receiver.backup());
        QCOMPARE(receiver.backup()->platformversion(), std::string("6.76.8-1"));
        QCOMPARE(receiver.backup()->contactbackup().contacts(0).id(), std::string("ann@example.org"));
    }

    void backupIsOneCompressedStream()
    {
        FakeLinkCipher primaryDevice("old"), peer("new");
        DeviceToDevice message;
        QVERIFY(DeviceLinkMessages::backup(&primaryDevice, sampleBackup(), peer.publicKey(), &message, nullptr));
        QByteArray compressed, plain;
        QVERIFY(peer.decrypt(QByteArray::fromStdString(message.messagebackup().ciphertext()),
                             QByteArray::fromStdString(message.messagebackup().pubkey()), &compressed));
        QVERIFY(ZlibStream::inflate(compressed, &plain));
        QCOMPARE(plain, QByteArray::fromStdString(sampleBackup().SerializeAsString()));
    }

    void senderFailures()
    {
        FakeLinkCipher broken("old"), peer("new");
        broken.failEncrypt = true;
        DeviceToDevice out;
        QString error;
        QVERIFY(!DeviceLinkMessages::backup(&broken, sampleBackup(), peer.publicKey(), &out, &error));
        QCOMPARE(error, QStringLiteral("Device backup encryption failed."));
        QVERIFY(!DeviceLinkMessages::keys(&broken, "K", peer.publicKey(), false, &out, &error));
        // No keys to send: a message without content, hasMore still written.
        QVERIFY(DeviceLinkMessages::keys(&broken, QByteArray(), peer.publicKey(), false, &out, &error));
        QCOMPARE(bytes(out).toHex(), QByteArray("1800"));
    }

    // One message each, read by a fresh new device.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("rootKeys");

        QTest::newRow("no content, no more") << QByteArray::fromHex("1800") << Status::Complete << QString() << false;
        QTest::newRow("no content, more follows") << QByteArray::fromHex("1801") << Status::Waiting << QString() << false;
        QTest::newRow("keys without fields: accepted, no keys")
            << QByteArray::fromHex("0a001800") << Status::Complete << QString() << false;
        QTest::newRow("keys with both fields present but empty")
            << QByteArray::fromHex("0a040a0012001800") << Status::Failed
            << "Could not decrypt device key, auth mismatch." << false;
        QTest::newRow("keys with only a public key")
            << QByteArray::fromHex("0a030a0170") << Status::Failed << "Protocol Buffer Parsing Error." << false;
        QTest::newRow("garbage") << QByteArray::fromHex("ffff") << Status::Failed
                                 << "Protocol Buffer Parsing Error." << false;
        QTest::newRow("verify without key field") << QByteArray::fromHex("2a001800") << Status::Failed
                                                  << "Protocol Buffer Parsing Error." << false;
        QTest::newRow("verify with empty key") << QByteArray::fromHex("2a020a001800") << Status::Failed
                                               << "Primary device key invalid or empty." << false;
        QTest::newRow("backup without data keeps waiting")
            << QByteArray::fromHex("12050a0170" "1200") << Status::Waiting << QString() << false;
        QTest::newRow("backup nobody can open")
            << QByteArray::fromHex("12060a0170" "120178") << Status::Failed << "Could not decrypt device backup." << false;
    }

    void readingRules()
    {
        QFETCH(QByteArray, message);
        QFETCH(Status, status);
        QFETCH(QString, error);
        QFETCH(bool, rootKeys);
        FakeLinkCipher qr("qr"), code("code");
        DeviceLinkReceiver receiver(&qr, &code);
        const auto step = receiver.receive(message);
        QCOMPARE(step.status, status);
        QCOMPARE(step.error, error);
        QCOMPARE(receiver.hasRootKeys(), rootKeys);
        QVERIFY(!receiver.backup());
    }

    void verifyKeepsWaitingAndHasExplicitHasMore()
    {
        const QByteArray wire = bytes(DeviceLinkMessages::verify("MFRGGZDF"));
        QVERIFY(wire.contains(QByteArray::fromHex("1800")));
        FakeLinkCipher qr("qr");
        DeviceLinkReceiver receiver(&qr, nullptr);
        QCOMPARE(receiver.receive(wire).status, Status::Waiting);
        QCOMPARE(receiver.verificationKey(), QByteArray("MFRGGZDF"));
    }

    // About 2 MB on the wire that would inflate to 2100 MiB: more than any
    // backup record can be. It is refused with the parsing error while being
    // measured, before the inflated bytes are kept, and the process lives on.
    void backupInflatingPastTheLimitIsRefused()
    {
        FakeLinkCipher primaryDevice("old"), qr("qr");
        const QByteArray stream = zeroStream(2100);
        QVERIFY(stream.size() > 2000 * 1000 && stream.size() < 3 * 1024 * 1024);
        QVERIFY((qint64(2100) << 20) > DeviceLinkReceiver::MaxBackupBytes);
        DeviceToDevice message;
        auto *sealed = message.mutable_messagebackup();
        sealed->set_pubkey(primaryDevice.publicKey().toStdString());
        sealed->set_ciphertext(primaryDevice.encrypt(stream, qr.publicKey()).toStdString());
        DeviceLinkReceiver receiver(&qr, nullptr);
        const auto step = receiver.receive(bytes(message));
        QCOMPARE(step.status, Status::Failed);
        QCOMPARE(step.error, QStringLiteral("Protocol Buffer Parsing Error."));
        QVERIFY(step.syncStarted);
        QVERIFY(!receiver.backup());
    }

    void backupThatIsNotAStreamFailsParsing()
    {
        FakeLinkCipher primaryDevice("old"), qr("qr");
        DeviceToDevice message;
        auto *sealed = message.mutable_messagebackup();
        sealed->set_pubkey(primaryDevice.publicKey().toStdString());
        sealed->set_ciphertext(primaryDevice.encrypt("not zlib", qr.publicKey()).toStdString());
        DeviceLinkReceiver receiver(&qr, nullptr);
        const auto step = receiver.receive(bytes(message));
        QCOMPARE(step.status, Status::Failed);
        QCOMPARE(step.error, QStringLiteral("Protocol Buffer Parsing Error."));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceLink)
#include "tst_DeviceLink.moc"
