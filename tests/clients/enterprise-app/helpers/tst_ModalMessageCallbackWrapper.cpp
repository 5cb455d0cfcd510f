#include "ModalMessageCallbackWrapper.h"
#include "ModalMessageCallbackWrapperMap.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Both wrappers: one-shot, then gone.
class tst_ModalMessageCallbackWrapper : public QObject
{
    Q_OBJECT

private slots:
    void passesIndexOnce();
    void passesMapOnce();
    void emptyOnlyDeletes();
    void travelsInVariant();
};

void tst_ModalMessageCallbackWrapper::passesIndexOnce()
{
    QList<int> calls;
    QPointer<ModalMessageCallbackWrapper> wrapper =
        new ModalMessageCallbackWrapper([&calls](int index) { calls.append(index); });
    // A double click reaches the slot twice before the deferred deletion.
    QMetaObject::invokeMethod(wrapper, "msgBoxCallback", Q_ARG(int, 2));
    QMetaObject::invokeMethod(wrapper, "msgBoxCallback", Q_ARG(int, 2));
    QCOMPARE(calls, QList<int>{2});
    QVERIFY(wrapper);
    QTRY_VERIFY(!wrapper);
}

void tst_ModalMessageCallbackWrapper::passesMapOnce()
{
    QList<QVariantMap> calls;
    QPointer<ModalMessageCallbackWrapperMap> wrapper =
        new ModalMessageCallbackWrapperMap([&calls](const QVariantMap &result) { calls.append(result); });
    const QVariantMap result{{"button", 1}, {"switchState", true}};
    wrapper->msgBoxCallback(result);
    wrapper->msgBoxCallback(QVariantMap{{"button", 0}});
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first(), result);
    QTRY_VERIFY(!wrapper);
}

void tst_ModalMessageCallbackWrapper::emptyOnlyDeletes()
{
    QPointer<ModalMessageCallbackWrapper> plain = new ModalMessageCallbackWrapper();
    QPointer<ModalMessageCallbackWrapperMap> map = new ModalMessageCallbackWrapperMap();
    plain->msgBoxCallback(0);
    map->msgBoxCallback({});
    QTRY_VERIFY(!plain && !map);
}

void tst_ModalMessageCallbackWrapper::travelsInVariant()
{
    auto *wrapper = new ModalMessageCallbackWrapper();
    const QVariant carried = QVariant::fromValue(wrapper);
    QCOMPARE(carried.value<ModalMessageCallbackWrapper *>(), wrapper);
    QCOMPARE(qvariant_cast<QObject *>(carried), wrapper);
    delete wrapper;
}

QTEST_MAIN(tst_ModalMessageCallbackWrapper)
#include "tst_ModalMessageCallbackWrapper.moc"
