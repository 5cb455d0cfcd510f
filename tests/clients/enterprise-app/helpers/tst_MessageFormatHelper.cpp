#include "MessageFormatHelper.h"
#include "MessageSyntaxHighlighter.h"
#include "SyntaxData.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// Two blocks; the second carries a link and a number, each at offset 4,
// five characters long.
void markSecondBlock(QTextDocument *document)
{
    auto *data = new SyntaxData; // the block takes ownership
    data->links.append({4, 5, QStringLiteral("a.com")});
    data->numbers.append({4, 5, QStringLiteral("12345")});
    document->findBlockByNumber(1).setUserData(data);
}

} // namespace

class tst_MessageFormatHelper : public QObject
{
    Q_OBJECT

private slots:
    void lookupsByOffset_data();
    void lookupsByOffset();
    void blocksWithoutDataAnswerEmpty();
    void qmlDocument();
};

void tst_MessageFormatHelper::lookupsByOffset_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("number");
    QTest::newRow("before the spans") << 3 << "" << "";
    QTest::newRow("first character") << 4 << "" << "12345";
    QTest::newRow("second character") << 5 << "a.com" << "12345";
    QTest::newRow("last character") << 8 << "a.com" << "12345";
    QTest::newRow("just after") << 9 << "" << "";
}

// Offsets count from the block's start, not the document's.
void tst_MessageFormatHelper::lookupsByOffset()
{
    QFETCH(int, offset);
    QFETCH(QString, link);
    QFETCH(QString, number);
    QTextDocument document(QStringLiteral("first line\nsee a.com 12345 here"));
    markSecondBlock(&document);
    const int pos = document.findBlockByNumber(1).position() + offset;
    QCOMPARE(MessageFormatHelper::linkAt(&document, pos), link);
    QCOMPARE(MessageFormatHelper::numberAt(&document, pos), number);
}

void tst_MessageFormatHelper::blocksWithoutDataAnswerEmpty()
{
    QTextDocument document(QStringLiteral("first line\nsee a.com 12345 here"));
    markSecondBlock(&document);
    QCOMPARE(MessageFormatHelper::linkAt(&document, 6), QString());
    QCOMPARE(MessageFormatHelper::numberAt(&document, 5), QString());
    QCOMPARE(MessageFormatHelper::linkAt(static_cast<const QTextDocument *>(nullptr), 5), QString());
    QCOMPARE(MessageFormatHelper::numberAt(&document, 5000), QString());
    MessageFormatHelper helper;
    QCOMPARE(helper.linkAt(static_cast<QQuickTextDocument *>(nullptr), 5), QString());
}

void tst_MessageFormatHelper::qmlDocument()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextEdit { text: \"first line\\nsee a.com 12345 here\" }", QUrl());
    std::unique_ptr<QObject> edit(component.create());
    QVERIFY2(edit, qPrintable(component.errorString()));
    auto *quickDocument = edit->property("textDocument").value<QQuickTextDocument *>();
    QVERIFY(quickDocument);
    QTextDocument *document = quickDocument->textDocument();
    markSecondBlock(document);

    MessageFormatHelper helper;
    const int pos = document->findBlockByNumber(1).position() + 6;
    QString link;
    QVERIFY(QMetaObject::invokeMethod(&helper, "linkAt", Q_RETURN_ARG(QString, link),
                                      Q_ARG(QQuickTextDocument *, quickDocument), Q_ARG(int, pos)));
    QCOMPARE(link, QStringLiteral("a.com"));
    QCOMPARE(helper.numberAt(quickDocument, pos - 2), QStringLiteral("12345"));

    helper.attachSyntaxHighlighter(quickDocument, QStringLiteral("#ff0000"), QStringLiteral("blue"));
    helper.attachSyntaxHighlighter(quickDocument, QStringLiteral("green"), QStringLiteral("#00f"));
    const auto highlighters = document->findChildren<MessageSyntaxHighlighter *>();
    QCOMPARE(highlighters.size(), 2);
    const MessageSyntaxHighlighter *first = highlighters.at(0)->linkColor() == QColor(Qt::red)
        ? highlighters.at(0) : highlighters.at(1);
    QCOMPARE(first->linkColor(), QColor(255, 0, 0));
    QCOMPARE(first->spellingErrorColor(), QColor(Qt::blue));
    QVERIFY(!first->userTyping());
    QCOMPARE(first->maxMessageSize(), 10000);
    // A highlighting pass leaves the spans alone.
    highlighters.at(0)->rehighlight();
    QCOMPARE(helper.numberAt(quickDocument, pos - 2), QStringLiteral("12345"));
}

QTEST_MAIN(tst_MessageFormatHelper)
#include "tst_MessageFormatHelper.moc"
