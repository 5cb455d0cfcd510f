#include "Clipboard.h"
#include "EnvironmentSource.h"
#include "MessageBoxUi.h"

#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

class FakeEnvironmentSource : public EnvironmentSource
{
public:
    EnvironmentMgr *environmentMgr() const override { return manager; }
    EnvironmentMgr *manager = nullptr;
};

class FakeMessageBoxUi : public MessageBoxUi
{
public:
    void showMessageBox(const QString &text, const QString &title, const QStringList &buttons, bool forced,
                        const QJsonObject &json) override
    {
        shown.append({text, title, buttons, forced, json});
    }
    struct Box
    {
        QString text;
        QString title;
        QStringList buttons;
        bool forced;
        QJsonObject json;
    };
    QList<Box> shown;
};

QImage filled(const QColor &colour, int side = 3)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

class tst_Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lineSeparatorBecomesLineFeed();
    void emptyImageIsNotCopied_data();
    void emptyImageIsNotCopied();
    void hasImageFollowsTheClipboard();
    void trustedFormatsRefusePaste();
    void chordNeedsFocusAndImage();
    void newestPasteWins();
    void clearedClipboardGivesNullImage();
    void noManagerDoesNothing();

private:
    EnvironmentMgr m_env;
    FakeEnvironmentSource m_source;
    FakeMessageBoxUi m_ui;
};

void tst_Clipboard::init()
{
    m_source.manager = &m_env;
    m_ui.shown.clear();
    KorvoStartValues::setEditionFlags(0);
    m_env.setTdfEnabled(false);
    m_env.setEnforceTdfFiles(false);
    QGuiApplication::clipboard()->clear();
}

void tst_Clipboard::lineSeparatorBecomesLineFeed()
{
    Clipboard clipboard(&m_source, &m_ui);
    clipboard.setText(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
    QCOMPARE(clipboard.clipboardSize(), 3);
    QCOMPARE(clipboard.getClipboardPlainText(), QStringLiteral("a\nb"));
    clipboard.clear();
    QCOMPARE(clipboard.clipboardSize(), 0);
}

void tst_Clipboard::emptyImageIsNotCopied_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("zero width") << QSize(0, 5);
    QTest::newRow("zero height") << QSize(5, 0);
    QTest::newRow("null") << QSize();
}

void tst_Clipboard::emptyImageIsNotCopied()
{
    QFETCH(QSize, size);
    Clipboard clipboard(&m_source, &m_ui);
    clipboard.setText(QStringLiteral("kept"));
    const QImage image = size.isValid() ? QImage(size, QImage::Format_ARGB32) : QImage();
    QTest::ignoreMessage(QtDebugMsg, "an empty QImage was not copied to the clipboard");
    clipboard.copyPreviewableImageToClipboard(image);
    QCOMPARE(clipboard.text(), QStringLiteral("kept"));
    QVERIFY(!clipboard.hasImage());
}

void tst_Clipboard::hasImageFollowsTheClipboard()
{
    Clipboard clipboard(&m_source, &m_ui);
    QSignalSpy spy(&clipboard, &Clipboard::hasImageChanged);
    clipboard.copyPreviewableImageToClipboard(filled(Qt::red));
    QTRY_VERIFY(clipboard.hasImage());
    QCOMPARE(spy.count(), 1);
    clipboard.setText(QStringLiteral("one"));
    QTRY_VERIFY(!clipboard.hasImage());
    clipboard.setText(QStringLiteral("two"));
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 2);

    // A new helper takes the state the clipboard already has.
    QGuiApplication::clipboard()->setImage(filled(Qt::red));
    Clipboard later(&m_source, &m_ui);
    QVERIFY(later.hasImage());
}

void tst_Clipboard::trustedFormatsRefusePaste()
{
    KorvoStartValues::setEditionFlags(KorvoStartValues::FlagOzk);
    m_env.setTdfEnabled(true);
    m_env.setEnforceTdfFiles(true);
    QVERIFY(m_env.tdfEnabled());
    QGuiApplication::clipboard()->setImage(filled(Qt::red));
    Clipboard clipboard(&m_source, &m_ui);
    QSignalSpy spy(&clipboard, &Clipboard::clipboardImageContentsSavedToFile);

    clipboard.pasteClipboardImage();
    QCOMPARE(m_ui.shown.size(), 1);
    const FakeMessageBoxUi::Box box = m_ui.shown.first();
    QCOMPARE(box.title, QStringLiteral("File type cannot be sent"));
    QCOMPARE(box.text, QStringLiteral("This chat only supports trusted data formats."));
    QVERIFY(box.buttons.isEmpty());
    QVERIFY(!box.forced);
    QCOMPARE(box.json, QJsonObject({{"errorCode", "NON_TDF_FILE_ATTEMPT"}}));
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
}

void tst_Clipboard::chordNeedsFocusAndImage()
{
    Clipboard clipboard(&m_source, &m_ui);
    QSignalSpy pasted(&clipboard, &Clipboard::clipboardImageContentsSavedToFile);
    QSignalSpy focus(&clipboard, &Clipboard::msgInputFocusChanged);

    clipboard.copyPreviewableImageToClipboard(filled(Qt::red));
    QTRY_VERIFY(clipboard.hasImage());
    clipboard.clipboardImagePaste(); // no focus
    clipboard.setMsgInputFocus(true);
    clipboard.setMsgInputFocus(true);
    QCOMPARE(focus.count(), 2);
    clipboard.setText(QStringLiteral("text only"));
    QTRY_VERIFY(!clipboard.hasImage());
    clipboard.clipboardImagePaste(); // no image
    QTest::qWait(50);
    QCOMPARE(pasted.count(), 0);

    clipboard.copyPreviewableImageToClipboard(filled(Qt::green));
    QTRY_VERIFY(clipboard.hasImage());
    clipboard.clipboardImagePaste();
    QTRY_COMPARE(pasted.count(), 1);
    QCOMPARE(pasted.first().first().value<QImage>().pixelColor(0, 0), QColor(Qt::green));
}

void tst_Clipboard::newestPasteWins()
{
    Clipboard clipboard(&m_source, &m_ui);
    QSignalSpy pasted(&clipboard, &Clipboard::clipboardImageContentsSavedToFile);
    QGuiApplication::clipboard()->setImage(filled(Qt::red, 2000));
    clipboard.pasteClipboardImage();
    QGuiApplication::clipboard()->setImage(filled(Qt::blue));
    clipboard.pasteClipboardImage();
    QTRY_COMPARE(pasted.count(), 1);
    QTest::qWait(100);
    QCOMPARE(pasted.count(), 1);
    QCOMPARE(pasted.first().first().value<QImage>().pixelColor(0, 0), QColor(Qt::blue));
}

void tst_Clipboard::clearedClipboardGivesNullImage()
{
    Clipboard clipboard(&m_source, &m_ui);
    QSignalSpy pasted(&clipboard, &Clipboard::clipboardImageContentsSavedToFile);
    QGuiApplication::clipboard()->setImage(filled(Qt::red));
    QGuiApplication::clipboard()->clear();
    clipboard.pasteClipboardImage();
    QTRY_COMPARE(pasted.count(), 1);
    QVERIFY(pasted.first().first().value<QImage>().isNull());
}

void tst_Clipboard::noManagerDoesNothing()
{
    m_source.manager = nullptr;
    QGuiApplication::clipboard()->setImage(filled(Qt::red));
    Clipboard clipboard(&m_source, &m_ui);
    Clipboard unwired;
    QSignalSpy pasted(&clipboard, &Clipboard::clipboardImageContentsSavedToFile);
    QSignalSpy pastedUnwired(&unwired, &Clipboard::clipboardImageContentsSavedToFile);
    clipboard.pasteClipboardImage();
    unwired.pasteClipboardImage();
    QTest::qWait(50);
    QCOMPARE(pasted.count() + pastedUnwired.count(), 0);
}

QTEST_MAIN(tst_Clipboard)
#include "tst_Clipboard.moc"
