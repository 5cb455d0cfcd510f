#include "FakeRequestContext.h"
#include "TransportTestSession.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "support/TestPki.h"
#include "transport/KorvoTaskExecutor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

// An Enterprise client with the test network's own certificate pinned talks
// to it over TLS, in session.
class tst_KorvoPinnedTestnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void inSessionRequest_data();
    void inSessionRequest();

private:
    QTemporaryDir m_data;
    QProcess m_server;
    QString m_url;
    QJsonObject m_device;
    TestPki m_pki;
};

void tst_KorvoPinnedTestnet::initTestCase()
{
    QVERIFY(m_pki.make());
    const QString urlFile = m_data.filePath("url");
    m_server.setProcessChannelMode(QProcess::ForwardedChannels);
    m_server.start("/usr/bin/python3", {QStringLiteral(TESTNET_SERVER_SCRIPT), "--data", m_data.path(), "--keys",
                                        qEnvironmentVariable("KORVO_TESTNET_KEYS"), "--tls", "--url-file", urlFile});
    QVERIFY(m_server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(urlFile), 30000);
    QTest::qWait(100);
    QFile url(urlFile);
    QVERIFY(url.open(QIODevice::ReadOnly));
    m_url = QString::fromUtf8(url.readAll()).trimmed();
    QVERIFY(m_url.startsWith("https://"));

    QProcess python;
    python.start("/usr/bin/python3", {QStringLiteral(TESTNET_DEVICE_SCRIPT), m_url, m_data.filePath("tls_cert.pem")});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    m_device = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void tst_KorvoPinnedTestnet::cleanupTestCase()
{
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
}

void tst_KorvoPinnedTestnet::inSessionRequest_data()
{
    QTest::addColumn<bool>("pinTheServer");
    QTest::newRow("server certificate pinned") << true;
    QTest::newRow("another certificate pinned") << false;
}

void tst_KorvoPinnedTestnet::inSessionRequest()
{
    QFETCH(bool, pinTheServer);
    SettingsTestEnv settings;
    createSettingsStore();
    auto release = qScopeGuard([] { releaseSettingsStore(); });
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    EnvironmentMgr env;
    const QSslCertificate served = QSslCertificate::fromPath(m_data.filePath("tls_cert.pem")).value(0);
    env.setPinnedCertificateList({pinTheServer ? served : m_pki.cert("foreign")});
    QVERIFY(env.isPinningActive());
    KorvoRequestContext::setEnvironment(&env);
    auto unset = qScopeGuard([] { KorvoRequestContext::setEnvironment(nullptr); });

    TransportTestSession session(m_device.value("uname").toString(), m_device.value("appid").toString());
    KorvoSessionState::setActiveSessionKey(QByteArray::fromBase64(m_device.value("session_key").toString().toLatin1()));
    KorvoTaskExecutor executor(QStringLiteral("TASK THREAD"), 1);
    executor.slotLogin();
    FakeRequestContext context(65, session.session.get());
    context.url = QUrl(m_url + "/getQuickResponses.php");
    QSignalSpy completed(&context, &FakeRequestContext::signalRequestCompleted);
    LogCapture log;
    executor.executeRequest(&context);
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
    if (!pinTheServer) {
        QCOMPARE(context.networkError, int(QNetworkReply::SslHandshakeFailedError));
        QVERIFY(log.contains("*** SSL ERRORS "));
        return;
    }
    QCOMPARE(context.apiStatus, 0);
    QCOMPARE(context.objectCalls, 1);
    QVERIFY(!context.lastObject.value("quickResponses").toArray().isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoPinnedTestnet)
#include "tst_KorvoPinnedTestnet.moc"
