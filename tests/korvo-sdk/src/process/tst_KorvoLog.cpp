#include "process/KorvoLog.h"

#include <QTest>

class tst_KorvoLog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void redaction_data();
    void redaction();
    void extendedLogging();
};

void tst_KorvoLog::cleanup()
{
    KorvoLog::resetProduction();
    KorvoLog::setEmulateProduction(false);
    KorvoLog::setExtendedLogging(false);
}

void tst_KorvoLog::redaction_data()
{
    QTest::addColumn<int>("production"); // -1: never set
    QTest::addColumn<bool>("emulated");
    QTest::addColumn<QString>("shown");
    QTest::newRow("environment not set yet") << -1 << false << "<redacted>";
    QTest::newRow("development") << 0 << false << "alice@example.com";
    QTest::newRow("development emulating production") << 0 << true << "<redacted>";
    QTest::newRow("production") << 1 << false << "<redacted>";
    QTest::newRow("production emulating") << 1 << true << "<redacted>";
}

void tst_KorvoLog::redaction()
{
    QFETCH(int, production);
    QFETCH(bool, emulated);
    QFETCH(QString, shown);
    if (production >= 0)
        KorvoLog::setProduction(production == 1);
    KorvoLog::setEmulateProduction(emulated);
    QCOMPARE(KorvoLog::userData(QStringLiteral("alice@example.com")), shown);
    QCOMPARE(KorvoLog::redactUserData(), shown == QLatin1String("<redacted>"));
}

void tst_KorvoLog::extendedLogging()
{
    QVERIFY(!KorvoLog::extendedLogging());
    KorvoLog::setExtendedLogging(true);
    QVERIFY(KorvoLog::extendedLogging());
    // The two switches are independent.
    KorvoLog::setProduction(false);
    QVERIFY(!KorvoLog::redactUserData());
}

QTEST_APPLESS_MAIN(tst_KorvoLog)
#include "tst_KorvoLog.moc"
