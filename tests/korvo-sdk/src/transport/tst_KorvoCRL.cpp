#include "LocalHttpsServer.h"

#include "process/KorvoAppContext.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"
#include "transport/KorvoCRL.h"
#include "transport/KorvoNAM.h"

#include <QDataStream>
#include <QDir>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

namespace {

// Serves CRL files by path over plain HTTP and counts what was fetched.
class CrlServer : public QObject
{
public:
    CrlServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray head = socket->readAll();
                    const QByteArray path = head.split(' ').value(1);
                    ++hits[path];
                    const bool known = files.contains(path);
                    const QByteArray body = files.value(path);
                    socket->write((known ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found")
                                  + QByteArray("\r\nContent-Length: ") + QByteArray::number(body.size())
                                  + "\r\n\r\n" + body);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int downloads() const
    {
        int n = 0;
        for (int h : hits)
            n += h;
        return n;
    }

    QHash<QByteArray, QByteArray> files;
    QHash<QByteArray, int> hits;

private:
    QTcpServer m_server;
};

} // namespace

class tst_KorvoCRL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void verdicts_data();
    void verdicts();
    void cachedCrlsAreNotFetchedAgain();
    void foreignSignedCrlIsNotKept();
    void tooShortChainStartsNothing();
    void revokedLeafAbortsTheReply();

private:
    QSslCertificate cert(const QString &name) const
    {
        return QSslCertificate::fromPath(m_pki.filePath(name + ".pem")).value(0);
    }
    QByteArray file(const QString &name) const
    {
        QFile f(m_pki.filePath(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QList<QSslCertificate> chain(const QStringList &names) const
    {
        QList<QSslCertificate> list;
        for (const QString &n : names)
            list << cert(n);
        return list;
    }
    // Runs one check and answers its one verdict.
    bool check(const QStringList &names, KorvoCRL::RevocationStatus *status, QStringList *details);

    QTemporaryDir m_pki;
    QTemporaryDir m_data;
    CrlServer m_server;
    QSslConfiguration m_savedDefault;
};

void tst_KorvoCRL::initTestCase()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(CRL_PKI_SCRIPT), m_pki.path(), m_server.base()});
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    KorvoAppContext::initDataPaths(m_data.path());
    m_savedDefault = QSslConfiguration::defaultConfiguration();
    // The system store of this run holds only the test root.
    QSslConfiguration store = m_savedDefault;
    store.setCaCertificates({cert("root")});
    QSslConfiguration::setDefaultConfiguration(store);
}

void tst_KorvoCRL::cleanupTestCase()
{
    QSslConfiguration::setDefaultConfiguration(m_savedDefault);
}

void tst_KorvoCRL::init()
{
    QDir crl = KorvoAppContext::crlDir();
    for (const QString &name : crl.entryList(QDir::Files))
        crl.remove(name);
    m_server.files.clear();
    m_server.hits.clear();
}

bool tst_KorvoCRL::check(const QStringList &names, KorvoCRL::RevocationStatus *status, QStringList *details)
{
    KorvoCRL checker;
    QSignalSpy verdict(&checker, &KorvoCRL::revocation);
    if (!checker.checkCertificateChain(chain(names), QStringLiteral("https://server.test/x")))
        return false;
    if (verdict.isEmpty() && !verdict.wait(10000))
        return false;
    QTest::qWait(50); // a second verdict would show here
    if (verdict.count() != 1)
        return false;
    *status = verdict.first().at(0).value<KorvoCRL::RevocationStatus>();
    *details = verdict.first().at(1).toStringList();
    return true;
}

void tst_KorvoCRL::verdicts_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QString>("interCrl"); // served as /inter.crl, "" for none
    QTest::addColumn<QString>("rootCrl");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("detailLines");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<bool>("anchored"); // the system store holds the test root

    const QStringList full{"leaf", "inter", "root"};
    QTest::newRow("revoked leaf") << full << "inter-revoked" << "root-empty" << int(KorvoCRL::CertRevoked) << 13 << 1 << true;
    QTest::newRow("nothing revoked") << full << "inter-empty" << "root-empty" << int(KorvoCRL::CertNotRevoked) << 0 << 2 << true;
    QTest::newRow("stale CRL") << QStringList{"leaf", "inter"} << "inter-stale" << "" << int(KorvoCRL::CertUnknownRevoked) << 0 << 1 << true;
    QTest::newRow("issuer names no distribution point")
        << QStringList{"leaf", "inter-nocdp", "root"} << "inter-empty" << "" << int(KorvoCRL::CertUnknownRevoked) << 0 << 1 << true;
    QTest::newRow("issuer may not sign CRLs")
        << QStringList{"leaf", "inter-nosign", "root"} << "inter-empty" << "root-empty" << int(KorvoCRL::CRLSignBitMissing) << 0 << 0 << true;
    QTest::newRow("leaf names no distribution point")
        << QStringList{"inter", "root"} << "" << "root-empty" << int(KorvoCRL::CertNotRevoked) << 0 << 1 << true;
    QTest::newRow("download fails") << full << "" << "" << int(KorvoCRL::CertUnknownRevoked) << 0 << 1 << true;
    QTest::newRow("CRL signed by another key") << QStringList{"leaf", "inter"} << "inter-foreign" << ""
                                                << int(KorvoCRL::CertRevoked) << 13 << 1 << true;
    // A chain the system store does not anchor: the revoking CRL decides
    // nothing, however many certificates the peer presents.
    QTest::newRow("unanchored chain") << full << "inter-revoked" << "root-empty"
                                      << int(KorvoCRL::CertUnknownRevoked) << 13 << 2 << false;
}

void tst_KorvoCRL::verdicts()
{
    QFETCH(QStringList, chain);
    QFETCH(QString, interCrl);
    QFETCH(QString, rootCrl);
    QFETCH(int, status);
    QFETCH(int, detailLines);
    QFETCH(int, downloads);
    QFETCH(bool, anchored);
    const QSslConfiguration anchoredStore = QSslConfiguration::defaultConfiguration();
    if (!anchored) {
        QSslConfiguration store = anchoredStore;
        store.setCaCertificates({cert("leaf")});
        QSslConfiguration::setDefaultConfiguration(store);
    }
    auto restore = qScopeGuard([anchoredStore] { QSslConfiguration::setDefaultConfiguration(anchoredStore); });
    if (!interCrl.isEmpty())
        m_server.files.insert("/inter.crl", file(interCrl + ".crl"));
    if (!rootCrl.isEmpty())
        m_server.files.insert("/root.crl", file(rootCrl + ".crl"));
    KorvoCRL::RevocationStatus verdict;
    QStringList details;
    LogCapture log;
    QVERIFY(check(chain, &verdict, &details));
    QCOMPARE(int(verdict), status);
    QCOMPARE(details.size(), detailLines);
    QCOMPARE(m_server.downloads(), downloads);
    if (detailLines) {
        QCOMPARE(details.at(5), QStringLiteral("Common Name: localhost"));
        QCOMPARE(details.at(12), QStringLiteral("Issuer Common Name: Korvo Test Intermediate"));
    }
}

void tst_KorvoCRL::cachedCrlsAreNotFetchedAgain()
{
    m_server.files.insert("/inter.crl", file("inter-empty.crl"));
    m_server.files.insert("/root.crl", file("root-empty.crl"));
    KorvoCRL::RevocationStatus verdict;
    QStringList details;
    QVERIFY(check({"leaf", "inter", "root"}, &verdict, &details));
    QCOMPARE(verdict, KorvoCRL::CertNotRevoked);
    const QString interUrl = m_server.base() + "/inter.crl";
    const QStringList cached = KorvoAppContext::crlDir().entryList(QDir::Files);
    QCOMPARE(cached.size(), 2);
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(interUrl.toLatin1(), QCryptographicHash::Sha3_256).toHex());
    QVERIFY(cached.contains(name));
    QFile entry(KorvoAppContext::crlDir().filePath(name));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    QDataStream in(&entry);
    in.setVersion(QDataStream::Qt_5_13);
    QString url;
    QDateTime nextUpdate;
    QByteArray bytes;
    in >> url >> nextUpdate >> bytes;
    QCOMPARE(url, interUrl);
    QVERIFY(nextUpdate > QDateTime::currentDateTimeUtc());
    QCOMPARE(bytes, file("inter-empty.crl"));

    m_server.hits.clear();
    QVERIFY(check({"leaf", "inter", "root"}, &verdict, &details));
    QCOMPARE(verdict, KorvoCRL::CertNotRevoked);
    QCOMPARE(m_server.downloads(), 0);
}

void tst_KorvoCRL::foreignSignedCrlIsNotKept()
{
    m_server.files.insert("/inter.crl", file("inter-foreign.crl"));
    KorvoCRL::RevocationStatus verdict;
    QStringList details;
    LogCapture log;
    QVERIFY(check({"leaf", "inter"}, &verdict, &details));
    QCOMPARE(verdict, KorvoCRL::CertRevoked);
    QVERIFY(log.contains("CRL check unable to match signature, revoking"));
    QVERIFY(KorvoAppContext::crlDir().entryList(QDir::Files).isEmpty());

    m_server.files.insert("/inter.crl", file("inter-empty.crl"));
    QVERIFY(check({"leaf", "inter"}, &verdict, &details));
    QCOMPARE(verdict, KorvoCRL::CertNotRevoked);
    QCOMPARE(m_server.hits.value("/inter.crl"), 2);
    QCOMPARE(KorvoAppContext::crlDir().entryList(QDir::Files).size(), 1);
}

void tst_KorvoCRL::tooShortChainStartsNothing()
{
    KorvoCRL checker;
    QSignalSpy verdict(&checker, &KorvoCRL::revocation);
    LogCapture log;
    QVERIFY(!checker.checkCertificateChain({cert("leaf")}, QStringLiteral("https://server.test")));
    QVERIFY(log.contains("CRL check requires at least 2 certificates"));
    QCOMPARE(verdict.count(), 0);
}

void tst_KorvoCRL::revokedLeafAbortsTheReply()
{
    m_server.files.insert("/inter.crl", file("inter-revoked.crl"));
    KorvoStartValues::setClientType(KorvoStartValues::Enterprise);
    QFile keyFile(m_pki.filePath("leaf.key"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    LocalHttpsServer https(chain({"leaf", "inter"}), QSslKey(keyFile.readAll(), QSsl::Ec));
    https.answerDelayMs = 3000;
    KorvoNAM nam;
    LogCapture log;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(https.url("127.0.0.1"))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(log.contains("CRL check aborting connection for " + https.url("127.0.0.1") + " Reason: Revoked"));
    QVERIFY(log.contains("Issuer Common Name: Korvo Test Intermediate"));
    reply->deleteLater();
}

QTEST_GUILESS_MAIN(tst_KorvoCRL)
#include "tst_KorvoCRL.moc"
