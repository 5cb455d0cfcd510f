#include "transport/KorvoServerEndpoints.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoServerEndpoints : public QObject
{
    Q_OBJECT

private slots:
    void init() { KorvoServerEndpoints::resetForTest(); }
    void endpointForms_data();
    void endpointForms();
    void configuredWinsOverDefault();
    void lockAcceptsOnlyForcedChanges();
    void userInfoFollowsApiVersionOnRebuild();
    void hostAndPort_data();
    void hostAndPort();
    void sslErrorsWithoutPinning_data();
    void sslErrorsWithoutPinning();
};

void tst_KorvoServerEndpoints::endpointForms_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString plain = QStringLiteral("https://srv.example:8443");
    const QString legacy = QStringLiteral("https://srv.example/117/src");
    QTest::newRow("php, plain base") << plain << "/doLogin.php" << plain + "/doLogin.php";
    QTest::newRow("php keeps the prefix") << legacy << "/doLogin.php" << legacy + "/doLogin.php";
    QTest::newRow("stripped, plain base") << plain << "/fileproxy/upload" << plain + "/fileproxy/upload";
    QTest::newRow("stripped drops the prefix") << legacy << "/api/call/start"
                                               << "https://srv.example/api/call/start";
    QTest::newRow("api v1 drops the prefix") << legacy << "/register"
                                             << "https://srv.example/api/v1/register";
    QTest::newRow("api v1, plain base") << plain << "/meetings/join" << plain + "/api/v1/meetings/join";
    QTest::newRow("user info, version 0") << legacy << "/getUserInfo.php" << legacy + "/getUserInfo.php";
    QTest::newRow("not a table path") << plain << "/nothing.php" << "";
}

void tst_KorvoServerEndpoints::endpointForms()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    KorvoServerEndpoints::setServerBaseUrls(base, QString());
    QCOMPARE(KorvoServerEndpoints::endpoint(path), expected);

    // The builders outside the table always use the stripped base.
    const QString stripped = QString(base).remove(QStringLiteral("/117/src"));
    QCOMPARE(KorvoServerEndpoints::switchboardUrl(), stripped + "/switchboard");
    QCOMPARE(KorvoServerEndpoints::directorySearchUrl(), stripped + "/directory/search");
    QCOMPARE(KorvoServerEndpoints::apiV1Url("/x"), stripped + "/api/v1/x");
}

void tst_KorvoServerEndpoints::configuredWinsOverDefault()
{
    KorvoServerEndpoints::setServerBaseUrls("https://default.example", QString());
    KorvoServerEndpoints::setServerBaseUrl("https://chosen.example", false);
    QCOMPARE(KorvoServerEndpoints::endpoint("/postMessage.php"), QStringLiteral("https://chosen.example/postMessage.php"));
    KorvoServerEndpoints::setServerBaseUrl(QString(), false);
    QCOMPARE(KorvoServerEndpoints::endpoint("/postMessage.php"), QStringLiteral("https://default.example/postMessage.php"));
}

void tst_KorvoServerEndpoints::lockAcceptsOnlyForcedChanges()
{
    KorvoServerEndpoints::setBaseUrlLocked(true);
    KorvoServerEndpoints::setServerBaseUrl("https://start.example", true);
    KorvoServerEndpoints::setServerBaseUrl("https://other.example", false);
    QCOMPARE(KorvoServerEndpoints::effectiveBaseUrl(), QStringLiteral("https://start.example"));
    QCOMPARE(KorvoServerEndpoints::endpoint("/doLogin.php"), QStringLiteral("https://start.example/doLogin.php"));
}

void tst_KorvoServerEndpoints::userInfoFollowsApiVersionOnRebuild()
{
    KorvoServerEndpoints::setServerBaseUrls("https://s.example", QString());
    KorvoServerEndpoints::setApiVersion(2);
    QCOMPARE(KorvoServerEndpoints::userInfoUrl(), QStringLiteral("https://s.example/getUserInfo.php"));
    KorvoServerEndpoints::rebuildUserInfoUrl();
    QCOMPARE(KorvoServerEndpoints::userInfoUrl(), QStringLiteral("https://s.example/v2/getUserInfo.php"));

    KorvoServerEndpoints::setBotClient(true);
    KorvoServerEndpoints::buildEndpointTable();
    QCOMPARE(KorvoServerEndpoints::endpoint("/provisionUser.php"), QStringLiteral("https://s.example/provisionBotUser.php"));
}

void tst_KorvoServerEndpoints::hostAndPort_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("no port, path") << "https://srv.example/117/src" << "srv.example" << 443;
    QTest::newRow("port and path") << "https://srv.example:8443/117/src" << "srv.example" << 8443;
    QTest::newRow("port only") << "http://127.0.0.1:8080" << "127.0.0.1" << 8080;
    QTest::newRow("no scheme") << "srv.example" << "srv.example" << 443;
    QTest::newRow("port not a number") << "https://srv.example:x/y" << "srv.example" << 0;
}

void tst_KorvoServerEndpoints::hostAndPort()
{
    QFETCH(QString, base);
    QFETCH(QString, host);
    QFETCH(int, port);
    KorvoServerEndpoints::setServerBaseUrls(base, QString());
    QCOMPARE(KorvoServerEndpoints::serverHost(), host);
    QCOMPARE(KorvoServerEndpoints::serverPort(), port);
}

void tst_KorvoServerEndpoints::sslErrorsWithoutPinning_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("ignorable");
    QTest::newRow("none") << -1 << true;
    QTest::newRow("host name mismatch") << int(QSslError::HostNameMismatch) << false;
    QTest::newRow("self-signed") << int(QSslError::SelfSignedCertificate) << false;
    QTest::newRow("expired") << int(QSslError::CertificateExpired) << false;
}

void tst_KorvoServerEndpoints::sslErrorsWithoutPinning()
{
    QFETCH(int, error);
    QFETCH(bool, ignorable);
    QList<QSslError> errors;
    if (error >= 0)
        errors << QSslError(QSslError::SslError(error));
    QCOMPARE(KorvoServerEndpoints::logSslErrors(errors), ignorable);
}

QTEST_GUILESS_MAIN(tst_KorvoServerEndpoints)
#include "tst_KorvoServerEndpoints.moc"
