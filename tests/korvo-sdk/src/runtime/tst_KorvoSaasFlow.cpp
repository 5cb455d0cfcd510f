// The hosted-network flow's properties as the screens bind them: each is
// readable, writable and announced; a write always announces, except the
// deep link, which is announced only when it changes.
#include "runtime/KorvoSaasFlow.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

class tst_KorvoSaasFlow : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void writes_data();
    void writes();
};

void tst_KorvoSaasFlow::startsEmpty()
{
    KorvoSaasFlow flow(nullptr, nullptr);
    QVERIFY(!flow.isAdmin() && !flow.isUvoNetwork() && !flow.allowNetworkInvites());
    QVERIFY(flow.lastDeepLink().isEmpty());
    QVERIFY(flow.email().isEmpty() && flow.companyId().isEmpty() && flow.phone().isEmpty());
    QVERIFY(!flow.ui());
}

void tst_KorvoSaasFlow::writes_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("other");
    // Whether writing the stored value again is announced.
    QTest::addColumn<bool>("repeatAnnounced");

    QTest::newRow("isAdmin") << QByteArray("isAdmin") << QVariant(true) << QVariant(false) << true;
    QTest::newRow("isUvoNetwork") << QByteArray("isUvoNetwork") << QVariant(true) << QVariant(false) << true;
    QTest::newRow("allowNetworkInvites") << QByteArray("allowNetworkInvites") << QVariant(true) << QVariant(false)
                                         << true;
    QTest::newRow("email") << QByteArray("email") << QVariant(QStringLiteral("ann@example.com"))
                           << QVariant(QString()) << true;
    QTest::newRow("companyId") << QByteArray("companyId") << QVariant(QStringLiteral("net-7"))
                               << QVariant(QStringLiteral("net-8")) << true;
    QTest::newRow("phone") << QByteArray("phone") << QVariant(QStringLiteral("+15550100"))
                           << QVariant(QStringLiteral("+15550101")) << true;
    QTest::newRow("lastDeepLink") << QByteArray("lastDeepLink")
                                  << QVariant(QUrl(QStringLiteral("korvoent://register?code=1")))
                                  << QVariant(QUrl(QStringLiteral("korvoent://register?code=2"))) << false;
}

void tst_KorvoSaasFlow::writes()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, other);
    QFETCH(bool, repeatAnnounced);

    KorvoSaasFlow flow(nullptr, nullptr);
    const QMetaObject *meta = flow.metaObject();
    const QMetaProperty metaProperty = meta->property(meta->indexOfProperty(property.constData()));
    QVERIFY(metaProperty.isValid());
    QVERIFY(metaProperty.isReadable() && metaProperty.isWritable());
    QVERIFY(metaProperty.hasNotifySignal());
    QCOMPARE(metaProperty.notifySignal().name(), property + "Changed");
    QSignalSpy changed(&flow, QByteArray("2" + metaProperty.notifySignal().methodSignature()).constData());
    QVERIFY(changed.isValid());

    QVERIFY(flow.setProperty(property.constData(), value));
    QCOMPARE(flow.property(property.constData()), value);
    QCOMPARE(changed.count(), 1);

    QVERIFY(flow.setProperty(property.constData(), value));
    QCOMPARE(flow.property(property.constData()), value);
    QCOMPARE(changed.count(), repeatAnnounced ? 2 : 1);

    const int before = changed.count();
    QVERIFY(flow.setProperty(property.constData(), other));
    QCOMPARE(flow.property(property.constData()), other);
    QCOMPARE(changed.count(), before + 1);
}

QTEST_GUILESS_MAIN(tst_KorvoSaasFlow)
#include "tst_KorvoSaasFlow.moc"
