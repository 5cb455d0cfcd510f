#include "support/LogCapture.h"

#include "messaging/KorvoAPICode.h"
#include "messaging/KorvoAPICodeStrings.h"

#include <QTest>

using KorvoCore::KorvoAPICode;
using KorvoCore::KorvoAPICodeStrings;

// Status codes of reply bodies and their user texts.
class tst_KorvoAPICodeStrings : public QObject
{
    Q_OBJECT

private slots:
    void parsesReplyBodies_data();
    void parsesReplyBodies();
    void textsForCodes_data();
    void textsForCodes();
};

void tst_KorvoAPICodeStrings::parsesReplyBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("warned");
    QTest::newRow("number") << QByteArray("42") << 42 << 42 << false;
    QTest::newRow("negative") << QByteArray("-100") << -100 << -100 << false;
    QTest::newRow("empty") << QByteArray() << -2 << 999 << true;
    QTest::newRow("data, not a status") << QByteArray("abc") << -2 << 999 << false;
    QTest::newRow("number with text") << QByteArray("42abc") << -2 << 999 << false;
}

void tst_KorvoAPICodeStrings::parsesReplyBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(int, written);
    QFETCH(bool, warned);
    LogCapture log;
    int out = 999;
    QCOMPARE(KorvoAPICode(body, &out).value(), code);
    QCOMPARE(out, written);
    QCOMPARE(log.contains(QStringLiteral("KorvoAPICode: empty input")), warned);
}

void tst_KorvoAPICodeStrings::textsForCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("text");
    QTest::newRow("argument filled in") << 10 << "bob"
        << "Your current privacy settings do not allow you to message bob.";
    QTest::newRow("no placeholder ignores the argument") << 13 << "bob"
        << "Either the username or password you entered was invalid.";
    QTest::newRow("missing code, no argument") << 32 << ""
        << "An unknown error has occurred [%1]. \nIf you continue to see this message please contact Korvo support.";
    QTest::newRow("missing code with argument") << 36 << "x"
        << "An unknown error has occurred [x]. \nIf you continue to see this message please contact Korvo support.";
    QTest::newRow("shared voice text") << 50 << "" << "Voice connection error.";
    QTest::newRow("trailing blank kept") << 3004 << "" << "MLS operation missing required metadata. ";
    QTest::newRow("support address appended") << 4 << ""
        << "Your app is currently suspended. \nIf you feel this is in error, please contact help@ex.ample";
    QTest::newRow("quoted words") << 15 << "T1"
        << "You have previously logged in to Korvo using an Android device \nwith the tag T1. \nTap \"Continue\" "
           "to suspend your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected.";
}

void tst_KorvoAPICodeStrings::textsForCodes()
{
    QFETCH(int, code);
    QFETCH(QString, argument);
    QFETCH(QString, text);
    KorvoAPICodeStrings::setSupportAddress(QStringLiteral("help@ex.ample"));
    QCOMPARE(KorvoAPICodeStrings::messageForCode(code, argument), text);
}

QTEST_GUILESS_MAIN(tst_KorvoAPICodeStrings)
#include "tst_KorvoAPICodeStrings.moc"
