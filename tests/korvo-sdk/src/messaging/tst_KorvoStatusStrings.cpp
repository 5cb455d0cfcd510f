#include "messaging/KorvoStatusStrings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTranslator>

using KorvoCore::KorvoStatusStrings;

namespace {

// Marks every text it is asked for in the status strings' context, so a test
// sees which parts went through translation and under which context.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        if (QByteArray(context) != "KorvoStatusStrings")
            return QString();
        return QStringLiteral("<") + QString::fromUtf8(sourceText) + QStringLiteral(">");
    }
    bool isEmpty() const override { return false; }
};

} // namespace

// Core status codes and their user texts.
class tst_KorvoStatusStrings : public QObject
{
    Q_OBJECT

private slots:
    void matchesGoldenTable_data();
    void matchesGoldenTable();
    void unknownCodesFallBack_data();
    void unknownCodesFallBack();
    void translatesInItsOwnContext();
};

// The golden file is typed from the product's table, one "code<TAB>text" line
// per code; misspellings and the double space in it are intended.
void tst_KorvoStatusStrings::matchesGoldenTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QFile golden(QStringLiteral(KORVO_STATUS_GOLDEN));
    QVERIFY(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!golden.atEnd()) {
        const QString line = QString::fromUtf8(golden.readLine()).chopped(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        QVERIFY2(tab > 0, qPrintable(line));
        bool ok = false;
        const int code = line.left(tab).toInt(&ok);
        QVERIFY(ok);
        QTest::addRow("code %d", code) << code << line.mid(tab + 1);
        ++rows;
    }
    QCOMPARE(rows, 34);
}

void tst_KorvoStatusStrings::matchesGoldenTable()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(KorvoStatusStrings::statusText(code), text);
    QCOMPARE(KorvoStatusStrings().textForCode(code), text);
}

void tst_KorvoStatusStrings::unknownCodesFallBack_data()
{
    QTest::addColumn<int>("code");
    QTest::addRow("just past the last negative row") << -32;
    QTest::addRow("just above success") << 2;
    QTest::addRow("gap before the restart row") << -200;
    QTest::addRow("below the restart row") << -202;
    QTest::addRow("large positive") << 1000000;
}

void tst_KorvoStatusStrings::unknownCodesFallBack()
{
    QFETCH(int, code);
    QCOMPARE(KorvoStatusStrings::statusText(code),
             QStringLiteral("Unknown error ") + QString::number(code));
}

// A translation installed for the context reaches every row, and the fallback
// translates its prefix alone with the number outside.
void tst_KorvoStatusStrings::translatesInItsOwnContext()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    const QString success = KorvoStatusStrings::statusText(1);
    const QString fallback = KorvoStatusStrings::statusText(-32);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(success, QStringLiteral("<Success!>"));
    QCOMPARE(fallback, QStringLiteral("<Unknown error >-32"));
}

QTEST_GUILESS_MAIN(tst_KorvoStatusStrings)
#include "tst_KorvoStatusStrings.moc"
