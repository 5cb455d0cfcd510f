#include "ScrollRectangle.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

class tst_ScrollRectangle : public QObject
{
    Q_OBJECT

private slots:
    void stretch_data();
    void stretch();
    void wholeNumberSetters();
    void paintsItsColour();
};

void tst_ScrollRectangle::stretch_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("finalHeight");
    QTest::addColumn<double>("nudge");
    QTest::addColumn<int>("nudgeSignals");

    QTest::newRow("20 in 40") << 20.0 << 40.0 << 40.0 << 10.0 << 1;
    QTest::newRow("39 in 40") << 39.0 << 40.0 << 40.0 << 0.0 << 0;
    QTest::newRow("30.7 without minimum") << 30.7 << 0.0 << 30.0 << 0.0 << 0;
    QTest::newRow("equal heights") << 40.0 << 40.0 << 40.0 << 0.0 << 0;
}

void tst_ScrollRectangle::stretch()
{
    QFETCH(double, height);
    QFETCH(double, minimum);
    QFETCH(double, finalHeight);
    QFETCH(double, nudge);
    QFETCH(int, nudgeSignals);

    ScrollRectangle rect;
    rect.setWidth(50);
    rect.setMinimumHeight(minimum);
    QSignalSpy nudgeSpy(&rect, &ScrollRectangle::nudgeChanged);
    QSignalSpy heightSpy(&rect, &QQuickItem::heightChanged);
    rect.setHeight(height);
    QCOMPARE(rect.height(), finalHeight);
    QCOMPARE(rect.nudge(), nudge);
    QCOMPARE(nudgeSpy.count(), nudgeSignals);
    // The one change is the caller's own; the item's correction is silent.
    QCOMPARE(heightSpy.count(), 1);
}

void tst_ScrollRectangle::wholeNumberSetters()
{
    ScrollRectangle rect;
    rect.setRadius(4);
    QSignalSpy radiusSpy(&rect, &ScrollRectangle::radiusChanged);
    rect.setRadius(4.5);
    QCOMPARE(rect.radius(), 4.0);
    QCOMPARE(radiusSpy.count(), 0);
    rect.setRadius(5.5);
    QCOMPARE(rect.radius(), 5.5);
    QCOMPARE(radiusSpy.count(), 1);

    QSignalSpy nudgeSpy(&rect, &ScrollRectangle::nudgeChanged);
    rect.setNudge(-3);
    rect.setNudge(0);
    QCOMPARE(rect.nudge(), 0.0);
    rect.setNudge(7.9);
    QCOMPARE(rect.nudge(), 7.0);
    QCOMPARE(nudgeSpy.count(), 1);

    QSignalSpy colorSpy(&rect, &ScrollRectangle::colorChanged);
    rect.setColor(Qt::white);
    QCOMPARE(colorSpy.count(), 0);
}

void tst_ScrollRectangle::paintsItsColour()
{
    ScrollRectangle rect;
    rect.setSize(QSizeF(20.6, 10.2));
    rect.setColor(QColor(10, 200, 30));
    rect.setRadius(4);
    QImage image(30, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    rect.paint(&painter);
    painter.end();
    QCOMPARE(image.pixelColor(10, 5), QColor(10, 200, 30));
    // Rounded corner and the truncated width stay unpainted.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(20, 5).alpha(), 0);
}

QTEST_MAIN(tst_ScrollRectangle)
#include "tst_ScrollRectangle.moc"
