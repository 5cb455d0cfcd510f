// The new device's side of device linking: the upgrade request it sends, each
// message the existing device can push (keys on both roads, with and without
// a backup, backups that do not open or parse, the verification answer), and
// the whole exchange over a loopback web socket.
#include "DeviceLinkTestSupport.h"

#include "compression/ZlibStream.h"
#include "crypto/CryptoHash.h"
#include "onboarding/KorvoRequestNewDeviceContext.h"
#include "session/KorvoSession.h"
#include "support/LogCapture.h"
#include "transport/KorvoServerEndpoints.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

using namespace KorvoCore;
using DeviceLinkTest::AccountAuth;
using DeviceLinkTest::backupMessage;
using DeviceLinkTest::freshRootKeys;
using DeviceLinkTest::keyOf;
using DeviceLinkTest::keysMessage;
using DeviceLinkTest::sampleBackup;
using DeviceLinkTest::serialized;

namespace {

const QString user = DeviceLinkTest::user();

// The new device: its two authorization objects and the context over them.
struct NewDevice
{
    NewDevice()
        : primary(KorvoDeviceAuthContext::Primary, nullptr, user, {})
        , alternative(KorvoDeviceAuthContext::Alternative, nullptr, user, {})
        , context(new KorvoRequestNewDeviceContext(user, 4711, QStringLiteral("4.2.1"), &primary, &alternative))
        , completed(context.get(), &KorvoRequestNewDeviceContext::signalRequestCompleted)
        , started(context.get(), &KorvoRequestNewDeviceContext::signalDeviceSyncStarted)
        , verified(context.get(), &KorvoRequestNewDeviceContext::signalPushDeviceSyncVerify)
    {
    }

    KorvoDeviceAuthContext primary;
    KorvoDeviceAuthContext alternative;
    std::unique_ptr<KorvoRequestNewDeviceContext> context;
    QSignalSpy completed;
    QSignalSpy started;
    QSignalSpy verified;
};

// A message that reaches the wire without its required fields.
QByteArray partialKeysWithoutKeys(bool hasMore)
{
    DeviceToDevice message;
    message.mutable_newdevice();
    message.set_hasmore(hasMore);
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A backup message whose cipher text opens to |compressed|.
QByteArray sealedBackup(DeviceLinkCipher *sender, const QByteArray &compressed)
{
    DeviceToDevice message;
    message.mutable_messagebackup()->set_ciphertext(sender->encrypt(compressed, {}).toStdString());
    message.mutable_messagebackup()->set_pubkey(sender->publicKey().toStdString());
    return DeviceLinkMessages::serialize(message);
}

QByteArray verifyMessage(const QByteArray &key)
{
    return DeviceLinkMessages::serialize(DeviceLinkMessages::verify(key));
}

} // namespace

class tst_KorvoRequestNewDeviceContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KorvoServerEndpoints::setServerBaseUrls(QStringLiteral("http://127.0.0.1:1/117/src"), QString());
        KorvoSession::setDeviceIdentifier(QStringLiteral("device-id-1"));
    }

    void setUp()
    {
        NewDevice device;
        KorvoRequestNewDeviceContext &context = *device.context;
        QCOMPARE(context.requestType, 62);
        QCOMPARE(context.typeName(), QStringLiteral("REQUEST NEW DEVICE"));
        QCOMPARE(context.socketUrl, QStringLiteral("ws://127.0.0.1:1/push-device"));
        QCOMPARE(context.reconnectsLeft, 3);
        QCOMPARE(context.userHash, computeIdHash(user));
        QVERIFY(!context.createRequest());
        QVERIFY(context.restoreStats.kind == DeviceSyncStats::Restore);
    }

    void sessionHeaders()
    {
        NewDevice device;
        KorvoRequestNewDeviceContext &context = *device.context;
        // The placeholders alone are not a configured request.
        context.addSessionHeaders();
        LogCapture log;
        QVERIFY(!context.checkSessionHeaders());
        QVERIFY(log.contains(QStringLiteral("REQUEST NEW DEVICE: Network request not configured.")));
        QCOMPARE(context.upgradeRequest.rawHeader("korvo-accept-message-backup"), QByteArray("1"));

        context.sendSessionRequest();
        QVERIFY(context.checkSessionHeaders());
        const QNetworkRequest &upgrade = context.upgradeRequest;
        QCOMPARE(upgrade.rawHeader("korvo-user-hash"), computeIdHash(user).toLatin1());
        QCOMPARE(upgrade.rawHeader("korvo-transaction-id"), QByteArray("4711"));
        QCOMPARE(upgrade.rawHeader("korvo-accept-message-backup"), QByteArray("1"));
        QCOMPARE(upgrade.rawHeader("korvo-new-device-pubkey"), device.alternative.publicKeyText());
        QCOMPARE(upgrade.rawHeader("korvo-platform-version"), QByteArray("Win"));
        QCOMPARE(upgrade.rawHeader("korvo-client-version"), QByteArray("4.2.1"));
        const QByteArray sha = upgrade.rawHeader("korvo-device-sha");
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(sha)).hasMatch(),
                 sha.constData());
        QVERIFY(log.contains(QStringLiteral("REQUEST NEW DEVICE: Device SHA = ") + QString::fromLatin1(sha)));
        QVERIFY(log.contains(QStringLiteral("REQUEST NEW DEVICE: Submitted, New Device Pubkey = ")
                             + QString::fromLatin1(device.alternative.publicKeyText())));
        // Fresh random bytes behind the identifier: every attempt differs.
        context.sendSessionRequest();
        QVERIFY(context.upgradeRequest.rawHeader("korvo-device-sha") != sha);

        // Without a transaction id the request is not configured either.
        KorvoRequestNewDeviceContext noTransaction(user, 0, QString(), &device.primary, &device.alternative);
        noTransaction.sendSessionRequest();
        QVERIFY(noTransaction.checkSessionHeaders());  // "0" is a value
        KorvoRequestNewDeviceContext noUser(QString(), 1, QString(), &device.primary, &device.alternative);
        noUser.sendSessionRequest();
        QVERIFY(!noUser.checkSessionHeaders());
    }

    void keysOnTheQrRoad_data()
    {
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("no backup follows") << false;
        QTest::newRow("a backup follows") << true;
    }
    void keysOnTheQrRoad()
    {
        QFETCH(bool, hasMore);
        NewDevice device;
        const QByteArray rootKeys = freshRootKeys();
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(device.primary), rootKeys);
        device.context->processSocketMessage(keysMessage(&existing, hasMore));
        QCOMPARE(device.completed.count(), hasMore ? 0 : 1);
        QCOMPARE(device.context->restoreStats.rootKeysSize, quint64(existing.cipherData.size()));
        QVERIFY(!device.context->usedAlternative);
        if (hasMore) {
            device.context->processSocketMessage(backupMessage(&existing));
            QCOMPARE(device.started.count(), 1);
            QCOMPARE(device.completed.count(), 1);
            QVERIFY(device.context->hasBackup);
            QCOMPARE(device.context->backupRecord()->platformname(), std::string("Linux"));
        }
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(device.context->errorText.isEmpty());
        QCOMPARE(serialized(device.context->takeRootKeys()), rootKeys);
        QCOMPARE(device.context->sessionState, int(KorvoSocketRequestContext::SessionClosed));
        // Nothing that arrives later changes the outcome.
        device.context->processSocketMessage("garbage");
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, 0);
    }

    void keysAndBackupOnTheCodeRoad()
    {
        NewDevice device;
        const QByteArray rootKeys = freshRootKeys();
        AccountAuth existing(KorvoDeviceAuthContext::Alternative, keyOf(device.alternative), rootKeys);
        device.context->processSocketMessage(keysMessage(&existing, true));
        QVERIFY(device.context->usedAlternative);
        QCOMPARE(device.primary.status, int(KorvoDeviceAuthContext::DecodeFailed));
        QCOMPARE(device.completed.count(), 0);

        DeviceBackup backup = sampleBackup();
        backup.mutable_contactbackup();
        const QByteArray message = backupMessage(&existing, backup);
        device.context->processSocketMessage(message);
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(device.context->hasBackup);
        QCOMPARE(serialized(device.context->takeRootKeys()), rootKeys);

        // The restore statistics of the receiving half.
        const DeviceSyncStats &stats = device.context->restoreStats;
        QCOMPARE(stats.backupSize, quint64(backup.ByteSizeLong()));
        DeviceToDevice sent;
        QVERIFY(sent.ParseFromArray(message.constData(), int(message.size())));
        QCOMPARE(stats.encryptedSize, quint64(sent.messagebackup().ciphertext().size()));
        QCOMPARE(stats.compressedSize, stats.encryptedSize - 29);  // the GCM header
        QVERIFY(stats.time.isValid());
        QVERIFY(stats.timer.isValid());
    }

    void keysForNobodyFail()
    {
        NewDevice device;
        KorvoDeviceAuthContext stranger(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(stranger), freshRootKeys());
        LogCapture log;
        device.context->processSocketMessage(keysMessage(&existing, true));
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, -1);
        QCOMPARE(device.context->errorText, QStringLiteral("Could not decrypt device key, auth mismatch."));
        QVERIFY(device.context->usedAlternative);
        QVERIFY(!device.context->rootKeys);
        QVERIFY(log.contains(QStringLiteral("REQUEST NEW DEVICE: Error - Could not decrypt device keys, auth mismatch.")));
    }

    void keysMessageWithoutKeys_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("hasMore alone, false") << keysMessage(nullptr, false) << false;
        QTest::newRow("hasMore alone, true") << keysMessage(nullptr, true) << true;
        QTest::newRow("empty cipher message, required fields missing") << partialKeysWithoutKeys(false) << false;
        QTest::newRow("empty cipher message, more follows") << partialKeysWithoutKeys(true) << true;
    }
    void keysMessageWithoutKeys()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, hasMore);
        NewDevice device;
        device.context->processSocketMessage(message);
        QCOMPARE(device.completed.count(), hasMore ? 0 : 1);
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(!device.context->rootKeys);
        QCOMPARE(device.primary.status, 0);  // nothing was tried
    }

    void passwordAccountBackupWithoutKeys_data()
    {
        QTest::addColumn<bool>("toAlternative");
        QTest::newRow("sealed for the primary key") << false;
        QTest::newRow("sealed for the alternative key") << true;
    }
    void passwordAccountBackupWithoutKeys()
    {
        QFETCH(bool, toAlternative);
        NewDevice device;
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Primary, nullptr, user,
                                        keyOf(toAlternative ? device.alternative : device.primary));
        device.context->processSocketMessage(keysMessage(nullptr, true));
        device.context->processSocketMessage(backupMessage(&existing));
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(device.context->hasBackup);
        QCOMPARE(device.context->usedAlternative, toAlternative);
        QVERIFY(!device.context->rootKeys);
    }

    void emptyBackupIsIgnored()
    {
        NewDevice device;
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(device.primary));
        DeviceToDevice empty;
        empty.mutable_messagebackup()->set_pubkey(existing.publicKey().toStdString());
        empty.mutable_messagebackup()->set_ciphertext(std::string());
        LogCapture log;
        device.context->processSocketMessage(DeviceLinkMessages::serialize(empty));
        QCOMPARE(device.started.count(), 1);
        QCOMPARE(device.completed.count(), 0);
        QVERIFY(log.contains(QStringLiteral("REQUEST NEW DEVICE: Error - No message backup data received, ignoring.")));
        QVERIFY(device.context->sessionState != KorvoSocketRequestContext::SessionClosed);
        // The real one still arrives.
        device.context->processSocketMessage(backupMessage(&existing));
        QCOMPARE(device.completed.count(), 1);
        QVERIFY(device.context->hasBackup);
    }

    void backupFailures_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("error");
        const QString parsing = QStringLiteral("Protocol Buffer Parsing Error.");
        QTest::newRow("inflates to no DeviceBackup") << 0 << parsing;
        QTest::newRow("no zlib stream") << 1 << parsing;
        QTest::newRow("inflates past the limit") << 2 << parsing;
        QTest::newRow("sealed for another device") << 3 << QStringLiteral("Could not decrypt device backup.");
        QTest::newRow("keys opened, backup from another key") << 4 << QStringLiteral("Could not decrypt device backup.");
    }
    void backupFailures()
    {
        QFETCH(int, damage);
        QFETCH(QString, error);
        NewDevice device;
        KorvoDeviceAuthContext stranger(KorvoDeviceAuthContext::Primary, nullptr, user, {});
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(damage == 3 ? stranger : device.primary),
                             freshRootKeys());
        QByteArray message;
        QByteArray compressed;
        switch (damage) {
        case 0:
            QVERIFY(ZlibStream::compress(QByteArray("\xff\xff\xff not a record", 16), &compressed));
            message = sealedBackup(&existing, compressed);
            break;
        case 1:
            message = sealedBackup(&existing, "plain bytes, no stream");
            break;
        case 2: {
            device.context->backupLimit = 1000;
            DeviceBackup big = sampleBackup();
            big.set_platformname(std::string(2000, 'x'));
            message = backupMessage(&existing, big);
            break;
        }
        case 3:
            message = backupMessage(&existing);
            break;
        case 4: {
            device.context->processSocketMessage(keysMessage(&existing, true));
            QCOMPARE(device.context->apiStatus, 0);
            KorvoDeviceAuthContext other(KorvoDeviceAuthContext::Primary, nullptr, user, keyOf(device.primary));
            message = backupMessage(&other);
            break;
        }
        }
        QVERIFY(!message.isEmpty());
        device.context->processSocketMessage(message);
        QCOMPARE(device.started.count(), 1);
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, -1);
        QCOMPARE(device.context->errorText, error);
        QVERIFY(!device.context->hasBackup);
        QVERIFY(!device.context->backupRecord());
    }

    void backupBeforeKeysFinishesWithoutKeys()
    {
        NewDevice device;
        AccountAuth existing(KorvoDeviceAuthContext::Primary, keyOf(device.primary), freshRootKeys());
        device.context->processSocketMessage(backupMessage(&existing));
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(device.context->hasBackup);
        QVERIFY(!device.context->rootKeys);
        // The keys that come late change nothing.
        device.context->processSocketMessage(keysMessage(&existing, false));
        QCOMPARE(device.completed.count(), 1);
        QVERIFY(!device.context->rootKeys);
    }

    void verifyAnswer()
    {
        NewDevice device;
        KorvoDeviceAuthContext existingAlternative(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        device.context->processSocketMessage(verifyMessage(existingAlternative.publicKeyText()));
        QCOMPARE(device.completed.count(), 0);
        QCOMPARE(device.verified.count(), 1);
        QString expected;
        QCOMPARE(existingAlternative.fingerprint(keyOf(device.alternative), &expected), 0);
        QCOMPARE(device.verified.first().at(0).toString(), expected);
        QCOMPARE(device.verified.first().at(1).toString(), QString());

        // A key that does not decode gives the status text instead of a code.
        device.context->processSocketMessage(verifyMessage("0000"));
        QCOMPARE(device.verified.count(), 2);
        QCOMPARE(device.verified.at(1).at(0).toString(), QString());
        QCOMPARE(device.verified.at(1).at(1).toString(), QStringLiteral("Invalid Shared Secret"));
        QCOMPARE(device.completed.count(), 0);

        // The test entry answers with a key of its own.
        device.context->slotPushDeviceSyncVerifyMock();
        QCOMPARE(device.verified.count(), 3);
        QCOMPARE(device.verified.at(2).at(0).toString().size(), 52);
    }

    void malformedMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("error");
        DeviceToDevice emptyVerify;
        emptyVerify.mutable_verify()->set_primarydevicepubkey(std::string());
        QTest::newRow("verify without key") << DeviceLinkMessages::serialize(emptyVerify)
                                            << QStringLiteral("Primary device key invalid or empty.");
        QTest::newRow("not a record") << QByteArray("\xff\xff\xff\xff", 4)
                                      << QStringLiteral("Protocol Buffer Parsing Error.");
        DeviceToDevice halfBackup;
        halfBackup.mutable_messagebackup()->set_pubkey("key");
        std::string bytes;
        halfBackup.SerializePartialToString(&bytes);
        QTest::newRow("backup missing its cipher text")
            << QByteArray(bytes.data(), qsizetype(bytes.size())) << QStringLiteral("Protocol Buffer Parsing Error.");
    }
    void malformedMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, error);
        NewDevice device;
        device.context->processSocketMessage(message);
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, -1);
        QCOMPARE(device.context->errorText, error);
    }

    void overTheSocket()
    {
        QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QWebSocket *> peers;
        QList<QNetworkRequest> upgrades;
        connect(&server, &QWebSocketServer::newConnection, this, [&] {
            QWebSocket *peer = server.nextPendingConnection();
            upgrades.append(peer->request());
            peers.append(peer);
        });
        KorvoServerEndpoints::setServerBaseUrls(
            QStringLiteral("http://127.0.0.1:%1/117/src").arg(server.serverPort()), QString());
        NewDevice device;
        KorvoServerEndpoints::setServerBaseUrls(QStringLiteral("http://127.0.0.1:1/117/src"), QString());

        device.context->slotOpenSession();
        QTRY_COMPARE(peers.size(), 1);
        QCOMPARE(upgrades.first().url().path(), QStringLiteral("/push-device"));
        QCOMPARE(upgrades.first().rawHeader("korvo-transaction-id"), QByteArray("4711"));
        QCOMPARE(upgrades.first().rawHeader("korvo-new-device-pubkey"), device.alternative.publicKeyText());
        QTRY_COMPARE(device.context->sessionState, int(KorvoSocketRequestContext::Connected));
        QSignalSpy closed(peers.first(), &QWebSocket::disconnected);

        KorvoDeviceAuthContext existingAlternative(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        peers.first()->sendBinaryMessage(verifyMessage(existingAlternative.publicKeyText()));
        QTRY_COMPARE(device.verified.count(), 1);
        QCOMPARE(device.context->sessionState, int(KorvoSocketRequestContext::SessionOpened));

        const QByteArray rootKeys = freshRootKeys();
        AccountAuth existing(KorvoDeviceAuthContext::Alternative, keyOf(device.alternative), rootKeys);
        peers.first()->sendBinaryMessage(keysMessage(&existing, true));
        peers.first()->sendBinaryMessage(backupMessage(&existing));
        QTRY_COMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->apiStatus, 0);
        QVERIFY(device.context->hasBackup);
        QCOMPARE(serialized(device.context->takeRootKeys()), rootKeys);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(peers.first()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        QTest::qWait(50);
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(peers.size(), 1);
    }

    void oversizedSocketMessageIsRefused()
    {
        NewDevice device;
        device.context->messageLimit = 100;
        KorvoDeviceAuthContext existing(KorvoDeviceAuthContext::Alternative, nullptr, user, {});
        const QByteArray message = verifyMessage(existing.publicKeyText());
        QVERIFY(message.size() > 100);
        // Past the limit nothing is parsed; the error is the parsing one.
        device.context->processSocketMessage(message);
        QCOMPARE(device.verified.count(), 0);
        QCOMPARE(device.completed.count(), 1);
        QCOMPARE(device.context->errorText, QStringLiteral("Protocol Buffer Parsing Error."));
    }
};

QTEST_MAIN(tst_KorvoRequestNewDeviceContext)
#include "tst_KorvoRequestNewDeviceContext.moc"
