#include "ModalMessageCallbackWrapper.h"
#include "ModalMessageCallbackWrapperMap.h"
#include "QmlTestHost.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

// Items a Repeater makes are visual children only.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// A native caller's answer through a real message box: the box calls the
// wrapper once on a click and the wrapper goes away.
class tst_NativeMessageBoxCallback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void indexWrapperRunsOnceAndGoes();
    void mapWrapperGetsTheRecord();

private:
    void clickButton(int index);

    std::unique_ptr<QmlTestHost> m_host;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_view;
    std::unique_ptr<QQuickItem> m_root;
    QQuickItem *m_box = nullptr;
};

void tst_NativeMessageBoxCallback::initTestCase()
{
    m_host = std::make_unique<QmlTestHost>();
}

void tst_NativeMessageBoxCallback::init()
{
    m_engine = std::make_unique<QQmlEngine>();
    m_host->publish(m_engine.get());
    m_view = std::make_unique<QQuickWindow>();
    m_view->resize(800, 600);
    // A main window with the members the box uses.
    QQmlComponent component(m_engine.get());
    component.setData(R"(
        import QtQuick
        import "qrc:/qml"
        Item {
            id: korvoWindow
            width: 800; height: 600
            property QtObject dragDropArea: QtObject {
                function setBlocker(name) {}
                function clearBlocker(name) {}
            }
            signal hyperlinkClicked(string link)
            function messageBoxClosed() {}
            NewModalMessageBox { objectName: "box"; anchors.fill: parent; visible: false; buttons: ["Cancel", "OK"] }
        }
    )", QUrl(QStringLiteral("qrc:/nativeroundtrip.qml")));
    m_root.reset(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(m_root, qPrintable(component.errorString()));
    m_root->setParentItem(m_view->contentItem());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_box = m_root->findChild<QQuickItem *>(QStringLiteral("box"));
    QVERIFY(m_box);
}

void tst_NativeMessageBoxCallback::cleanup()
{
    m_box = nullptr;
    m_root.reset();
    m_view.reset();
    m_engine.reset();
}

void tst_NativeMessageBoxCallback::clickButton(int index)
{
    QQuickItem *button = findItem(m_box, QStringLiteral("button%1").arg(index));
    QVERIFY(button);
    // The row places its cells when the scene is polished.
    QQuickItem *cell = button->parentItem();
    QTRY_VERIFY(cell->width() > 0 && qFuzzyCompare(cell->x() + 1, index * cell->width() + 1));
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
}

void tst_NativeMessageBoxCallback::indexWrapperRunsOnceAndGoes()
{
    QList<int> answers;
    QPointer<ModalMessageCallbackWrapper> wrapper =
        new ModalMessageCallbackWrapper([&answers](int index) { answers << index; });
    QVERIFY(QMetaObject::invokeMethod(m_box, "show", Q_ARG(QVariant, QVariant::fromValue(wrapper.data()))));
    QVERIFY(m_box->isVisible());

    clickButton(1);
    QVERIFY(!m_box->isVisible());
    QCOMPARE(answers, QList<int>{1});
    QTRY_VERIFY(wrapper.isNull());
}

void tst_NativeMessageBoxCallback::mapWrapperGetsTheRecord()
{
    QList<QVariantMap> answers;
    QPointer<ModalMessageCallbackWrapperMap> wrapper =
        new ModalMessageCallbackWrapperMap([&answers](const QVariantMap &result) { answers << result; });
    m_box->setProperty("optionSwitchEnabled", true);
    m_box->setProperty("optionSwitchText", QStringLiteral("Remember this device"));
    QVERIFY(QMetaObject::invokeMethod(m_box, "show", Q_ARG(QVariant, QVariant::fromValue(wrapper.data()))));

    clickButton(1);
    QCOMPARE(answers.size(), 1);
    const QVariantMap expected{{QStringLiteral("button"), 1}, {QStringLiteral("switchState"), false}};
    QCOMPARE(answers.first(), expected);
    QTRY_VERIFY(wrapper.isNull());
}

QTEST_MAIN(tst_NativeMessageBoxCallback)
#include "tst_NativeMessageBoxCallback.moc"
