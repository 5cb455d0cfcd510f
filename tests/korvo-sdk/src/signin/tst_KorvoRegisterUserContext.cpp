// The registration chain against a private local test network: a new
// account and a second device of it, the steps the server sees, the retry on
// the older endpoint, and what a failed chain leaves on disk.
#include "RegistrationTestFacts.h"
#include "RegistrationNet.h"
#include "TestNetServer.h"
#include "support/LogCapture.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "messaging/KorvoAccount.h"
#include "process/KorvoAppContext.h"
#include "session/KorvoSession.h"
#include "signin/KorvoLoginContext.h"
#include "signin/KorvoRegisterUserContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRegisterUserContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newAccountThenSecondDevice();
    void passwordAloneOpensTheRegisteredDatabase();
    void failedRegisterIsRetriedOnTheLegacyEndpoint();
    void refusedCheckLeavesNothing();
    void existingAccountIsNotRegisteredOver();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    void run(KorvoRegisterUserContext &context);
    int count(const QString &path);
    int loginPhaseWith(const QString &password);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KorvoTaskService> m_service;
    RegistrationTestFacts m_facts;
};

void tst_KorvoRegisterUserContext::initTestCase()
{
    QVERIFY2(RegistrationNet::start(m_net), "the local test network did not start");
}

void tst_KorvoRegisterUserContext::cleanupTestCase()
{
    m_net.reset();
}

// A fresh data location for each device.
void tst_KorvoRegisterUserContext::init()
{
    QVERIFY(RegistrationNet::openDevice(m_dir, m_service));
    control("reset_counts");
}

void tst_KorvoRegisterUserContext::cleanup()
{
    QVERIFY(RegistrationNet::closeDevice(m_service));
    control("unscript");
}

QJsonObject tst_KorvoRegisterUserContext::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

int tst_KorvoRegisterUserContext::count(const QString &path)
{
    return control("counts").value("requests").toObject().value(path).toInt();
}

void tst_KorvoRegisterUserContext::run(KorvoRegisterUserContext &context)
{
    QSignalSpy done(&context, qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted));
    QVERIFY(m_service->makeRequest(&context, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 120000);
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
}

void tst_KorvoRegisterUserContext::newAccountThenSecondDevice()
{
    LogCapture log;
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    {
        // Without a password to set the chain would skip the salt step, and
        // the account's proof would rest on no server salt.
        KorvoRegisterUserContext skipping(QStringLiteral("reguser"), QStringLiteral("correct horse"), QString(),
                                          QStringLiteral("device-1"), QStringLiteral("Desktop"), fresh, &m_facts);
        QCOMPARE(skipping.requestType, 30);
        KorvoRegisterUserContext context(QStringLiteral("reguser"), QStringLiteral("correct horse"),
                                         QStringLiteral("correct horse"), QStringLiteral("device-1"),
                                         QStringLiteral("Desktop"), fresh, &m_facts);
        QCOMPARE(context.requestType, 31);
        run(context);
        QCOMPARE(context.apiStatus, 0);
        QCOMPARE(context.result, 1);
        QVERIFY(context.transactionId > 0);
        QVERIFY(!context.legacyEndpointUsed());
    }
    QCOMPARE(count("/registerUserCheck.php"), 2);
    QCOMPARE(count("/api/v1/register"), 1);
    // The database opened with the new keys holds the account.
    QVERIFY(KorvoDBAdapter::dbFileExists());
    int accounts = 0;
    KorvoAccount::validateAccountTable(accounts);
    QCOMPARE(accounts, 1);
    QVERIFY(QFile::exists(KorvoAppContext::dataPath(QStringLiteral("ds.kor"))));
    QVERIFY(!log.contains(QStringLiteral("correct horse")));

    // The same account on a second device: salt, check, register.
    cleanup();
    init();
    KorvoRegisterUserContext::Options second;
    second.existingAccount = true;
    KorvoRegisterUserContext context(QStringLiteral("reguser"), QStringLiteral("correct horse"), QString(),
                                     QStringLiteral("device-2"), QStringLiteral("Laptop"), second, &m_facts);
    QCOMPARE(context.requestType, 31);
    run(context);
    QCOMPARE(context.apiStatus, 0);
    QCOMPARE(count("/registerUserCheck.php"), 2);
    QCOMPARE(count("/api/v1/register"), 1);
    const QJsonObject check = control("last_request", {{"path", "/registerUserCheck.php"}}).value("request").toObject();
    QVERIFY(!check.value("mask_hash").toString().isEmpty());
    QCOMPARE(check.value("get_attempts").toString(), QStringLiteral("true"));
    accounts = 0;
    KorvoAccount::validateAccountTable(accounts);
    QCOMPARE(accounts, 1);
    const QStringList devices = control("state").value("users").toVariant().toStringList();
    QVERIFY(!devices.isEmpty());
}

namespace {

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// The login's local preparation with only a password: 4 when a key opened
// the database, 2 when it goes on to a change-password registration.
int tst_KorvoRegisterUserContext::loginPhaseWith(const QString &password)
{
    KorvoDBAdapter::closeDB();
    KorvoLoginContext login(nullptr, QStringLiteral("keyuser"), password, QString(), 1);
    const int phase = login.prepareLoginRequest();
    KorvoDBAdapter::closeDB();
    return phase;
}

void tst_KorvoRegisterUserContext::passwordAloneOpensTheRegisteredDatabase()
{
    LogCapture log;
    KorvoSession::setDeviceIdentifier(QStringLiteral("device-k"));
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    {
        KorvoRegisterUserContext context(QStringLiteral("keyuser"), QStringLiteral("correct horse"),
                                         QStringLiteral("correct horse"), QStringLiteral("device-k"),
                                         QStringLiteral("Desktop"), fresh, &m_facts);
        run(context);
        QCOMPARE(context.apiStatus, 0);
    }
    const QString keyPath = KorvoDBAdapter::dbKeyFilePath();
    QVERIFY(QFile::exists(keyPath));
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QCOMPARE(QFile::permissions(keyPath) & 0x0077, QFileDevice::Permissions());
    // No cached keys on this device: the key file alone brings both the
    // session's storage keys and the database key back.
    QVERIFY(KorvoSession::storageKeyHex(true).isEmpty());
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(QStringLiteral("correct horse")), 1);
    QCOMPARE(loginPhaseWith(QStringLiteral("correct horse")), 4);

    // A wrong password opens nothing and leaves both files as they were.
    const QByteArray keyBefore = fileDigest(keyPath);
    const QByteArray dbBefore = fileDigest(KorvoDBAdapter::dbFilePath());
    QCOMPARE(KorvoSession::sessionUnlockWithPassword(QStringLiteral("wrong horse")), -7);
    QCOMPARE(loginPhaseWith(QStringLiteral("wrong horse")), 2);
    QCOMPARE(fileDigest(keyPath), keyBefore);
    QCOMPARE(fileDigest(KorvoDBAdapter::dbFilePath()), dbBefore);
    QCOMPARE(loginPhaseWith(QStringLiteral("correct horse")), 4);
    QVERIFY(!log.contains(QStringLiteral("correct horse")));
}

void tst_KorvoRegisterUserContext::failedRegisterIsRetriedOnTheLegacyEndpoint()
{
    control("script", {{"path", "/api/v1/register"}, {"reply", QJsonObject{{"http_status", 500}}}, {"count", 1}});
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    KorvoRegisterUserContext context(QStringLiteral("legacyuser"), QStringLiteral("correct horse"), QString(),
                                     QStringLiteral("device-3"), QStringLiteral("Desktop"), fresh, &m_facts);
    run(context);
    QVERIFY(context.legacyEndpointUsed());
    QCOMPARE(context.apiStatus, 0);
    QCOMPARE(count("/api/v1/register"), 1);
    QCOMPARE(count("/registerUser.php"), 1);
    int accounts = 0;
    KorvoAccount::validateAccountTable(accounts);
    QCOMPARE(accounts, 1);
}

void tst_KorvoRegisterUserContext::refusedCheckLeavesNothing()
{
    control("script", {{"path", "/registerUserCheck.php"}, {"reply", QJsonObject{{"code", 13}}}});
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    {
        KorvoRegisterUserContext context(QStringLiteral("refuseduser"), QStringLiteral("correct horse"), QString(),
                                         QStringLiteral("device-4"), QStringLiteral("Desktop"), fresh, &m_facts);
        run(context);
        QCOMPARE(context.apiStatus, 13);
        QVERIFY(!context.errorText.isEmpty());
    }
    QCOMPARE(count("/api/v1/register"), 0);
    QVERIFY(!KorvoDBAdapter::dbFileExists());
    QVERIFY(!QFile::exists(KorvoAppContext::dataPath(QStringLiteral("ds.kor"))));
}

void tst_KorvoRegisterUserContext::existingAccountIsNotRegisteredOver()
{
    // Someone else's data on this device, with the key file that opens it.
    QFile database(KorvoDBAdapter::dbFilePath());
    QVERIFY(database.open(QIODevice::WriteOnly));
    database.write("existing");
    database.close();
    QFile keyFile(KorvoDBAdapter::dbKeyFilePath());
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("sealed key");
    keyFile.close();
    KorvoRegisterUserContext::Options fresh;
    fresh.newAccount = true;
    {
        KorvoRegisterUserContext context(QStringLiteral("otheruser"), QStringLiteral("correct horse"), QString(),
                                         QStringLiteral("device-5"), QStringLiteral("Desktop"), fresh, &m_facts);
        run(context);
        QCOMPARE(context.errorText, QStringLiteral("Cannot register if there is an existing account."));
    }
    QCOMPARE(count("/registerUserCheck.php"), 0);
    // Nothing of the existing account was removed.
    QVERIFY(QFile::exists(KorvoDBAdapter::dbFilePath()));
    QVERIFY(QFile::exists(KorvoDBAdapter::dbKeyFilePath()));
}

QTEST_GUILESS_MAIN(tst_KorvoRegisterUserContext)
#include "tst_KorvoRegisterUserContext.moc"
