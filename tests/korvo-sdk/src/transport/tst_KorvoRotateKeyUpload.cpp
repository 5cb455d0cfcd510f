// The upload of new message key pairs, end to end: the key pair factory
// makes a batch, the uploader sends it through a task service to a private
// local test network, which checks every signature with the device's node
// key before it keeps the keys.
#include "TestNetServer.h"
#include "korvo-sdk/src/session/SessionTestFixture.h"
#include "support/LogCapture.h"

#include "process/KorvoStartValues.h"
#include "session/KorvoKeyPair.h"
#include "session/KorvoKeyPairFactory.h"
#include "transport/KorvoRotateKeyUploader.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRotateKeyUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void serverVerifiesEveryKeyOfTheFirstBatch();
    void usedFallbackKeyIsReplacedOnTheServer();
    void failedUploadLeavesTheBatchToExpire_data();
    void failedUploadLeavesTheBatchToExpire();
    void networkErrorRetriesTheSameKeys();
    void loggedOutServiceFailsTheBatch();

private:
    QJsonObject deviceState();
    int uploadsSeen();
    QJsonObject control(const QString &action, QJsonObject fields = {});
    void startBatch();

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<SessionTestFixture> m_fx;
    std::unique_ptr<KorvoTaskService> m_service;
    std::unique_ptr<KorvoRotateKeyUploader> m_uploader;
    KorvoSession *m_session = nullptr;
    QString m_appId;
};

void tst_KorvoRotateKeyUpload::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR),
                                            QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
}

void tst_KorvoRotateKeyUpload::cleanupTestCase()
{
    m_net.reset();
}

void tst_KorvoRotateKeyUpload::init()
{
    KorvoStartValues::setRuntimeMode(1);
    KorvoKeyPair::fallbackRotationNeeded.store(false);
    m_fx = std::make_unique<SessionTestFixture>();
    m_session = m_fx->loginCached();
    QCOMPARE(m_session->status(), 1);
    m_session->account()->setLastKeyPairId(41);
    QVERIFY(m_session->account()->save());

    // The server knows this device by its node key and holds its session key.
    QString error;
    const QByteArray out = m_net->runHelper(QFINDTESTDATA("testnet_device.py"),
                                            {"device", m_net->baseUrl(), QString::fromLatin1(m_fx->nodePublicKey.toBase64())},
                                            &error);
    QVERIFY2(!out.isEmpty(), qPrintable(error));
    const QJsonObject device = QJsonDocument::fromJson(out).object();
    m_appId = device.value("appid").toString();
    KorvoSessionState::setActiveIdentity(device.value("uname").toString(), m_appId,
                                         KorvoSessionState::activeUserIdHash());
    KorvoSessionState::setActiveSessionKey(
        QByteArray::fromBase64(device.value("session_key").toString().toLatin1()));

    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    m_uploader = std::make_unique<KorvoRotateKeyUploader>(m_service.get());
    KorvoKeyPairFactory::setUploader(m_uploader.get());
}

void tst_KorvoRotateKeyUpload::cleanup()
{
    control("unscript");
    // As the close's hooks would: the service leaves the session first.
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_fx.reset(); // closes the session, and the factory with it
    KorvoKeyPairFactory::setUploader(nullptr);
    m_service.reset();
    m_uploader.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QJsonObject tst_KorvoRotateKeyUpload::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

QJsonObject tst_KorvoRotateKeyUpload::deviceState()
{
    return control("state").value("devices").toObject().value(m_appId).toObject();
}

int tst_KorvoRotateKeyUpload::uploadsSeen()
{
    const QJsonObject requests = control("counts").value("requests").toObject();
    int seen = 0;
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        if (it.key().endsWith("/rotateKey.php"))
            seen += it.value().toInt();
    }
    return seen;
}

void tst_KorvoRotateKeyUpload::startBatch()
{
    KorvoSession::startWithServerTime(m_session, QDateTime::currentSecsSinceEpoch());
    QVERIFY(KorvoKeyPairFactory::instance());
    QCOMPARE(KorvoKeyPairFactory::requestKeys(0, false), 20);
}

void tst_KorvoRotateKeyUpload::serverVerifiesEveryKeyOfTheFirstBatch()
{
    LogCapture log;
    startBatch();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ROTATE KEY: Completed, uploaded 20 keys successfully."), 30000);
    QCOMPARE(deviceState().value("keys").toInt(), 20);
    QVERIFY(!log.contains("does not verify"));
    QCOMPARE(SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair WHERE expireTime = 0").toInt(), 20);
    QCOMPARE(SessionTestFixture::scalar("SELECT lastAPID FROM Korvo_Account").toLongLong(), 61);
    // Nothing of the keys or the session key reaches the log.
    const QString text = log.lines().join('\n');
    QVERIFY(!text.contains(QString::fromLatin1(KorvoSessionState::activeSessionKey().toBase64())));
}

void tst_KorvoRotateKeyUpload::usedFallbackKeyIsReplacedOnTheServer()
{
    // The device's fallback key from registration, already used once.
    KorvoKeyPair registered(true, 0, 41, QByteArray("sealed"), QByteArray("public"), 0);
    QVERIFY(registered.save());
    // The server holds none yet: the test device registers without a fallback
    // key, since only the client's node key may sign one.
    QCOMPARE(deviceState().value("fallback_eccid").toInteger(), qint64(0));
    KorvoKeyPair::fallbackRotationNeeded.store(true);

    LogCapture log;
    startBatch();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ROTATE KEY: Completed, uploaded 20 keys successfully."), 30000);
    // The batch starts with the new fallback key, which the server now hands out.
    QCOMPARE(deviceState().value("fallback_eccid").toInteger(), qint64(42));
    QVERIFY(!KorvoKeyPair::fallbackRotationNeeded.load());
    QVERIFY(!KorvoKeyPairFactory::fallbackRotationInFlight.load());
    // The old fallback key is retired, the new one stays.
    QVERIFY(SessionTestFixture::scalar("SELECT expireTime FROM Korvo_KeyPair WHERE identifier = 41").toLongLong() > 0);
    QCOMPARE(SessionTestFixture::scalar("SELECT expireTime FROM Korvo_KeyPair WHERE identifier = 42").toLongLong(), 0);
    QCOMPARE(SessionTestFixture::scalar("SELECT dnd FROM Korvo_KeyPair WHERE identifier = 42").toInt(), 1);
}

void tst_KorvoRotateKeyUpload::failedUploadLeavesTheBatchToExpire_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::newRow("refused with a status") << QJsonObject{{"code", 9}};
    QTest::newRow("no status at all") << QJsonObject{{"body_b64", QString::fromLatin1(QByteArray("abc").toBase64())}};
}

void tst_KorvoRotateKeyUpload::failedUploadLeavesTheBatchToExpire()
{
    QFETCH(QJsonObject, reply);
    QVERIFY(control("script", {{"path", "/rotateKey.php"}, {"reply", reply}}).value("ok").toBool());
    LogCapture log;
    startBatch();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ROTATE KEY: failed, error = "), 30000);
    QVERIFY(log.contains("ROTATE KEY: Upload failed: "));
    QVERIFY(!log.contains("uploaded 20 keys successfully"));
    QCOMPARE(deviceState().value("keys").toInt(), 0);
    // Made and stored, but scheduled to expire after the unused period.
    QTRY_COMPARE(SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair WHERE expireTime > 0").toInt(), 20);
    QCOMPARE(SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair").toInt(), 20);
    // They do not fill the pool: the next request asks for a full batch.
    QCOMPARE(KorvoKeyPair::countActiveKeyPairs(true), 0);
}

void tst_KorvoRotateKeyUpload::networkErrorRetriesTheSameKeys()
{
    // The first upload meets a server error; the retry goes through.
    QVERIFY(control("script", {{"path", "/rotateKey.php"},
                               {"reply", QJsonObject{{"http_status", 503}, {"body", "busy"}}},
                               {"count", 1}})
                .value("ok").toBool());
    control("reset_counts");
    LogCapture log;
    startBatch();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ROTATE KEY: Completed, uploaded 20 keys successfully."), 30000);
    QVERIFY(log.contains("ROTATE KEY: Retrying with existing batch"));
    QVERIFY(log.contains("ROTATE KEY: network error, retrying request in "));
    QCOMPARE(uploadsSeen(), 2);
    // The server took the identifiers the device stored, once.
    QCOMPARE(deviceState().value("keys").toInt(), 20);
    QCOMPARE(SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair").toInt(), 20);
    QCOMPARE(SessionTestFixture::scalar("SELECT MIN(identifier) FROM Korvo_KeyPair").toInt(), 42);
    QCOMPARE(SessionTestFixture::scalar("SELECT MAX(identifier) FROM Korvo_KeyPair").toInt(), 61);
}

void tst_KorvoRotateKeyUpload::loggedOutServiceFailsTheBatch()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    control("reset_counts");
    LogCapture log;
    startBatch();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ROTATE KEY: failed, error = " + KorvoTaskService::loggedOutText()), 30000);
    QTRY_COMPARE(SessionTestFixture::scalar("SELECT COUNT(*) FROM Korvo_KeyPair WHERE expireTime > 0").toInt(), 20);
    QCOMPARE(deviceState().value("keys").toInt(), 0);
    QCOMPARE(uploadsSeen(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoRotateKeyUpload)
#include "tst_KorvoRotateKeyUpload.moc"
