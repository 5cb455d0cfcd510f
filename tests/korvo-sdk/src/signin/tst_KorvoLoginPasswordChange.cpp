// A login whose password no longer opens the local data, against a private
// local test network: when the server has taken a new password, the login
// restores the account's keys under it and rewrites the key file; when any
// step fails on the way, the password that opened the data before still does.
#include "RegistrationTestFacts.h"
#include "TestNetServer.h"
#include "support/LogCapture.h"

#include "crypto/CryptoHash.h"
#include "crypto/CryptoInterface.h"
#include "crypto/PasswordKeyDerivation.h"
#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "messaging/KorvoAccount.h"
#include "process/KorvoAppContext.h"
#include "session/KorvoSession.h"
#include "session/KorvoSessionState.h"
#include "signin/KorvoLoginContext.h"
#include "signin/KorvoRegisterUserContext.h"
#include "transport/KorvoChangePasswordContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include "crypto_engine.h"
#include "kdf.h"
#include "password_blob.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

namespace {

const QString kUser = QStringLiteral("pwuser");
const QString kDevice = QStringLiteral("device-pw");
const QString kOld = QStringLiteral("first secret");
const QString kNew = QStringLiteral("second secret");

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QByteArray fromB64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QString toB64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class tst_KorvoLoginPasswordChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // In this order: the interrupted changes leave the device as it was,
    // so one registration serves them all and the change that completes.
    void interruptedChangeKeepsTheOldPassword_data();
    void interruptedChangeKeepsTheOldPassword();
    void passwordChangedElsewhereIsTakenOver();
    void changeRequestMovesTheServerPassword();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    void registerAccount();
    void movePasswordOnServer();
    int localPhaseWith(const QString &password);
    std::unique_ptr<KorvoLoginContext> login(const QString &password);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KorvoTaskService> m_service;
    RegistrationTestFacts m_facts;
    bool m_moved = false;
};

void tst_KorvoLoginPasswordChange::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
    KorvoServerAPI::resetServerKeysForTest();
    KorvoServerAPI::setClientEdition(2, false);
    QFile pem(QStringLiteral(KORVO_TESTNET_KEY_DIR "/server_key_1.pub.pem"));
    QVERIFY(pem.open(QIODevice::ReadOnly));
    KorvoServerAPI::setServerKeys({QString::fromLatin1(pem.readAll())});
    KorvoDBAdapter::setEncrypted(true);
    KorvoDBAdapter::setKeyCrypto(nullptr);
    KorvoDBAdapter::setOpenSteps({});
    KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite"));
    KorvoSession::setDeviceIdentifier(kDevice);
    m_dir = std::make_unique<QTemporaryDir>();
    KorvoAppContext::initDataPaths(m_dir->path());
    KorvoDBAdapter::setDataDirectory(m_dir->path());
    init();
    registerAccount();
    cleanup();
}

void tst_KorvoLoginPasswordChange::cleanupTestCase()
{
    m_net.reset();
}

void tst_KorvoLoginPasswordChange::init()
{
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    control("reset_counts");
}

void tst_KorvoLoginPasswordChange::cleanup()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (KorvoSession *session = KorvoSessionState::activeSession()) {
        KorvoSession::detachActiveSession();
        delete session;
    }
    KorvoDBAdapter::closeDB();
    control("unscript");
}

QJsonObject tst_KorvoLoginPasswordChange::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

// This device of a new account, registered under the old password.
void tst_KorvoLoginPasswordChange::registerAccount()
{
    const QString user = kUser;
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    KorvoRegisterUserContext context(user, kOld, kOld, kDevice, QStringLiteral("Desktop"), fresh, &m_facts);
    QSignalSpy done(&context, qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted));
    QVERIFY(m_service->makeRequest(&context, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 120000);
    QCOMPARE(context.apiStatus, 0);
    KorvoDBAdapter::closeDB();
    setProperty("user", user);
}

// What a password change on another device leaves on the server: the
// account's export key sealed under the new password and the new password's
// check over the account's key-derivation salt.
void tst_KorvoLoginPasswordChange::movePasswordOnServer()
{
    if (m_moved)
        return;
    m_moved = true;
    const QString uname = computeIdHash(property("user").toString());
    const QJsonObject stored = control("credentials", {{"uname", uname}});
    QVERIFY(stored.value("found").toBool());
    const crypto_engine engine = openssl_crypto_engine();
    crypto_buffer *blob = byteArrayToBuffer(fromB64(stored.value("blobt")));
    crypto_buffer *oldSecret = stringToBuffer(kOld);
    crypto_buffer *newSecret = stringToBuffer(kNew);
    crypto_buffer *exportKey = password_unprotect(&engine, blob, oldSecret);
    QVERIFY(exportKey);
    crypto_buffer *resealed = password_protect(&engine, kdf_algo_find(KDF_SCRYPT_N17), engine.default_cipher,
                                               exportKey, newSecret);
    const QByteArray newBlob = bufferToByteArray(resealed, true);
    crypto_buffer_destroy(&blob);
    crypto_buffer_destroy_zero(&oldSecret);
    crypto_buffer_destroy_zero(&newSecret);
    crypto_buffer_destroy_zero(&exportKey);
    const QByteArray mask = deriveKeyFromPassword(kNew, uname, fromB64(stored.value("salt")));
    QVERIFY(!newBlob.isEmpty() && !mask.isEmpty());
    QVERIFY(control("set_credentials", {{"uname", uname}, {"blobt", toB64(newBlob)}, {"mask_hash", toB64(mask)}})
                .value("found")
                .toBool());
}

// The login's local step alone: 4 when a key opened the data, 2 when the
// password opens nothing here.
int tst_KorvoLoginPasswordChange::localPhaseWith(const QString &password)
{
    KorvoDBAdapter::closeDB();
    KorvoLoginContext probe(nullptr, property("user").toString(), password, QString(), 1);
    const int phase = probe.prepareLoginRequest();
    KorvoDBAdapter::closeDB();
    return phase;
}

std::unique_ptr<KorvoLoginContext> tst_KorvoLoginPasswordChange::login(const QString &password)
{
    auto context = std::make_unique<KorvoLoginContext>(nullptr, property("user").toString(), password, QString(), 1);
    context->registrationFacts = &m_facts;
    context->deviceDescription = QStringLiteral("Desktop");
    QSignalSpy done(context.get(), &KorvoLoginContext::signalRequestCompleted);
    if (!m_service->makeRequest(context.get(), false, 0))
        return nullptr;
    if (!done.wait(120000) && done.isEmpty())
        return nullptr;
    QTest::qWait(50);
    if (done.count() != 1)
        return nullptr;
    return context;
}

void tst_KorvoLoginPasswordChange::passwordChangedElsewhereIsTakenOver()
{
    LogCapture log;
    movePasswordOnServer();
    QCOMPARE(localPhaseWith(kNew), int(KorvoLoginContext::PhaseRegister));
    const auto context = login(kNew);
    QVERIFY(context);
    QCOMPARE(context->errorText, QString());
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->result, 1);
    // The salt, check and login went to the server in that order; the
    // change-password login says so.
    QCOMPARE(control("counts").value("requests").toObject().value("/doLogin.php").toInt(), 1);
    const QJsonObject sent = control("last_request", {{"path", "/doLogin.php"}}).value("request").toObject();
    QCOMPARE(sent.value("resetpwflag").toInt(), 1);
    int accounts = 0;
    KorvoAccount::validateAccountTable(accounts);
    QCOMPARE(accounts, 1);

    // The key file now opens the data with the new password only.
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QCOMPARE(QFile::permissions(KorvoDBAdapter::dbKeyFilePath()) & 0x0077, QFileDevice::Permissions());
    KorvoSession::detachActiveSession();
    QCOMPARE(localPhaseWith(kNew), int(KorvoLoginContext::PhaseReady));
    QCOMPARE(localPhaseWith(kOld), int(KorvoLoginContext::PhaseRegister));
    QVERIFY(!log.contains(kNew));
    QVERIFY(!log.contains(kOld));
}

void tst_KorvoLoginPasswordChange::interruptedChangeKeepsTheOldPassword_data()
{
    // Each row stops the change at one step. "typed" is the password the
    // user enters; "moved" whether the server took the new password.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QJsonObject>("loginReply");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("error");

    QTest::newRow("server refuses the password") << QStringLiteral("third secret") << false << QJsonObject()
                                                 << 13 << "Invalid password";
    QTest::newRow("login refused after the keys were staged")
        << kNew << true << QJsonObject{{"code", 13}} << 13 << QString();
    QTest::newRow("network fails after the keys were staged")
        << kNew << true << QJsonObject{{"http_status", 500}} << -100 << QString();
    QTest::newRow("empty receipt after the keys were staged")
        << kNew << true << QJsonObject{{"code", 0}} << -2 << "Internal error - Could not decode a login receipt.";
}

void tst_KorvoLoginPasswordChange::interruptedChangeKeepsTheOldPassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, moved);
    QFETCH(QJsonObject, loginReply);
    QFETCH(int, apiStatus);
    QFETCH(QString, error);

    if (moved)
        movePasswordOnServer();
    if (!loginReply.isEmpty())
        control("script", {{"path", "/doLogin.php"}, {"reply", loginReply}});
    const QByteArray keyBefore = fileDigest(KorvoDBAdapter::dbKeyFilePath());
    const QByteArray saltBefore = fileDigest(KorvoAppContext::dataPath(QStringLiteral("ds.kor")));

    const auto context = login(typed);
    QVERIFY(context);
    QVERIFY(context->apiStatus != 0 || context->result != 1);
    if (typed != kNew)
        QCOMPARE(context->registrationAttempts, 4);
    else
        QCOMPARE(context->apiStatus, apiStatus);
    if (!error.isEmpty())
        QCOMPARE(context->errorText, error);
    KorvoSession::detachActiveSession();

    // Nothing of the change reached the files that open the data.
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QCOMPARE(fileDigest(KorvoDBAdapter::dbKeyFilePath()), keyBefore);
    QCOMPARE(fileDigest(KorvoAppContext::dataPath(QStringLiteral("ds.kor"))), saltBefore);
    QCOMPARE(localPhaseWith(kOld), int(KorvoLoginContext::PhaseReady));
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(kOld), 1);

    // A staged key file an interrupted run left behind is never read.
    QFile leftover(KorvoDBAdapter::stagedDBKeyFilePath());
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("left by a killed run");
    leftover.close();
    QCOMPARE(localPhaseWith(kOld), int(KorvoLoginContext::PhaseReady));
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(kOld), 1);
}

// The change made on this device, signed in with the new password: the
// register check under the current password, then the change request, after
// which the server takes the password it was changed to and no other.
void tst_KorvoLoginPasswordChange::changeRequestMovesTheServerPassword()
{
    LogCapture log;
    const auto signedIn = login(kNew);
    QVERIFY(signedIn);
    QCOMPARE(signedIn->apiStatus, 0);
    KorvoSession *session = KorvoSessionState::activeSession();
    QVERIFY(session);

    KorvoRegisterUserContext::Options options;
    options.passwordChange = true;
    options.transactionId = QStringLiteral("UNUSED");
    KorvoRegisterUserContext check(property("user").toString(), kNew, kOld, kDevice, QStringLiteral("Desktop"),
                                   options, &m_facts);
    QSignalSpy checked(&check, qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted));
    QVERIFY(m_service->makeRequest(&check, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 120000);
    QCOMPARE(check.apiStatus, 0);
    QVERIFY(!check.registrationKeyData().isEmpty());

    // A current password that does not open the key blob makes no request.
    {
        KorvoChangePasswordContext wrong(session, QStringLiteral("not it"), kOld, check.registrationKeyData(),
                                         check.passwordKeyHashFor(kOld));
        QSignalSpy done(&wrong, &KorvoChangePasswordContext::signalRequestCompleted);
        QVERIFY(m_service->makeRequest(&wrong, false, 0));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
        QVERIFY(!wrong.succeeded());
        QCOMPARE(control("counts").value("requests").toObject().value("/doChangePw.php").toInt(), 0);
    }
    KorvoChangePasswordContext change(session, kNew, kOld, check.registrationKeyData(), check.passwordKeyHashFor(kOld));
    QSignalSpy done(&change, &KorvoChangePasswordContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&change, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QVERIFY2(change.succeeded(), qPrintable(change.errorText));
    const QJsonObject sent = control("last_request", {{"path", "/doChangePw.php"}}).value("request").toObject();
    QCOMPARE(sent.value("verify").toInt(-1), 0);
    QCOMPARE(sent.value("mask_hash").toString(), toB64(check.passwordKeyHashFor(kOld)));

    // The stored blob now opens with the password changed to, not the one before.
    const QJsonObject stored = control("credentials", {{"uname", computeIdHash(property("user").toString())}});
    QVERIFY(!KorvoChangePasswordContext::resealedKeyBlob(fromB64(stored.value("blobt")), kOld, kNew).isEmpty());
    QVERIFY(KorvoChangePasswordContext::resealedKeyBlob(fromB64(stored.value("blobt")), kNew, kOld).isEmpty());
    QVERIFY(!log.contains(kNew));
    QVERIFY(!log.contains(kOld));

    // A refusal is the whole body: 13 names a wrong password.
    control("script", {{"path", "/doChangePw.php"}, {"reply", QJsonObject{{"code", 13}}}});
    KorvoChangePasswordContext refused(session, kOld, kNew, fromB64(stored.value("blobt")), check.passwordKeyHashFor(kNew));
    QSignalSpy refusedDone(&refused, &KorvoChangePasswordContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&refused, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(refusedDone.count(), 1, 60000);
    QCOMPARE(refused.apiStatus, 13);
    QCOMPARE(refused.errorText, QStringLiteral("Invalid password"));
}

QTEST_GUILESS_MAIN(tst_KorvoLoginPasswordChange)
#include "tst_KorvoLoginPasswordChange.moc"
