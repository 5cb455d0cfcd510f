#include "support/FakeKeyStorage.h"

#include "keystorage/KeychainWarningController.h"
#include "keystorage/KorvoKeyStorageManager.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class tst_KeychainWarningController : public QObject
{
    Q_OBJECT

private slots:
    void warnsOncePerLogin();
    void slowCallOutsideLoginShowsNothing();
    void dismissOnlyAfterAShownWarning();
    void finishedCallStopsTheWatchdog();
    void nullCallbackIsLogged();
    void followsManagerCallsFromAnotherThread();
};

void tst_KeychainWarningController::warnsOncePerLogin()
{
    int shown = 0;
    KeychainWarningController controller([&shown] { ++shown; });
    controller.setActive(true);
    // Two slow calls: the first arms the watchdog and its firing warns; the
    // second neither re-arms it nor warns again.
    controller.onKeychainOperationStarted();
    QVERIFY(controller.isWatchdogRunning());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Watchdog fired"));
    controller.onWatchdogTimeout();
    controller.onKeychainOperationFinished();
    controller.onKeychainOperationStarted();
    QVERIFY(!controller.isWatchdogRunning());
    controller.onWatchdogTimeout();
    QCOMPARE(shown, 1);

    // A new login may warn again.
    controller.setActive(false);
    controller.setActive(true);
    controller.onKeychainOperationStarted();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Watchdog fired"));
    controller.onWatchdogTimeout();
    QCOMPARE(shown, 2);
}

void tst_KeychainWarningController::slowCallOutsideLoginShowsNothing()
{
    int shown = 0;
    KeychainWarningController controller([&shown] { ++shown; });
    controller.onKeychainOperationStarted();
    QVERIFY(!controller.isWatchdogRunning());
    controller.onWatchdogTimeout();
    QCOMPARE(shown, 0);
}

void tst_KeychainWarningController::dismissOnlyAfterAShownWarning()
{
    KeychainWarningController controller([] {});
    QSignalSpy dismissed(&controller, &KeychainWarningController::dismissWarning);
    controller.setActive(true);
    controller.onKeychainOperationStarted();
    controller.setActive(false);
    QCOMPARE(dismissed.size(), 0);
    QVERIFY(!controller.isWatchdogRunning());

    controller.setActive(true);
    controller.onKeychainOperationStarted();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Watchdog fired"));
    controller.onWatchdogTimeout();
    controller.setActive(false);
    QCOMPARE(dismissed.size(), 1);
}

void tst_KeychainWarningController::finishedCallStopsTheWatchdog()
{
    KeychainWarningController controller([] {});
    controller.setActive(true);
    controller.onKeychainOperationStarted();
    QVERIFY(controller.isWatchdogRunning());
    controller.onKeychainOperationFinished();
    QVERIFY(!controller.isWatchdogRunning());
}

void tst_KeychainWarningController::nullCallbackIsLogged()
{
    KeychainWarningController controller(nullptr);
    controller.setActive(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Watchdog fired"));
    QTest::ignoreMessage(QtWarningMsg, "[KeychainWarning] Warning callback is null, cannot show warning");
    controller.onWatchdogTimeout();
    QVERIFY(controller.isWarningShown());
}

void tst_KeychainWarningController::followsManagerCallsFromAnotherThread()
{
    // A keychain read blocked on another thread arms the watchdog here, on
    // this thread; its end disarms it.
    QSemaphore gate;
    auto *primary = new FakeKeyStorage;
    primary->blockUntil = &gate;
    primary->entries.insert(QStringLiteral("dbkey.encData"), "x");
    KorvoKeyStorageManager manager(primary, new FakeKeyStorage);
    KeychainWarningController controller([] {});
    controller.watch(&manager);
    controller.watch(nullptr);
    controller.setActive(true);

    QThread *caller = QThread::create([&manager] { manager.readSecret(QStringLiteral("dbkey.encData")); });
    caller->start();
    QTRY_VERIFY(controller.isWatchdogRunning());
    gate.release();
    QVERIFY(caller->wait(5000));
    delete caller;
    QTRY_VERIFY(!controller.isWatchdogRunning());
}

QTEST_GUILESS_MAIN(tst_KeychainWarningController)
#include "tst_KeychainWarningController.moc"
