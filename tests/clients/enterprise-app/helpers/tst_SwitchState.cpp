#include "SwitchState.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_SwitchState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setterEmitsOnChangeOnly();
    void toggleAlwaysEmits();
    void bindingSurvivesToggle();
};

void tst_SwitchState::initTestCase()
{
    qmlRegisterType<SwitchState>("com.korvo.widgets", 1, 0, "SwitchState");
}

void tst_SwitchState::setterEmitsOnChangeOnly()
{
    SwitchState state;
    QSignalSpy spy(&state, &SwitchState::checkedChanged);
    state.setChecked(false);
    QCOMPARE(spy.count(), 0);
    state.setChecked(true);
    state.setChecked(true);
    QCOMPARE(spy.count(), 1);
}

void tst_SwitchState::toggleAlwaysEmits()
{
    SwitchState state;
    QSignalSpy spy(&state, &SwitchState::checkedChanged);
    state.toggle();
    QVERIFY(state.checked());
    state.toggle();
    QVERIFY(!state.checked());
    QCOMPARE(spy.count(), 2);
}

void tst_SwitchState::bindingSurvivesToggle()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import com.korvo.widgets 1.0
        Item {
            property bool source: false
            property alias state: sw
            SwitchState { id: sw; checked: parent.source }
        }
    )", QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *state = root->property("state").value<SwitchState *>();
    QVERIFY(state);

    QMetaObject::invokeMethod(state, "toggle");
    QVERIFY(state->checked());
    root->setProperty("source", true);
    root->setProperty("source", false);
    QVERIFY(!state->checked());
    root->setProperty("source", true);
    QVERIFY(state->checked());
}

QTEST_MAIN(tst_SwitchState)
#include "tst_SwitchState.moc"
