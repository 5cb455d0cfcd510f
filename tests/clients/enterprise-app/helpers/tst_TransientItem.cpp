#include "TransientItem.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A window 200x200 with a popup at (100,100) 50x50 and its opening button
// at (0,0) 40x40.
class tst_TransientItem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void outsidePress_data();
    void outsidePress();
    void hiddenPopupStopsFiltering();
    void visibleBeforeWindowStillCloses();
    void movedToAnotherWindow();
    void destroyedWhileShown_data();
    void destroyedWhileShown();
    void hover_data();
    void hover();

private:
    TransientItem *makePopup(QQuickItem *parent);

    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_button = nullptr;
};

void tst_TransientItem::init()
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(200, 200);
    m_button = new QQuickItem(m_window->contentItem());
    m_button->setSize(QSizeF(40, 40));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_TransientItem::cleanup()
{
    m_window.reset();
}

TransientItem *tst_TransientItem::makePopup(QQuickItem *parent)
{
    auto *popup = new TransientItem(parent);
    popup->setPosition(QPointF(100, 100));
    popup->setSize(QSizeF(50, 50));
    return popup;
}

void tst_TransientItem::outsidePress_data()
{
    QTest::addColumn<bool>("withController");
    QTest::addColumn<bool>("forceOpen");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("stillVisible");

    QTest::newRow("outside, no controller") << false << false << QPoint(10, 190) << false;
    QTest::newRow("outside, force open") << false << true << QPoint(10, 190) << true;
    QTest::newRow("inside the popup") << false << false << QPoint(120, 120) << true;
    QTest::newRow("on the controller") << true << false << QPoint(20, 20) << true;
    QTest::newRow("outside both") << true << false << QPoint(60, 60) << false;
}

void tst_TransientItem::outsidePress()
{
    QFETCH(bool, withController);
    QFETCH(bool, forceOpen);
    QFETCH(QPoint, press);
    QFETCH(bool, stillVisible);

    TransientItem *popup = makePopup(m_window->contentItem());
    if (withController)
        popup->setController(m_button);
    popup->setForceOpen(forceOpen);
    popup->setVisible(false);
    popup->setVisible(true);

    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(popup->isVisible(), stillVisible);
}

void tst_TransientItem::hiddenPopupStopsFiltering()
{
    TransientItem *popup = makePopup(m_window->contentItem());
    popup->setVisible(false);
    popup->setVisible(true);
    popup->setVisible(false);
    // Shown again by a property change without a filter event: another press
    // outside must still close it, proving the filter came back...
    popup->setVisible(true);
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 190));
    QVERIFY(!popup->isVisible());
    // ...and, hidden, it does not reopen or react.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 120));
    QVERIFY(!popup->isVisible());
}

void tst_TransientItem::visibleBeforeWindowStillCloses()
{
    // Created visible, without a window; it gets one by being reparented.
    TransientItem *popup = makePopup(nullptr);
    QVERIFY(popup->isVisible());
    popup->setParentItem(m_window->contentItem());
    QCOMPARE(popup->window(), m_window.get());

    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 190));
    QVERIFY(!popup->isVisible());
    // A parent item does not own it; it has no QObject parent.
    delete popup;
}

void tst_TransientItem::movedToAnotherWindow()
{
    TransientItem *popup = makePopup(m_window->contentItem());
    QQuickWindow other;
    other.resize(200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    popup->setParentItem(other.contentItem());

    // The old window no longer closes it; the new one does.
    QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 190));
    QVERIFY(popup->isVisible());
    QTest::mousePress(&other, Qt::LeftButton, Qt::NoModifier, QPoint(10, 190));
    QVERIFY(!popup->isVisible());
    delete popup;
}

// Taking a shown popup out of its window emits the item's visibility and
// window signals from the base destructor; under the undefined-behaviour
// sanitizer a slot of the popup running then fails the test.
void tst_TransientItem::destroyedWhileShown_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("deleted") << "popup";
    QTest::newRow("with its parent item") << "parent";
    QTest::newRow("with its window") << "window";
}

void tst_TransientItem::destroyedWhileShown()
{
    QFETCH(QString, how);

    auto *holder = new QQuickItem(m_window->contentItem());
    QPointer<TransientItem> popup = makePopup(holder);
    popup->setController(m_button);
    popup->setHoverEvents(true);
    popup->setVisible(false);
    popup->setVisible(true);

    if (how == "popup")
        delete popup.data();
    else if (how == "parent")
        delete holder;
    else
        m_window.reset();
    QVERIFY(popup.isNull());

    // The window, if it lives, no longer sends its events to the popup.
    if (m_window)
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 190));
}

void tst_TransientItem::hover_data()
{
    QTest::addColumn<bool>("hoverEvents");
    QTest::addColumn<bool>("overlapping");
    QTest::addColumn<bool>("expected");

    QTest::newRow("tracked, over both") << true << true << true;
    QTest::newRow("tracked, popup only") << true << false << false;
    QTest::newRow("not tracked") << false << true << false;
}

void tst_TransientItem::hover()
{
    QFETCH(bool, hoverEvents);
    QFETCH(bool, overlapping);
    QFETCH(bool, expected);

    TransientItem *popup = makePopup(m_window->contentItem());
    if (overlapping)
        m_button->setSize(QSizeF(150, 150));
    popup->setController(m_button);
    popup->setHoverEvents(hoverEvents);
    popup->setVisible(false);
    popup->setVisible(true);
    QSignalSpy spy(popup, &TransientItem::containsMouseChanged);

    QTest::mouseMove(m_window.get(), QPoint(120, 120));
    QTRY_COMPARE(popup->containsMouse(), expected);
    QCOMPARE(spy.count(), expected ? 1 : 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window.get(), &leave);
    QVERIFY(!popup->containsMouse());
    QCOMPARE(spy.count(), expected ? 2 : 0);
}

QTEST_MAIN(tst_TransientItem)
#include "tst_TransientItem.moc"
