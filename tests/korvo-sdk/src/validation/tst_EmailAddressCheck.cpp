#include "validation/EmailAddressCheck.h"

#include <QElapsedTimer>
#include <QString>
#include <QTest>

class tst_EmailAddressCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void craftedLongTextIsRefusedQuickly_data();
    void craftedLongTextIsRefusedQuickly();
};

namespace {

// An address of exactly the given length: a 64-character local part and a
// domain of 63-character labels filled up to the length, ending in ".com".
QString addressOfLength(int length)
{
    QString address = QString(64, QLatin1Char('l')) + QLatin1Char('@');
    const QString tld = QStringLiteral("com");
    while (address.size() + tld.size() < length) {
        const int room = length - address.size() - tld.size() - 1; // its dot
        address += QString(qMin(63, room), QLatin1Char('d')) + QLatin1Char('.');
    }
    return address + tld;
}

} // namespace

void tst_EmailAddressCheck::verdict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    const QString local64(64, QLatin1Char('a'));
    QTest::newRow("plain") << "alice@example.com" << true;
    QTest::newRow("blanks around") << " \t alice@example.com \n" << true;
    QTest::newRow("blank inside") << "ali ce@example.com" << false;
    QTest::newRow("upper case") << "ALICE.B+X@EXAMPLE.COM" << true;
    QTest::newRow("atom symbols") << "!#$%&'*+-/=?^_`{|}~@example.com" << true;
    QTest::newRow("leading dot") << ".alice@example.com" << false;
    QTest::newRow("trailing dot") << "alice.@example.com" << false;
    QTest::newRow("doubled dot") << "al..ice@example.com" << false;
    QTest::newRow("two at signs") << "a@b@example.com" << false;
    QTest::newRow("no local part") << "@example.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("quoted local part") << "\"john.doe\"@example.com" << true;
    QTest::newRow("quoted then atom") << "\"john\".doe@example.com" << true;
    QTest::newRow("quoted escaped space") << "\"john\\ doe\"@example.com" << true;
    QTest::newRow("quoted bare space") << "\"john doe\"@example.com" << false;
    QTest::newRow("quoted unclosed") << "\"john@example.com" << false;
    QTest::newRow("single label") << "alice@localhost" << false;
    QTest::newRow("final label digit") << "alice@example.1com" << false;
    QTest::newRow("earlier label digit") << "alice@1example.com" << true;
    QTest::newRow("inner hyphens") << "alice@my--host.example.com" << true;
    QTest::newRow("label leading hyphen") << "alice@-host.example.com" << false;
    QTest::newRow("label 63") << "a@" + QString(63, QLatin1Char('d')) + ".com" << true;
    QTest::newRow("label 64") << "a@" + QString(64, QLatin1Char('d')) + ".com" << false;
    QTest::newRow("xn-- labels") << "a@xn--bcher-kva.xn--p1ai" << true;
    QTest::newRow("xn-- final label digits") << "a@example.xn--90a3ac" << true;
    QTest::newRow("IPv4 literal") << "user@[192.168.0.255]" << true;
    QTest::newRow("IPv4 literal 256") << "user@[192.168.0.256]" << false;
    QTest::newRow("IPv4 literal three parts") << "user@[192.168.0]" << false;
    QTest::newRow("IPv6 full") << "user@[IPv6:2001:db8:0:0:0:0:0:1]" << true;
    QTest::newRow("IPv6 compressed") << "user@[IPv6:2001:db8::1]" << true;
    QTest::newRow("IPv6 with IPv4") << "user@[IPv6:::ffff:10.0.0.1]" << true;
    QTest::newRow("IPv6 nine groups") << "user@[IPv6:1:2:3:4:5:6:7:8:9]" << false;
    QTest::newRow("IPv6 without prefix") << "user@[2001:db8::1]" << false;
    QTest::newRow("local part 64") << local64 + "@example.com" << true;
    QTest::newRow("local part 65") << local64 + "a@example.com" << false;
    QTest::newRow("quoted local part 64")
        << "\"" + QString(62, QLatin1Char('q')) + "\"@example.com" << true;
    QTest::newRow("address 254") << addressOfLength(254) << true;
    QTest::newRow("address 255") << addressOfLength(255) << false;
}

void tst_EmailAddressCheck::verdict()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidEmailAddress(text), valid);
}

void tst_EmailAddressCheck::craftedLongTextIsRefusedQuickly_data()
{
    QTest::addColumn<QString>("text");
    const int n = 100000;
    QTest::newRow("long local part") << QString(n, QLatin1Char('a')) + "@example.com";
    QTest::newRow("escaped pairs") << QStringLiteral("\"\\a").repeated(n / 3);
    QTest::newRow("labels without end") << "a@" + QStringLiteral("b.").repeated(n / 2);
    QTest::newRow("hyphen runs") << "a@b" + QStringLiteral("-").repeated(n) + "!";
    QTest::newRow("IPv6 colons") << "a@[IPv6:" + QStringLiteral("1:").repeated(n / 2);
}

// Catastrophic backtracking would take seconds or never end; the limit is
// loose enough for a loaded build machine.
void tst_EmailAddressCheck::craftedLongTextIsRefusedQuickly()
{
    QFETCH(QString, text);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!isValidEmailAddress(text));
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
}

QTEST_GUILESS_MAIN(tst_EmailAddressCheck)
#include "tst_EmailAddressCheck.moc"
