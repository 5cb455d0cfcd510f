#include "ValidationTestNet.h"

#include "support/LogCapture.h"
#include "transport/KorvoTerminateAccountContext.h"
#include "userrequests/KorvoNetworkInfoGetContext.h"

#include <QtTest>

using KorvoCore::KorvoNetworkInfoGetContext;
using KorvoCore::KorvoRequestContext;
using KorvoCore::KorvoTerminateAccountContext;

// The network information and account termination requests against a
// private local test network. Termination ends the signed-in account, so it
// runs last.
class tst_KorvoAccountAdminRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void networkInfoIsReadFromTheSealedDocument();
    void networkInfoFailures_data();
    void networkInfoFailures();
    void networkInfoNeedsASession();
    void terminationSendsTheTokensAndEndsTheAccount();

private:
    ValidationTestNet m_net;
};

void tst_KorvoAccountAdminRequests::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoAccountAdminRequests::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoAccountAdminRequests::init()
{
    QVERIFY(m_net.begin());
}

void tst_KorvoAccountAdminRequests::cleanup()
{
    m_net.control("configure", {{"settings", QJsonObject{{"network_info", QJsonObject{{"name", "Test Network"},
                                                                                      {"network_version", 1}}}}}});
    m_net.end();
}

void tst_KorvoAccountAdminRequests::networkInfoIsReadFromTheSealedDocument()
{
    m_net.control("configure", {{"settings", QJsonObject{{"network_info", QJsonObject{{"name", "Acme Wharf"},
                                                                                      {"network_version", 42}}}}}});
    LogCapture log;
    KorvoNetworkInfoGetContext context(m_net.transport->session.get());
    QCOMPARE(context.retriesLeft, 3);
    QCOMPARE(m_net.run(&context), 1);
    QVERIFY2(context.succeeded(), qPrintable(context.errorText));
    QVERIFY(context.networkInfo());
    QCOMPARE(context.networkInfo()->id, QStringLiteral("0"));
    QCOMPARE(context.networkInfo()->name, QStringLiteral("Acme Wharf"));
    QCOMPARE(context.networkInfo()->version, 42u);
    QVERIFY(context.networkInfo()->admins.isEmpty());
    QVERIFY(log.contains(QStringLiteral("NETWORK INFO GET: Request succeeded.")));
    // The header alone went out, in this device's session.
    const QJsonObject sent =
        m_net.control("last_request", {{"path", "/getNetworkInfo.php"}}).value("request").toObject();
    QCOMPARE(sent.value("appid").toString(), m_net.ownAppId);

    std::unique_ptr<KorvoCore::KorvoNetworkRecord> taken = context.takeNetworkInfo();
    QVERIFY(taken && !context.networkInfo());
}

void tst_KorvoAccountAdminRequests::networkInfoFailures_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("apiStatus");
    QTest::newRow("status 3") << QJsonObject{{"code", 3}} << 3;
    // A reply that does not open in the session is no network.
    QTest::newRow("not sealed") << QJsonObject{{"body_b64", QString::fromLatin1(QByteArray(40, 'x').toBase64())}}
                                << 9;
}

void tst_KorvoAccountAdminRequests::networkInfoFailures()
{
    QFETCH(QJsonObject, reply);
    m_net.control("script", {{"path", "/getNetworkInfo.php"}, {"reply", reply}, {"count", 1}});
    KorvoNetworkInfoGetContext context(m_net.transport->session.get());
    QCOMPARE(m_net.run(&context), 1);
    QVERIFY(!context.succeeded());
    QTEST(context.apiStatus, "apiStatus");
    QVERIFY(!context.errorText.isEmpty());
    QVERIFY(!context.networkInfo());
}

void tst_KorvoAccountAdminRequests::networkInfoNeedsASession()
{
    LogCapture log;
    KorvoNetworkInfoGetContext context(nullptr);
    QCOMPARE(m_net.run(&context), 1);
    QVERIFY(!context.succeeded());
    QVERIFY(log.contains(QStringLiteral("NETWORK INFO GET: Could not allocate http request.")));
}

void tst_KorvoAccountAdminRequests::terminationSendsTheTokensAndEndsTheAccount()
{
    m_net.control("script", {{"path", "/doKill.php"}, {"reply", QJsonObject{{"code", 3}}}, {"count", 1}});
    KorvoTerminateAccountContext refused(m_net.transport->session.get());
    refused.accessToken = QStringLiteral("access-1");
    refused.refreshToken = QStringLiteral("refresh-1");
    refused.idToken = QStringLiteral("id-1");
    QCOMPARE(m_net.run(&refused), 1);
    QVERIFY(!refused.succeeded());
    QCOMPARE(refused.apiStatus, 3);

    LogCapture log;
    KorvoTerminateAccountContext context(m_net.transport->session.get());
    context.accessToken = QStringLiteral("access-secret");
    context.refreshToken = QStringLiteral("refresh-secret");
    context.idToken = QStringLiteral("id-secret");
    QCOMPARE(context.requestType, 16);
    QCOMPARE(context.retriesLeft, 0);
    QCOMPARE(m_net.run(&context), 1);
    QVERIFY2(context.succeeded(), qPrintable(context.errorText));
    const QJsonObject sent = m_net.control("last_request", {{"path", "/doKill.php"}}).value("request").toObject();
    QCOMPARE(sent.value("id_token").toString(), QStringLiteral("id-secret"));
    QCOMPARE(sent.value("access_token").toString(), QStringLiteral("access-secret"));
    QCOMPARE(sent.value("refresh_token").toString(), QStringLiteral("refresh-secret"));
    QVERIFY(m_net.control("state").value("terminated_accounts").toArray().contains(m_net.ownUname));
    QVERIFY(!log.contains(QStringLiteral("secret")));

    // The account's session is over: the next request of this device is refused.
    KorvoNetworkInfoGetContext after(m_net.transport->session.get());
    QCOMPARE(m_net.run(&after), 1);
    QVERIFY(!after.succeeded());
}

QTEST_MAIN(tst_KorvoAccountAdminRequests)
#include "tst_KorvoAccountAdminRequests.moc"
