// A message held for the validation of a sender not known before: once the
// validation has stored the sender's devices, the commit model finds the
// message's device among them, or the message is dropped.
#include "../messaging/ConvoTestSupport.h"

#include "messageservice/KorvoCommitModel.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoInbox.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoCommitModelSender : public QObject
{
    Q_OBJECT

private slots:
    void refreshSenderApp_data();
    void refreshSenderApp();
};

void tst_KorvoCommitModelSender::refreshSenderApp_data()
{
    QTest::addColumn<QString>("messageApp");
    QTest::addColumn<bool>("found");
    QTest::newRow("device stored by the validation") << QStringLiteral("bob-device-hash") << true;
    QTest::newRow("device the validation did not name") << QStringLiteral("other-device-hash") << false;
}

void tst_KorvoCommitModelSender::refreshSenderApp()
{
    QFETCH(QString, messageApp);
    QFETCH(bool, found);
    ConvoTestFixture fx;
    QVERIFY(fx.isReady());
    KorvoUser *bob = fx.user(QStringLiteral("bob@example.com"));
    QVERIFY(bob);
    // As the switchboard builds it: the sender known, its device not yet.
    KorvoInbox message(KorvoMessage::Downloaded, false, QStringLiteral("m1"), QStringLiteral("g"), 1000, 0, 1, 0,
                       messageApp, bob->userIDHash, 1, bob, nullptr);
    QCOMPARE(message.senderApp, nullptr);
    KorvoCommitModel model;
    QVERIFY(!model.refreshSenderApp(message));

    // The validation stores bob's device.
    KorvoApp::DeviceValues values;
    values.appId = QStringLiteral("bob-device");
    KorvoApp *app = KorvoApp::getKorvoApp(fx.session.get(), QStringLiteral("bob-device-hash"), values, bob, true);
    QVERIFY(app);
    bob->addApp(app, true);

    QCOMPARE(model.refreshSenderApp(message), found);
    QCOMPARE(message.senderApp.data(), found ? app : nullptr);
}

QTEST_MAIN(tst_KorvoCommitModelSender)
#include "tst_KorvoCommitModelSender.moc"
