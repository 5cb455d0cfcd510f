#include "LocalHttpServer.h"

#include "support/LogCapture.h"
#include "transport/KorvoNAM.h"
#include "transport/KorvoNetworkBase.h"
#include "transport/KorvoProxyCredentials.h"
#include "transport/KorvoSocket.h"

#include <QAuthenticator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

class tst_KorvoNAM : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void castsAnswerTheMarker();
    void twentyAnswersPerCredentials_data();
    void twentyAnswersPerCredentials();
    void noUserAsksAtOnceAndLogsNothing();
    void requestThroughAuthenticatingProxy_data();
    void requestThroughAuthenticatingProxy();
    void refusedCredentialsStopAfterTwenty();
    void socketStopsAfterTwentyToo();

private:
    QJsonObject proxyCounts();
    QNetworkProxy testProxy() const
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(m_proxyPort));
    }
    void challenge(QObject *target, QAuthenticator *authenticator);

    QProcess m_proxy;
    int m_proxyPort = 0;
    std::unique_ptr<LocalHttpServer> m_server;
};

void tst_KorvoNAM::initTestCase()
{
    m_proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proxy.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KORVO_AUTH_PROXY), QStringLiteral("--user"), QStringLiteral("proxy-user"),
                   QStringLiteral("--password"), QStringLiteral("proxy-secret-7")});
    QVERIFY(m_proxy.waitForStarted());
    QVERIFY(m_proxy.waitForReadyRead(10000));
    const QByteArray line = m_proxy.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    m_proxyPort = line.mid(5).toInt();
    QVERIFY(m_proxyPort > 0);
}

void tst_KorvoNAM::cleanupTestCase()
{
    m_proxy.closeWriteChannel();
    if (!m_proxy.waitForFinished(5000))
        m_proxy.kill();
}

void tst_KorvoNAM::init()
{
    KorvoProxyCredentials::set(QString(), QString());
    m_server = std::make_unique<LocalHttpServer>();
    m_server->setAnswer(QStringLiteral("/hello"), {200, "hello"});
}

void tst_KorvoNAM::cleanup()
{
    m_server.reset();
}

QJsonObject tst_KorvoNAM::proxyCounts()
{
    QNetworkAccessManager plain;
    plain.setProxy(testProxy());
    QNetworkReply *reply = plain.get(QNetworkRequest(QUrl(QStringLiteral("http://authproxy.control/counts"))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonObject counts = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return counts;
}

void tst_KorvoNAM::challenge(QObject *target, QAuthenticator *authenticator)
{
    if (auto *nam = qobject_cast<KorvoNAM *>(target))
        nam->slotProxyAuthenticationRequired(QNetworkProxy(), authenticator);
    else
        qobject_cast<KorvoSocket *>(target)->slotProxyAuthenticationRequired(QNetworkProxy(), authenticator);
}

void tst_KorvoNAM::castsAnswerTheMarker()
{
    KorvoNAM nam;
    KorvoSocket socket(QString(), QWebSocketProtocol::VersionLatest);
    QVERIFY(nam.inherits("KorvoNetworkBase"));
    QVERIFY(socket.inherits("KorvoNetworkBase"));
    QVERIFY(nam.qt_metacast("KorvoNetworkBase"));
    QVERIFY(socket.qt_metacast("KorvoNetworkBase"));
    QVERIFY(!QNetworkAccessManager().inherits("KorvoNetworkBase"));
}

void tst_KorvoNAM::twentyAnswersPerCredentials_data()
{
    QTest::addColumn<bool>("socket");
    QTest::newRow("network manager") << false;
    QTest::newRow("socket") << true;
}

void tst_KorvoNAM::twentyAnswersPerCredentials()
{
    QFETCH(bool, socket);
    KorvoNAM nam;
    KorvoSocket webSocket(QString(), QWebSocketProtocol::VersionLatest);
    QObject *target = socket ? static_cast<QObject *>(&webSocket) : &nam;
    QSignalSpy failed(target, SIGNAL(signalProxyAuthenticationFailed()));
    LogCapture log;
    KorvoProxyCredentials::set(QStringLiteral("proxy-user"), QStringLiteral("proxy-secret-7"));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < KorvoProxyCredentials::attemptLimit; ++i) {
            QAuthenticator answer;
            challenge(target, &answer);
            QCOMPARE(answer.user(), QStringLiteral("proxy-user"));
            QCOMPARE(answer.password(), QStringLiteral("proxy-secret-7"));
        }
        QCOMPARE(failed.count(), round);
        QAuthenticator twentyFirst;
        challenge(target, &twentyFirst);
        QCOMPARE(failed.count(), round + 1);
        QVERIFY(twentyFirst.user().isEmpty());
        QVERIFY(twentyFirst.password().isEmpty());
        // Storing the same credentials again allows twenty more.
        KorvoProxyCredentials::set(QStringLiteral("proxy-user"), QStringLiteral("proxy-secret-7"));
    }
    QVERIFY(log.contains("AUTHENTICATOR CREDENTIALS: ("));
    QVERIFY(log.contains("<redacted>"));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("proxy-secret-7"), qPrintable(line));
}

void tst_KorvoNAM::noUserAsksAtOnceAndLogsNothing()
{
    KorvoNAM nam;
    KorvoSocket socket(QString(), QWebSocketProtocol::VersionLatest);
    QSignalSpy namFailed(&nam, &KorvoNAM::signalProxyAuthenticationFailed);
    QSignalSpy socketFailed(&socket, &KorvoSocket::signalProxyAuthenticationFailed);
    LogCapture log;
    QAuthenticator a;
    QAuthenticator b;
    nam.slotAuthentication(nullptr, &a);
    socket.slotProxyAuthenticationRequired(QNetworkProxy(), &b);
    QCOMPARE(namFailed.count(), 1);
    QCOMPARE(socketFailed.count(), 1);
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(KorvoProxyCredentials::attempts(), 0);
}

void tst_KorvoNAM::requestThroughAuthenticatingProxy_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("failedSignals");
    QTest::newRow("right credentials") << "proxy-user" << true << 0;
    QTest::newRow("none stored") << "" << false << 1;
}

void tst_KorvoNAM::requestThroughAuthenticatingProxy()
{
    QFETCH(QString, user);
    QFETCH(bool, succeeds);
    QFETCH(int, failedSignals);
    KorvoProxyCredentials::set(user, QStringLiteral("proxy-secret-7"));
    const QJsonObject before = proxyCounts();
    KorvoNAM nam;
    // Set on the manager: the application proxy is not asked for loopback hosts.
    nam.setProxy(testProxy());
    connect(&nam, &QNetworkAccessManager::proxyAuthenticationRequired, &nam,
            &KorvoNAM::slotProxyAuthenticationRequired);
    QSignalSpy failed(&nam, &KorvoNAM::signalProxyAuthenticationFailed);
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(m_server->url(QStringLiteral("/hello")))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error() == QNetworkReply::NoError, succeeds);
    QCOMPARE(failed.count(), failedSignals);
    if (succeeds)
        QCOMPARE(reply->readAll(), QByteArray("hello"));
    else
        QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
    const QJsonObject after = proxyCounts();
    QCOMPARE(after.value("accepted").toInt() - before.value("accepted").toInt(), succeeds ? 1 : 0);
    QCOMPARE(m_server->requests, succeeds ? 1 : 0);
    reply->deleteLater();
}

void tst_KorvoNAM::refusedCredentialsStopAfterTwenty()
{
    KorvoProxyCredentials::set(QStringLiteral("proxy-user"), QStringLiteral("wrong"));
    const int refusedBefore = proxyCounts().value("refused").toInt();
    KorvoNAM nam;
    // Set on the manager: the application proxy is not asked for loopback hosts.
    nam.setProxy(testProxy());
    connect(&nam, &QNetworkAccessManager::proxyAuthenticationRequired, &nam,
            &KorvoNAM::slotProxyAuthenticationRequired);
    QSignalSpy failed(&nam, &KorvoNAM::signalProxyAuthenticationFailed);
    for (int i = 0; i < 25 && failed.isEmpty(); ++i) {
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(m_server->url(QStringLiteral("/hello")))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
        reply->deleteLater();
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(KorvoProxyCredentials::attempts(), KorvoProxyCredentials::attemptLimit);
    QCOMPARE(m_server->requests, 0);
    // The proxy saw the wrong credentials exactly twenty times.
    QCOMPARE(proxyCounts().value("refused").toInt() - refusedBefore, KorvoProxyCredentials::attemptLimit);
}

void tst_KorvoNAM::socketStopsAfterTwentyToo()
{
    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    KorvoProxyCredentials::set(QStringLiteral("proxy-user"), QStringLiteral("wrong"));
    KorvoSocket socket(QString(), QWebSocketProtocol::VersionLatest);
    socket.setProxy(testProxy());
    connect(&socket, &QWebSocket::proxyAuthenticationRequired, &socket,
            &KorvoSocket::slotProxyAuthenticationRequired);
    QSignalSpy failed(&socket, &KorvoSocket::signalProxyAuthenticationFailed);
    for (int i = 0; i < 25 && failed.isEmpty(); ++i) {
        QSignalSpy ended(&socket, SIGNAL(error(QAbstractSocket::SocketError)));
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
        QVERIFY(ended.wait(10000));
        socket.abort();
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(KorvoProxyCredentials::attempts(), KorvoProxyCredentials::attemptLimit);

    // The right credentials let it through.
    KorvoProxyCredentials::set(QStringLiteral("proxy-user"), QStringLiteral("proxy-secret-7"));
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
    QVERIFY(connected.wait(10000));
    socket.close();
}

QTEST_GUILESS_MAIN(tst_KorvoNAM)
#include "tst_KorvoNAM.moc"
