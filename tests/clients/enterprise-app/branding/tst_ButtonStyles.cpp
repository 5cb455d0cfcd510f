#include "BrandingQmlTypes.h"
#include "ButtonBase.h"
#include "CoachMarkMgr.h"
#include "IconTextButton.h"
#include "StyleHelper.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString arrayText(const QVariant &value)
{
    QStringList parts;
    for (const QVariant &v : value.toList())
        parts << (v.typeId() == QMetaType::QString ? v.toString() : QString::number(v.toDouble()));
    return "[" + parts.join(", ") + "]";
}

// A window holding one button of 100 x 40 at (50, 50).
struct ButtonWindow
{
    ButtonWindow()
    {
        window.resize(200, 200);
        button = new ButtonBase(window.contentItem());
        button->setPosition(QPointF(50, 50));
        button->setSize(QSizeF(100, 40));
        other = new QQuickItem(window.contentItem());
        other->setActiveFocusOnTab(true);
        window.show();
    }
    QQuickWindow window;
    ButtonBase *button = nullptr;
    QQuickItem *other = nullptr;
};

const QPoint kInside(100, 70);
const QPoint kOutside(10, 10);
const QPoint kElsewhere(15, 20);

} // namespace

class tst_ButtonStyles : public QObject
{
    Q_OBJECT

private slots:
    void styleFileHoldsTheStylesInOrder();
    void styleSizes_data();
    void styleSizes();
    void styleColours_data();
    void styleColours();
    void helperSelectsStyles();
    void styleTableReadOnce();
    void buttonWidth_data();
    void buttonWidth();
    void buttonWidthBeforeAnyRun();
    void buttonStates_data();
    void buttonStates();
    void onlyALeftClickInsideClicks();
    void coachMarkEnumerations();
};

void tst_ButtonStyles::styleFileHoldsTheStylesInOrder()
{
    QFile file(StyleHelper::styleFile());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The JSON object API does not keep the order: read the keys as written.
    static const QRegularExpression style(QStringLiteral("^    \"(\\w+)\": \\{$"), QRegularExpression::MultilineOption);
    static const QRegularExpression key(QStringLiteral("^        \"(\\w+)\":"), QRegularExpression::MultilineOption);
    const QStringList expectedKeys = {"minRectWidth", "mainRectHeight", "mainRectColor", "mainRectRadius",
        "btnBorderColor", "opacity", "btnFontSize", "btnTextColor", "fontUnderline", "btnLabelTextSpacing",
        "fontColor", "textMargin", "btnMargin", "iconHeight", "iconWidth", "borderWidth", "primary", "innerRectColor"};
    QList<qsizetype> starts;
    for (auto it = style.globalMatch(text); it.hasNext();)
        starts << it.next().capturedStart();
    QCOMPARE(starts.size(), 24);
    starts << text.size();
    for (int i = 0; i + 1 < starts.size(); ++i) {
        QStringList keys;
        const QString body = text.mid(starts[i], starts[i + 1] - starts[i]);
        for (auto it = key.globalMatch(body); it.hasNext();)
            keys << it.next().captured(1);
        QCOMPARE(keys, expectedKeys);
    }
    // The other editions carry identical copies.
    for (const char *edition : {"UvoKorvoGov", "UvoKorvoGovOzk"}) {
        QFile copy(QStringLiteral(":/products/%1/styles.json").arg(edition));
        QVERIFY(copy.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(copy.readAll()), text);
    }
}

void tst_ButtonStyles::styleSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minRectWidth");
    QTest::addColumn<int>("mainRectHeight");
    QTest::addColumn<int>("mainRectRadius");
    QTest::addColumn<int>("btnFontSize");
    QTest::addColumn<int>("textMargin");
    QTest::addColumn<int>("btnMargin");
    QTest::addColumn<int>("iconWidth");
    QTest::addColumn<int>("iconHeight");
    QTest::addColumn<int>("primary");
    QTest::addColumn<bool>("fontUnderline");
    QTest::newRow("standardLargePrimary") << QStringLiteral("standardLargePrimary") << 335 << 44 << 4 << 14 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("standardLargeSecondary") << QStringLiteral("standardLargeSecondary") << 335 << 44 << 4 << 14 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("standardMedPrimary") << QStringLiteral("standardMedPrimary") << 140 << 32 << 4 << 14 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("standardSmallPrimary") << QStringLiteral("standardSmallPrimary") << 80 << 22 << 4 << 11 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("standardLarge") << QStringLiteral("standardLarge") << 335 << 44 << 4 << 14 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("standardMed") << QStringLiteral("standardMed") << 140 << 32 << 4 << 14 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("standardSmall") << QStringLiteral("standardSmall") << 80 << 22 << 4 << 11 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("NormalPrimary") << QStringLiteral("NormalPrimary") << 100 << 30 << 0 << 13 << 30 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("LargePrimary") << QStringLiteral("LargePrimary") << 120 << 40 << 0 << 15 << 40 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("LoginPrimary") << QStringLiteral("LoginPrimary") << 360 << 40 << 0 << 18 << 40 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("VideoPrimary") << QStringLiteral("VideoPrimary") << 300 << 40 << 0 << 18 << 40 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("TextButtonPrimary") << QStringLiteral("TextButtonPrimary") << 50 << 22 << 0 << 14 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("Normal") << QStringLiteral("Normal") << 100 << 30 << 0 << 13 << 30 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("Large") << QStringLiteral("Large") << 120 << 40 << 0 << 15 << 40 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("Login") << QStringLiteral("Login") << 360 << 40 << 0 << 18 << 40 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("Video") << QStringLiteral("Video") << 300 << 40 << 0 << 18 << 40 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("TextButton") << QStringLiteral("TextButton") << 50 << 22 << 0 << 14 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("BlueTextButton") << QStringLiteral("BlueTextButton") << 50 << 22 << 4 << 14 << 4 << 0 << 0 << 0 << 0 << true;
    QTest::newRow("BackButton") << QStringLiteral("BackButton") << 50 << 24 << 4 << 14 << 5 << 5 << 24 << 24 << 0 << false;
    QTest::newRow("standardMedPrimaryCompact") << QStringLiteral("standardMedPrimaryCompact") << 120 << 32 << 4 << 14 << 10 << 10 << 18 << 15 << 1 << false;
    QTest::newRow("standardMedCompact") << QStringLiteral("standardMedCompact") << 120 << 32 << 4 << 14 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("ssoButton") << QStringLiteral("ssoButton") << 328 << 40 << 32 << 14 << 10 << 10 << 18 << 15 << 0 << false;
    QTest::newRow("toastButton") << QStringLiteral("toastButton") << 120 << 40 << 32 << 14 << 10 << 10 << 16 << 16 << 0 << false;
    QTest::newRow("complianceContinue") << QStringLiteral("complianceContinue") << 328 << 36 << 4 << 14 << 10 << 10 << 18 << 15 << 1 << false;
}

void tst_ButtonStyles::styleSizes()
{
    QFETCH(QString, name);
    StyleHelper helper;
    helper.setStyleName(name);
    const QVariantMap style = helper.styleHelper();
    QCOMPARE(style.size(), 18);
    QTEST(style.value("minRectWidth").toInt(), "minRectWidth");
    QTEST(style.value("mainRectHeight").toInt(), "mainRectHeight");
    QTEST(style.value("mainRectRadius").toInt(), "mainRectRadius");
    QTEST(style.value("btnFontSize").toInt(), "btnFontSize");
    QTEST(style.value("textMargin").toInt(), "textMargin");
    QTEST(style.value("btnMargin").toInt(), "btnMargin");
    QTEST(style.value("iconWidth").toInt(), "iconWidth");
    QTEST(style.value("iconHeight").toInt(), "iconHeight");
    QTEST(style.value("primary").toInt(), "primary");
    QTEST(style.value("fontUnderline").toBool(), "fontUnderline");
    QCOMPARE(arrayText(style.value("btnLabelTextSpacing")), QStringLiteral("[0, 0.9]"));
}

void tst_ButtonStyles::styleColours_data()
{
    QTest::addColumn<QString>("name");
    for (const char *column : {"mainRectColor", "fontColor", "innerRectColor", "opacity", "borderWidth",
                               "btnBorderColor", "btnTextColor"})
        QTest::addColumn<QString>(column);
    QTest::newRow("standardLargePrimary") << QStringLiteral("standardLargePrimary") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardLargeSecondary") << QStringLiteral("standardLargeSecondary") << QStringLiteral("[#ffffff, #ffffff]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #9a9a9a]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[1, 1, 1, 1]") << QStringLiteral("[#ffffff, #ffffff]") << QStringLiteral("[#000000, #ffffff]");
    QTest::newRow("standardMedPrimary") << QStringLiteral("standardMedPrimary") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardSmallPrimary") << QStringLiteral("standardSmallPrimary") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardLarge") << QStringLiteral("standardLarge") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.12, 0.12, 0.04]") << QStringLiteral("[1, 1, 1, 1]") << QStringLiteral("[#cdcdcd, #e6e6e6]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardMed") << QStringLiteral("standardMed") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.12, 0.12, 0.04]") << QStringLiteral("[1, 2, 1, 1]") << QStringLiteral("[#cdcdcd, #e6e6e6]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardSmall") << QStringLiteral("standardSmall") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.12, 0.12, 0.04]") << QStringLiteral("[1, 2, 1, 1]") << QStringLiteral("[#cdcdcd, #e6e6e6]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("NormalPrimary") << QStringLiteral("NormalPrimary") << QStringLiteral("[#e6e6e6, #f39200]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[1.1, 1.1, 1.1, 2.1]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("LargePrimary") << QStringLiteral("LargePrimary") << QStringLiteral("[#e6e6e6, #f39200]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("LoginPrimary") << QStringLiteral("LoginPrimary") << QStringLiteral("[#e6e6e6, #f39200]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("VideoPrimary") << QStringLiteral("VideoPrimary") << QStringLiteral("[#e6e6e6, #f39200]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("TextButtonPrimary") << QStringLiteral("TextButtonPrimary") << QStringLiteral("[#e6e6e6, #f39200]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[0, 1, 1, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("Normal") << QStringLiteral("Normal") << QStringLiteral("[transparent, #9a9a9a]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[1.1, 1.1, 1.1, 2.1]") << QStringLiteral("[#cdcdcd, #9a9a9a]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("Large") << QStringLiteral("Large") << QStringLiteral("[transparent, #9a9a9a]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #9a9a9a]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("Login") << QStringLiteral("Login") << QStringLiteral("[transparent, #9a9a9a]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #9a9a9a]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("Video") << QStringLiteral("Video") << QStringLiteral("[transparent, #9a9a9a]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[2.1, 2.1, 2.1, 3.1]") << QStringLiteral("[#cdcdcd, #9a9a9a]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("TextButton") << QStringLiteral("TextButton") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[0, 1, 1, 0]") << QStringLiteral("[#cdcdcd, #9a9a9a]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("BlueTextButton") << QStringLiteral("BlueTextButton") << QStringLiteral("[transparent, #E3F4FF]") << QStringLiteral("[#cdcdcd, #007BFF]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[#1F47CD, #1F47CD]") << QStringLiteral("[#cdcdcd, #007BFF]");
    QTest::newRow("BackButton") << QStringLiteral("BackButton") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#cdcdcd, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0, 0, 0]") << QStringLiteral("[0, 1, 1, 0]") << QStringLiteral("[#1F47CD, #1F47CD]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardMedPrimaryCompact") << QStringLiteral("standardMedPrimaryCompact") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("standardMedCompact") << QStringLiteral("standardMedCompact") << QStringLiteral("[transparent, transparent]") << QStringLiteral("[#ffffff, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.12, 0.12, 0.04]") << QStringLiteral("[1, 2, 1, 1]") << QStringLiteral("[#cdcdcd, #e6e6e6]") << QStringLiteral("[#000000, #f39200]");
    QTest::newRow("ssoButton") << QStringLiteral("ssoButton") << QStringLiteral("[#FBDEB1, #FBDEB1]") << QStringLiteral("[#D94D00, #D94D00]") << QStringLiteral("[#ffffff, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#000000, #000000]") << QStringLiteral("[#D94D00, #D94D00]");
    QTest::newRow("toastButton") << QStringLiteral("toastButton") << QStringLiteral("[#FBDEB1, #FBDEB1]") << QStringLiteral("[#D94D00, #D94D00]") << QStringLiteral("[#ffffff, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#000000, #000000]") << QStringLiteral("[#D94D00, #D94D00]");
    QTest::newRow("complianceContinue") << QStringLiteral("complianceContinue") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #000000]") << QStringLiteral("[#000000, #ffffff]") << QStringLiteral("[0, 0.24, 0.32, 0.08]") << QStringLiteral("[0, 2, 0, 0]") << QStringLiteral("[#cdcdcd, #f39200]") << QStringLiteral("[#000000, #f39200]");
}

void tst_ButtonStyles::styleColours()
{
    QFETCH(QString, name);
    StyleHelper helper;
    helper.setStyleName(name);
    const QVariantMap style = helper.styleHelper();
    QTEST(arrayText(style.value("mainRectColor")), "mainRectColor");
    QTEST(arrayText(style.value("fontColor")), "fontColor");
    QTEST(arrayText(style.value("innerRectColor")), "innerRectColor");
    QTEST(arrayText(style.value("opacity")), "opacity");
    QTEST(arrayText(style.value("borderWidth")), "borderWidth");
    QTEST(arrayText(style.value("btnBorderColor")), "btnBorderColor");
    QTEST(arrayText(style.value("btnTextColor")), "btnTextColor");
}

void tst_ButtonStyles::helperSelectsStyles()
{
    StyleHelper helper;
    QCOMPARE(helper.styleName(), QStringLiteral("Normal"));
    QCOMPARE(helper.styleHelper().value("minRectWidth").toInt(), 100);

    QStringList order;
    connect(&helper, &StyleHelper::styleHelperChanged, this, [&] { order << "styleHelperChanged"; });
    connect(&helper, &StyleHelper::styleNameChanged, this, [&] { order << "styleNameChanged"; });
    helper.setStyleName("noSuchStyle");
    QCOMPARE(helper.styleName(), QStringLiteral("noSuchStyle"));
    QVERIFY(helper.styleHelper().isEmpty());
    QCOMPARE(order, (QStringList{"styleHelperChanged", "styleNameChanged"}));

    order.clear();
    helper.setStyleName("noSuchStyle"); // the same name still announces both
    QCOMPARE(order.size(), 2);
    order.clear();
    helper.setStyleHelper(QVariantMap{{"textMargin", 3}});
    helper.setStyleHelper(QVariantMap{{"textMargin", 3}});
    QCOMPARE(order, (QStringList{"styleHelperChanged", "styleHelperChanged"}));
}

void tst_ButtonStyles::styleTableReadOnce()
{
    StyleHelper::resetStyleTableForTest();
    LogCapture log;
    StyleHelper first;
    StyleHelper second;
    QCOMPARE(log.count("StyleHelper::initJsonExtraction"), 1);
    QVERIFY(log.contains(" : styles.json file Extracted successfully. "));
}

void tst_ButtonStyles::buttonWidth_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<double>("textWidth"); // < 0: no text item
    QTest::addColumn<double>("iconWidth"); // < 0: no icon item
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("margin");
    QTest::newRow("BlueTextButton, text 60") << "BlueTextButton" << 60.0 << -1.0 << 68.0 << 2.0;
    QTest::newRow("standardLargePrimary, text 100, icon 18") << "standardLargePrimary" << 100.0 << 18.0 << 335.0 << 103.5;
    QTest::newRow("TextButton, text 100, icon 18") << "TextButton" << 100.0 << 18.0 << 148.0 << 10.0;
    QTest::newRow("BackButton, icon only") << "BackButton" << -1.0 << 100.0 << 110.0 << 2.5;
    QTest::newRow("unknown style: bare widths") << "noSuchStyle" << 60.0 << 18.0 << 78.0 << 0.0;
}

void tst_ButtonStyles::buttonWidth()
{
    QFETCH(QString, style);
    QFETCH(double, textWidth);
    QFETCH(double, iconWidth);
    StyleHelper helper;
    helper.setStyleName(style);
    IconTextButton button;
    button.setStyleHelper(&helper);
    QSignalSpy widthChanged(&button, &IconTextButton::buttonWidthChanged);
    QQuickItem text, icon;
    text.setWidth(textWidth);
    icon.setWidth(iconWidth);
    if (iconWidth >= 0)
        button.setIconItem(&icon);
    if (textWidth >= 0)
        button.setTextItem(&text);
    QVERIFY(widthChanged.count() >= 1);
    QTEST(button.buttonWidth(), "width");
    QTEST(button.iconMargin(), "margin");
    QCOMPARE(text.parentItem() == &button, textWidth >= 0);

    // A width change of an item recomputes.
    widthChanged.clear();
    if (textWidth >= 0) {
        text.setWidth(textWidth + 1000);
        QCOMPARE(widthChanged.count(), 1);
        QVERIFY(button.buttonWidth() > 1000);
    }
    button.setTextItem(nullptr);
    button.setIconItem(nullptr);
}

void tst_ButtonStyles::buttonWidthBeforeAnyRun()
{
    IconTextButton button;
    QCOMPARE(button.buttonWidth(), 80.0);
    QCOMPARE(button.iconMargin(), 0.0);
    // Without a style helper nothing is computed.
    QQuickItem text;
    text.setWidth(60);
    button.setTextItem(&text);
    QCOMPARE(button.buttonWidth(), 80.0);
    {
        StyleHelper helper;
        helper.setStyleName("BlueTextButton");
        button.setStyleHelper(&helper);
        button.calculateWidth();
        QCOMPARE(button.buttonWidth(), 68.0);
    }
    QVERIFY(!button.styleHelper()); // the helper is gone: the pointer reads null
    button.calculateWidth();
    QCOMPARE(button.buttonWidth(), 68.0);
    button.setTextItem(nullptr);
}

// A step of the state table: an event, then the state it leaves.
void tst_ButtonStyles::buttonStates_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("states");
    using B = ButtonBase;
    QTest::newRow("hover enter, leave") << QStringList{"hover", "leave"} << QList<int>{B::Hovering, B::Normal};
    QTest::newRow("focus in, out") << QStringList{"focus", "unfocus"} << QList<int>{B::InFocus, B::Normal};
    QTest::newRow("focused, pointer leaves") << QStringList{"focus", "hover", "leave"}
                                             << QList<int>{B::InFocus, B::InFocus, B::InFocus};
    QTest::newRow("losing focus under the pointer") << QStringList{"hover", "focus", "unfocus"}
                                                    << QList<int>{B::Hovering, B::InFocus, B::Hovering};
    QTest::newRow("press, release inside") << QStringList{"hover", "press", "release"}
                                           << QList<int>{B::Hovering, B::Pressed, B::Hovering};
    QTest::newRow("focused press, release") << QStringList{"focus", "press", "release"}
                                            << QList<int>{B::InFocus, B::Pressed, B::InFocus};
    // The pointer counts as over the button until it is next moved.
    QTest::newRow("press, release outside") << QStringList{"press", "releaseOutside", "leave"}
                                            << QList<int>{B::Pressed, B::Hovering, B::Normal};
    QTest::newRow("setButtonState Normal when focused") << QStringList{"focus", "setNormal"}
                                                        << QList<int>{B::InFocus, B::InFocus};
    QTest::newRow("setButtonState Hovering, nothing") << QStringList{"setHovering"} << QList<int>{B::Normal};
    QTest::newRow("setButtonState Pressed taken") << QStringList{"setPressed"} << QList<int>{B::Pressed};
    QTest::newRow("setButtonState INVALID taken") << QStringList{"setInvalid"} << QList<int>{B::INVALID};
}

void tst_ButtonStyles::buttonStates()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, states);
    ButtonWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QTest::mouseMove(&w.window, kOutside);
    QSignalSpy changed(w.button, &ButtonBase::buttonStateChanged);
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps[i];
        changed.clear();
        if (step == "hover")
            QTest::mouseMove(&w.window, kInside);
        else if (step == "leave")
            QTest::mouseMove(&w.window, kElsewhere);
        else if (step == "focus")
            w.button->forceActiveFocus();
        else if (step == "unfocus")
            w.other->forceActiveFocus();
        else if (step == "press")
            QTest::mousePress(&w.window, Qt::LeftButton, {}, kInside);
        else if (step == "release")
            QTest::mouseRelease(&w.window, Qt::LeftButton, {}, kInside);
        else if (step == "releaseOutside")
            QTest::mouseRelease(&w.window, Qt::LeftButton, {}, kOutside);
        else if (step == "setNormal")
            w.button->setButtonState(ButtonBase::Normal);
        else if (step == "setHovering")
            w.button->setButtonState(ButtonBase::Hovering);
        else if (step == "setPressed")
            w.button->setButtonState(ButtonBase::Pressed);
        else if (step == "setInvalid")
            w.button->setButtonState(ButtonBase::INVALID);
        QVERIFY2(changed.count() >= 1, qPrintable(step));
        QVERIFY2(int(w.button->buttonState()) == states[i],
                 qPrintable(QStringLiteral("%1: %2").arg(step).arg(int(w.button->buttonState()))));
    }
}

void tst_ButtonStyles::onlyALeftClickInsideClicks()
{
    ButtonWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy clicked(w.button, &ButtonBase::clicked);
    QSignalSpy released(w.button, &ButtonBase::mouseReleased);

    // A left press does not click by itself.
    QTest::mousePress(&w.window, Qt::LeftButton, {}, kInside);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseRelease(&w.window, Qt::LeftButton, {}, kInside);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(released.count(), 1);

    // Dragged away: released, not clicked.
    QTest::mousePress(&w.window, Qt::LeftButton, {}, kInside);
    QTest::mouseRelease(&w.window, Qt::LeftButton, {}, kOutside);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(released.count(), 2);

    // Other buttons do nothing at all.
    QSignalSpy changed(w.button, &ButtonBase::buttonStateChanged);
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(&w.window, b, {}, kInside);
        QTest::mouseRelease(&w.window, b, {}, kInside);
    }
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(released.count(), 2);
    QCOMPARE(changed.count(), 0);
}

void tst_ButtonStyles::coachMarkEnumerations()
{
    const QMetaEnum arrows = QMetaEnum::fromType<CoachMarkMgr::ArrowPoints>();
    QCOMPARE(arrows.keyToValue("West"), 4);
    BrandingQmlTypes::registerTypes();
    QQmlEngine engine;
    QQmlComponent values(&engine);
    values.setData("import QtQml\nimport com.korvo.interfaces 1.0\n"
                   "QtObject { property int west: CoachMark.West; property int resume: CoachMark.ResumeTutorial }",
                   QUrl("qrc:/values.qml"));
    std::unique_ptr<QObject> object(values.create());
    QVERIFY2(object, qPrintable(values.errorString()));
    QCOMPARE(object->property("west").toInt(), 4);
    QCOMPARE(object->property("resume").toInt(), 2);

    QQmlComponent creation(&engine);
    creation.setData("import com.korvo.interfaces 1.0\nCoachMark {}", QUrl("qrc:/create.qml"));
    std::unique_ptr<QObject> made(creation.create());
    QVERIFY(!made);
    QVERIFY2(creation.errorString().contains("Not creatable as it is an enum type"), qPrintable(creation.errorString()));
}

QTEST_MAIN(tst_ButtonStyles)
#include "tst_ButtonStyles.moc"
