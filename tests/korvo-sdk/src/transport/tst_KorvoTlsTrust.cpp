#include "LocalHttpsServer.h"
#include "ProbeRequestContext.h"

#include "environment/CertificatePins.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "settings/KorvoSettings.h"
#include "support/LogCapture.h"
#include "support/SettingsTestEnv.h"
#include "support/TestPki.h"
#include "transport/KorvoHttpRequest.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoRequestTemplates.h"
#include "transport/KorvoTaskMaster.h"
#include "transport/KorvoTlsTrust.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace KorvoCore;


class tst_KorvoTlsTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void matrix_data();
    void matrix();
    void templatesCarryTimeoutAndAgent();

private:
    void installTestTrustStore();
    QList<QSslCertificate> certs(const QStringList &names) const
    {
        QList<QSslCertificate> list;
        for (const QString &name : names)
            list << m_pki.cert(name);
        return list;
    }

    TestPki m_pki;
    std::unique_ptr<SettingsTestEnv> m_env;
    QSslConfiguration m_savedDefault;
};

void tst_KorvoTlsTrust::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(m_pki.make());
    m_savedDefault = QSslConfiguration::defaultConfiguration();
}

void tst_KorvoTlsTrust::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    createSettingsStore();
}

void tst_KorvoTlsTrust::installTestTrustStore()
{
    // The environment asks for the system store to be read on first use:
    // let that happen, then make the test CA the only one it holds.
    CertificatePins::defaultSslConfiguration();
    QSslConfiguration store = m_savedDefault;
    store.setCaCertificates({m_pki.cert("ca")});
    QSslConfiguration::setDefaultConfiguration(store);
}

void tst_KorvoTlsTrust::cleanup()
{
    KorvoRequestContext::setEnvironment(nullptr);
    QSslConfiguration::setDefaultConfiguration(m_savedDefault);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    releaseSettingsStore();
    m_env.reset();
}

void tst_KorvoTlsTrust::matrix_data()
{
    QTest::addColumn<int>("clientType");
    QTest::addColumn<QString>("networkPin");  // "" for none
    QTest::addColumn<QString>("ownPin");      // the request's own pin, "" for none
    QTest::addColumn<bool>("systemStore");    // the request asks for the system store
    QTest::addColumn<QStringList>("served");  // the chain the server presents, leaf first
    QTest::addColumn<QString>("key");         // its private key
    QTest::addColumn<bool>("hostMatches");
    QTest::addColumn<bool>("accepted");

    const int ent = KorvoStartValues::Enterprise;
    const int standard = KorvoStartValues::Standard;
    const QStringList selfSigned{"pinned"}, caLeaf{"leaf", "ca"}, foreign{"foreign"};
    const QStringList appended{"foreign", "pinned"};

    // Without active pins an Enterprise client checks revocation, and this
    // CA's key usage does not allow it to sign CRLs: the reply is aborted.
    QTest::newRow("ent, no pins, issuer may not sign CRLs") << ent << "" << "" << false << caLeaf << "leaf" << true << false;
    QTest::newRow("ent, no pins, self-signed") << ent << "" << "" << false << selfSigned << "pinned" << true << false;
    QTest::newRow("ent, no pins, host mismatch") << ent << "" << "" << false << caLeaf << "leaf" << false << false;
    QTest::newRow("ent, leaf pin, self-signed leaf") << ent << "pinned" << "" << false << selfSigned << "pinned" << true << true;
    QTest::newRow("ent, leaf pin, host mismatch") << ent << "pinned" << "" << false << selfSigned << "pinned" << false << false;
    QTest::newRow("ent, leaf pin on CA-issued leaf") << ent << "leaf" << "" << false << caLeaf << "leaf" << true << true;
    QTest::newRow("ent, intermediate pin") << ent << "ca" << "" << false << caLeaf << "leaf" << true << true;
    QTest::newRow("ent, intermediate pin, host mismatch") << ent << "ca" << "" << false << caLeaf << "leaf" << false << false;
    QTest::newRow("ent, foreign pin, CA-issued leaf") << ent << "foreign" << "" << false << caLeaf << "leaf" << true << false;
    QTest::newRow("ent, foreign pin, self-signed") << ent << "foreign" << "" << false << selfSigned << "pinned" << true << false;
    QTest::newRow("ent, pin appended behind a foreign leaf") << ent << "pinned" << "" << false << appended << "foreign" << true << false;
    QTest::newRow("ent, system-store request past a foreign pin") << ent << "foreign" << "" << true << caLeaf << "leaf" << true << true;
    QTest::newRow("ent, system-store request, self-signed") << ent << "pinned" << "" << true << selfSigned << "pinned" << true << false;
    QTest::newRow("ent, own leaf pin") << ent << "" << "pinned" << false << selfSigned << "pinned" << true << true;
    QTest::newRow("ent, own intermediate pin") << ent << "foreign" << "ca" << false << caLeaf << "leaf" << true << true;
    QTest::newRow("ent, own foreign pin") << ent << "" << "foreign" << false << selfSigned << "pinned" << true << false;
    QTest::newRow("ent, own pin appended behind a foreign leaf") << ent << "" << "pinned" << false << appended << "foreign" << true << false;
    QTest::newRow("ent, own pin, host mismatch") << ent << "" << "pinned" << false << selfSigned << "pinned" << false << false;
    QTest::newRow("std, pins ignored, CA-issued leaf") << standard << "foreign" << "" << false << caLeaf << "leaf" << true << true;
    QTest::newRow("std, pins ignored, self-signed pinned") << standard << "pinned" << "pinned" << false << selfSigned << "pinned" << true << false;
    QTest::newRow("std, host mismatch") << standard << "" << "" << false << caLeaf << "leaf" << false << false;
    QTest::newRow("std, pin appended behind a foreign leaf") << standard << "pinned" << "" << false << appended << "foreign" << true << false;
}

void tst_KorvoTlsTrust::matrix()
{
    QFETCH(int, clientType);
    QFETCH(QString, networkPin);
    QFETCH(QString, ownPin);
    QFETCH(bool, systemStore);
    QFETCH(QStringList, served);
    QFETCH(QString, key);
    QFETCH(bool, hostMatches);
    QFETCH(bool, accepted);

    KorvoStartValues::setClientType(clientType);
    EnvironmentMgr env;
    if (!networkPin.isEmpty())
        env.setPinnedCertificateList({m_pki.cert(networkPin)});
    KorvoRequestContext::setEnvironment(&env);
    installTestTrustStore();

    // The certificates name localhost and 127.0.0.1, not 127.0.0.2.
    const QString host = hostMatches ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2");
    LocalHttpsServer server(certs(served), m_pki.privateKey(key), QHostAddress(host));
    QVERIFY(server.listening);

    KorvoTaskMaster master(1);
    master.slotLogin();
    ProbeRequestContext context;
    context.url = QUrl(server.url(host));
    context.useSystemCaCertificates = systemStore;
    if (!ownPin.isEmpty())
        context.loadPinnedCertificates({m_pki.pem(ownPin)});
    QSignalSpy completed(&context, &ProbeRequestContext::signalRequestCompleted);
    LogCapture log;
    master.executeRequest(&context);
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);

    QCOMPARE(context.replySucceeded == 1, accepted);
    QCOMPARE(server.requests, accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(context.replyBody, QByteArray("ok"));
        return;
    }
    QCOMPARE(context.apiStatus, -100);
    QVERIFY2(context.networkError == QNetworkReply::SslHandshakeFailedError
                 || context.networkError == QNetworkReply::OperationCanceledError,
             qPrintable(QString::number(context.networkError)));
    if (context.networkError == QNetworkReply::SslHandshakeFailedError)
        QVERIFY(log.contains("*** SSL ERRORS "));
}

void tst_KorvoTlsTrust::templatesCarryTimeoutAndAgent()
{
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    EnvironmentMgr env;
    env.setPinnedCertificateList({m_pki.cert("pinned")});
    KorvoRequestContext::setEnvironment(&env);
    installTestTrustStore();
    KorvoRequestTemplates templates(QStringLiteral("TaskSvc"));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(templates.at(i).transferTimeout(), 25000);
        QVERIFY(templates.at(i).rawHeader("User-Agent").startsWith("KorvoDesktop/"));
        QVERIFY(templates.at(i).rawHeader("User-Agent").endsWith(" Windows"));
    }
    const QList<QSslCertificate> pins{m_pki.cert("pinned")};
    QCOMPARE(templates.at(KorvoRequestTemplates::Network).sslConfiguration().caCertificates(), pins);
    QCOMPARE(templates.at(KorvoRequestTemplates::NetworkRawBody).sslConfiguration().caCertificates(), pins);
    QCOMPARE(templates.at(KorvoRequestTemplates::SystemStore).sslConfiguration().caCertificates(),
             QList<QSslCertificate>{m_pki.cert("ca")});

    ProbeRequestContext plain;
    QCOMPARE(templates.select(&plain, false), int(KorvoRequestTemplates::Network));
    QCOMPARE(templates.select(&plain, true), int(KorvoRequestTemplates::NetworkRawBody));
    plain.useSystemCaCertificates = true;
    QCOMPARE(templates.select(&plain, true), int(KorvoRequestTemplates::SystemStore));
    ProbeRequestContext own;
    own.loadPinnedCertificates({m_pki.pem("foreign")});
    QCOMPARE(templates.select(&own, true), int(KorvoRequestTemplates::OwnPins));
    QCOMPARE(templates.at(KorvoRequestTemplates::OwnPins).sslConfiguration().caCertificates(),
             QList<QSslCertificate>{m_pki.cert("foreign")});
}

QTEST_GUILESS_MAIN(tst_KorvoTlsTrust)
#include "tst_KorvoTlsTrust.moc"
