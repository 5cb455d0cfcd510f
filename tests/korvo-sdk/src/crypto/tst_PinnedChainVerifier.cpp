#include "crypto/PinnedChainVerifier.h"

#include "support/TestPki.h"

#include <QSslSocket>
#include <QTest>

class tst_PinnedChainVerifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void unusableInput_data();
    void unusableInput();
    void samePublicKey_data();
    void samePublicKey();

private:
    QList<QSslCertificate> certs(const QStringList &names) const;

    TestPki m_pki;
};

void tst_PinnedChainVerifier::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(m_pki.make());
    QVERIFY(m_pki.reissue("pinned", "pinned-again"));
    QVERIFY(m_pki.expired("pinned", "pinned-expired"));
    QVERIFY(m_pki.expired("leaf", "leaf-expired", "ca"));
}

QList<QSslCertificate> tst_PinnedChainVerifier::certs(const QStringList &names) const
{
    QList<QSslCertificate> out;
    for (const QString &name : names)
        out << (name == "null" ? QSslCertificate() : m_pki.cert(name));
    return out;
}

void tst_PinnedChainVerifier::verify_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("pinned self-signed leaf") << QStringList{"pinned"} << QStringList{"pinned"} << "localhost" << true;
    QTest::newRow("pinned leaf by IP address") << QStringList{"pinned"} << QStringList{"pinned"} << "127.0.0.1" << true;
    QTest::newRow("no host given") << QStringList{"pinned"} << QStringList{"pinned"} << "" << true;
    QTest::newRow("foreign self-signed leaf") << QStringList{"foreign"} << QStringList{"pinned"} << "localhost" << false;
    QTest::newRow("pinned cert appended behind a foreign leaf")
        << QStringList{"foreign", "pinned"} << QStringList{"pinned"} << "localhost" << false;
    QTest::newRow("leaf under a pinned CA") << QStringList{"leaf", "ca"} << QStringList{"ca"} << "localhost" << true;
    QTest::newRow("pinned CA not sent") << QStringList{"leaf"} << QStringList{"ca"} << "localhost" << true;
    QTest::newRow("pinned leaf, CA not trusted") << QStringList{"leaf", "ca"} << QStringList{"leaf"} << "localhost" << true;
    QTest::newRow("one of several pins") << QStringList{"pinned"} << QStringList{"foreign", "null", "pinned"}
                                         << "localhost" << true;
    QTest::newRow("expired pinned self-signed leaf")
        << QStringList{"pinned-expired"} << QStringList{"pinned-expired"} << "localhost" << true;
    QTest::newRow("fresh certificate, expired pin of the same key")
        << QStringList{"pinned"} << QStringList{"pinned-expired"} << "localhost" << true;
    QTest::newRow("re-issued certificate with the pinned key")
        << QStringList{"pinned-again"} << QStringList{"pinned"} << "localhost" << true;
    QTest::newRow("re-issued key appended behind a foreign leaf")
        << QStringList{"foreign", "pinned-again"} << QStringList{"pinned"} << "localhost" << false;
    QTest::newRow("expired leaf under a pinned CA")
        << QStringList{"leaf-expired", "ca"} << QStringList{"ca"} << "localhost" << false;
    QTest::newRow("host mismatch") << QStringList{"pinned"} << QStringList{"pinned"} << "other.example" << false;
    QTest::newRow("IP mismatch") << QStringList{"pinned"} << QStringList{"pinned"} << "127.0.0.2" << false;
    QTest::newRow("pinned CA presented as the server (no server key usage)")
        << QStringList{"ca"} << QStringList{"ca"} << "" << false;
    QTest::newRow("no pinned key in the chain") << QStringList{"leaf", "ca"} << QStringList{"foreign"} << "" << false;
}

void tst_PinnedChainVerifier::verify()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, pins);
    QFETCH(QString, host);
    QFETCH(bool, pinned);
    QString why;
    QCOMPARE(PinnedChainVerifier::verify(certs(chain), certs(pins), host, &why), pinned);
    QCOMPARE(why.isEmpty(), pinned);
    QCOMPARE(PinnedChainVerifier::verify(certs(chain), certs(pins), host), pinned); // no error out
}

void tst_PinnedChainVerifier::unusableInput_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("pins");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty chain") << QStringList{} << QStringList{"pinned"} << "" << "empty peer chain";
    QTest::newRow("null leaf") << QStringList{"null"} << QStringList{"pinned"} << "" << "unreadable peer certificate";
    QTest::newRow("no pins") << QStringList{"pinned"} << QStringList{} << "" << "no usable pinned certificate";
    QTest::newRow("only null pins") << QStringList{"pinned"} << QStringList{"null"} << ""
                                    << "no usable pinned certificate";
}

void tst_PinnedChainVerifier::unusableInput()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, pins);
    QFETCH(QString, host);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!PinnedChainVerifier::verify(certs(chain), certs(pins), host, &why));
    QCOMPARE(why, error);
}

void tst_PinnedChainVerifier::samePublicKey_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("same certificate") << "pinned" << "pinned" << true;
    QTest::newRow("re-issued for the same key") << "pinned" << "pinned-again" << true;
    QTest::newRow("other key") << "pinned" << "foreign" << false;
    QTest::newRow("issuer and leaf") << "ca" << "leaf" << false;
    QTest::newRow("null certificates") << "null" << "null" << false;
}

void tst_PinnedChainVerifier::samePublicKey()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const QList<QSslCertificate> pair = certs({a, b});
    QCOMPARE(PinnedChainVerifier::samePublicKey(pair.at(0), pair.at(1)), same);
    QCOMPARE(PinnedChainVerifier::samePublicKey(pair.at(1), pair.at(0)), same);
}

QTEST_GUILESS_MAIN(tst_PinnedChainVerifier)
#include "tst_PinnedChainVerifier.moc"
