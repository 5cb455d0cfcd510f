// The on-premises registration: the password hash made from the server's
// salt, the chain it builds, and that chain against a private local test
// network for a new user and for a second device of that user.
#include "RegistrationTestFacts.h"
#include "RegistrationNet.h"
#include "TestNetServer.h"
#include "support/LogCapture.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "messaging/KorvoAccount.h"
#include "onboarding/KorvoSaltedPasswordHash.h"
#include "process/KorvoAppContext.h"
#include "signin/KorvoOnPremRegistration.h"
#include "signin/KorvoRegisterUserContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

namespace {

// A bcrypt head as the server hands it out: the id byte 5, then the
// 22-character salt text.
QString bcryptSalt(const char *saltText)
{
    return QString(QChar(5)) + QLatin1String(saltText);
}

} // namespace

class tst_KorvoOnPremRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hashWithSalt_data();
    void hashWithSalt();
    void contextValues_data();
    void contextValues();
    void newUserThenSecondDevice();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    int count(const QString &path);
    void run(KorvoRegisterUserContext *context);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KorvoTaskService> m_service;
    RegistrationTestFacts m_facts;
};

void tst_KorvoOnPremRegistration::initTestCase()
{
    QVERIFY2(RegistrationNet::start(m_net), "the local test network did not start");
}

void tst_KorvoOnPremRegistration::cleanupTestCase()
{
    m_net.reset();
}

void tst_KorvoOnPremRegistration::init()
{
    QVERIFY(RegistrationNet::openDevice(m_dir, m_service));
    control("reset_counts");
}

void tst_KorvoOnPremRegistration::cleanup()
{
    QVERIFY(RegistrationNet::closeDevice(m_service));
}

QJsonObject tst_KorvoOnPremRegistration::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

int tst_KorvoOnPremRegistration::count(const QString &path)
{
    return control("counts").value("requests").toObject().value(path).toInt();
}

void tst_KorvoOnPremRegistration::run(KorvoRegisterUserContext *context)
{
    QSignalSpy done(context, qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted));
    QVERIFY(m_service->makeRequest(context, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 120000);
}

void tst_KorvoOnPremRegistration::hashWithSalt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("expected");

    // Known answer from the system's crypt(3): crypt("open sesame",
    // "$2y$15$abcdefghijklmnopqrstuu").
    QTest::newRow("bcrypt") << "open sesame" << bcryptSalt("abcdefghijklmnopqrstuu")
                            << "$2y$15$abcdefghijklmnopqrstuuTdv1NytlKc5gD0LbLGtiMSNX2AgG9m6";
    QTest::newRow("no salt") << "open sesame" << QString() << QString();
    QTest::newRow("no password") << QString() << bcryptSalt("abcdefghijklmnopqrstuu") << QString();
    QTest::newRow("salt text too short") << "open sesame" << bcryptSalt("abcdefghij") << QString();
    QTest::newRow("unknown id") << "open sesame" << QString(QChar(9)) + QLatin1String("abcdefghijklmnop") << QString();
    QTest::newRow("no id byte") << "open sesame" << "abcdefghijklmnopqrstuuvw" << QString();
}

void tst_KorvoOnPremRegistration::hashWithSalt()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    QFETCH(QString, expected);
    QCOMPARE(hashPasswordWithSalt(password, salt), expected);
}

void tst_KorvoOnPremRegistration::contextValues_data()
{
    QTest::addColumn<QString>("salt");
    QTest::addColumn<bool>("newUser");
    QTest::addColumn<int>("firstRequest");
    QTest::addColumn<QString>("hash");

    QTest::newRow("new user with salt") << bcryptSalt("abcdefghijklmnopqrstuu") << true << 31
                                        << "$2y$15$abcdefghijklmnopqrstuuTdv1NytlKc5gD0LbLGtiMSNX2AgG9m6";
    QTest::newRow("existing user without salt") << QString() << false << 31 << QString();
}

void tst_KorvoOnPremRegistration::contextValues()
{
    QFETCH(QString, salt);
    QFETCH(bool, newUser);
    QFETCH(int, firstRequest);
    QFETCH(QString, hash);

    KorvoOnPremRegistration::Request request;
    request.userName = QStringLiteral("onpremuser");
    request.password = QStringLiteral("open sesame");
    request.newPassword = QStringLiteral("my own secret");
    request.salt = salt;
    request.transactionId = QStringLiteral("4711");
    request.newUser = newUser;
    request.sync = !newUser;
    LogCapture log;
    std::unique_ptr<KorvoRegisterUserContext> context(KorvoOnPremRegistration::createContext(
        request, QStringLiteral("device-1"), QStringLiteral("Desktop"), &m_facts));
    QVERIFY(context);
    QCOMPARE(context->requestType, firstRequest);
    QCOMPARE(context->value(2).toString(), QStringLiteral("onpremuser"));
    QCOMPARE(context->value(3).toString(), QStringLiteral("my own secret"));
    // An empty salt sends no hash value at all.
    QCOMPARE(context->value(20).isValid(), !hash.isEmpty());
    QCOMPARE(context->value(20).toString(), hash);
    QVERIFY(!log.contains(QStringLiteral("open sesame")));
    QVERIFY(!log.contains(QStringLiteral("my own secret")));
    if (!hash.isEmpty())
        QVERIFY(!log.contains(hash.right(31)));
}

void tst_KorvoOnPremRegistration::newUserThenSecondDevice()
{
    LogCapture log;
    KorvoOnPremRegistration::Request request;
    request.userName = QStringLiteral("onpremnew");
    request.password = QStringLiteral("first page");
    request.newPassword = QStringLiteral("chosen secret");
    request.salt = bcryptSalt("abcdefghijklmnopqrstuu");
    request.transactionId = QStringLiteral("17");
    request.newUser = true;
    std::unique_ptr<KorvoRegisterUserContext> first(KorvoOnPremRegistration::createContext(
        request, QStringLiteral("device-1"), QStringLiteral("Desktop"), &m_facts));
    run(first.get());
    QCOMPARE(first->apiStatus, 0);
    QCOMPARE(first->result, 1);
    QCOMPARE(count("/registerUserCheck.php"), 2);
    QCOMPARE(count("/api/v1/register"), 1);
    QVERIFY(control("state").value("users").toVariant().toStringList().size() >= 1);
    int accounts = 0;
    KorvoAccount::validateAccountTable(accounts);
    QCOMPARE(accounts, 1);
    first.reset();

    // The user's second device proves the chosen password; the server's
    // transaction id comes back for the device sync that follows.
    cleanup();
    init();
    request.newUser = false;
    request.sync = true;
    request.salt.clear();
    std::unique_ptr<KorvoRegisterUserContext> second(KorvoOnPremRegistration::createContext(
        request, QStringLiteral("device-2"), QStringLiteral("Laptop"), &m_facts));
    run(second.get());
    QCOMPARE(second->apiStatus, 0);
    QCOMPARE(second->result, 1);
    QVERIFY(second->transactionId > 0);
    QVERIFY(!second->value(20).isValid());
    const QJsonObject check = control("last_request", {{"path", "/registerUserCheck.php"}}).value("request").toObject();
    QVERIFY(!check.value("mask_hash").toString().isEmpty());
    second.reset();

    for (const char *secret : {"first page", "chosen secret", "Tdv1NytlKc5gD0LbLGtiMSNX2AgG9m6"})
        QVERIFY2(!log.contains(QLatin1String(secret)), secret);
}

QTEST_MAIN(tst_KorvoOnPremRegistration)
#include "tst_KorvoOnPremRegistration.moc"
