#include "FileNameValidator.h"

#include <QJSEngine>
#include <QtTest>

// The file-name check as QML calls it: the verdict and the reason object.
class tst_FileNameValidator : public QObject
{
    Q_OBJECT

public:
    tst_FileNameValidator();

private slots:
    void verdictAndReason_data();
    void verdictAndReason();
    void maxLengthIsConstant();
    void reasonIsOptional();

private:
    QJSEngine m_engine;
    FileNameValidator m_validator;
};

tst_FileNameValidator::tst_FileNameValidator()
{
    QJSEngine::setObjectOwnership(&m_validator, QJSEngine::CppOwnership);
    m_engine.globalObject().setProperty(QStringLiteral("fileNameValidator"), m_engine.newQObject(&m_validator));
}

void tst_FileNameValidator::verdictAndReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // The reason object as JSON, keys sorted.
    QTest::addColumn<QString>("reason");

    QTest::newRow("plain name") << "report.pdf" << true << R"({"valid":true})";
    QTest::newRow("name with inner dots and blanks") << "my report.v2.pdf" << true << R"({"valid":true})";
    QTest::newRow("unicode letters") << QString::fromUtf8("Prüfbericht 東京.txt") << true << R"({"valid":true})";
    QTest::newRow("empty") << "" << false << R"({"empty":true,"valid":false})";
    QTest::newRow("256 units is the limit") << QString(256, 'a') << true << R"({"valid":true})";
    QTest::newRow("257 units") << QString(257, 'a') << false
                               << R"({"exceedsMaxLength":true,"maxLength":256,"valid":false})";
    QTest::newRow("too long wins over bad characters") << QString(257, '<') << false
                                                       << R"({"exceedsMaxLength":true,"maxLength":256,"valid":false})";
    QTest::newRow("backslash") << "a\\b" << false << R"({"unsupportedChars":["\\"],"valid":false})";
    QTest::newRow("all listed, reported in list order once each")
        << "|/*\"?,;:><<" << false << R"({"unsupportedChars":["<",">",":",";",",","?","\"","*","/","|"],"valid":false})";
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2029b\u2028") << false
                                                   << QString::fromUtf16(u"{\"unsupportedChars\":[\"\u2028\",\"\u2029\"],\"valid\":false}");
    QTest::newRow("right-to-left override hides the extension")
        << QString::fromUtf16(u"invoice\u202Efdp.exe") << false << QString::fromUtf16(u"{\"unsupportedChars\":[\"\u202E\"],\"valid\":false}");
    QTest::newRow("specials block edges") << QString::fromUtf16(u"a\uFFF9\uFFFF\uFFF8") << false
                                          << QString::fromUtf16(u"{\"unsupportedChars\":[\"\uFFF9\",\"\uFFFF\"],\"valid\":false}");
    QTest::newRow("dot") << "." << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("dot dot") << ".." << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("leading dot is a hidden file") << ".profile" << true << R"({"valid":true})";
    QTest::newRow("control character") << QString::fromUtf16(u"a\u0001b") << false
                                       << R"({"reservedName":true,"valid":false})";
    QTest::newRow("tab") << "a\tb" << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("trailing dot") << "name." << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("trailing blank") << "name " << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("device name") << "CON" << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("device name in lower case with extension") << "nul.txt" << false
                                                              << R"({"reservedName":true,"valid":false})";
    QTest::newRow("numbered device") << "com1.log" << false << R"({"reservedName":true,"valid":false})";
    QTest::newRow("device name with blank before extension") << "LPT9 .pdf" << false
                                                             << R"({"reservedName":true,"valid":false})";
    QTest::newRow("device name as a prefix is fine") << "console.txt" << true << R"({"valid":true})";
    QTest::newRow("COM0 is no device") << "COM0" << true << R"({"valid":true})";
}

void tst_FileNameValidator::verdictAndReason()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, reason);

    // Called from script as QML calls it; the reason comes back as JSON
    // with sorted keys.
    const QJSValue check = m_engine.evaluate(QStringLiteral(
        "(function (name) { var o = {}; var valid = fileNameValidator.validateFileName(name, o);"
        " var k = Object.keys(o).sort(); var r = {}; k.forEach(function (x) { r[x] = o[x]; });"
        " return [valid, JSON.stringify(r)]; })"));
    const QJSValue result = check.call({QJSValue(name)});
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(result.property(0).toBool(), valid);
    QCOMPARE(result.property(1).toString(), reason);
}

void tst_FileNameValidator::maxLengthIsConstant()
{
    FileNameValidator validator;
    QCOMPARE(validator.property("maxLength").toInt(), 256);
}

void tst_FileNameValidator::reasonIsOptional()
{
    FileNameValidator validator;
    QVERIFY(!validator.validateFileName(QStringLiteral("a:b")));
    QVERIFY(validator.validateFileName(QStringLiteral("ab")));
    // A reason that is no object is left alone.
    QVERIFY(validator.validateFileName(QStringLiteral("x"), QJSValue(42)));
}

QTEST_GUILESS_MAIN(tst_FileNameValidator)
#include "tst_FileNameValidator.moc"
