// The expiry announcer: logged whether or not anyone listens, delivered on
// the receiver's own thread.

#include "messaging/KorvoDispatch.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using KorvoCore::KorvoDispatch;

class ExpiryReceiver : public QObject
{
    Q_OBJECT

public:
    std::atomic<QThread *> ranOn{nullptr};
    QString got;

public slots:
    void onExpired(const QString &msgid)
    {
        got = msgid;
        ranOn = QThread::currentThread();
    }
};

class tst_KorvoDispatch : public QObject
{
    Q_OBJECT

private slots:
    void loggedWithoutListeners();
    void reachesListenersOnTheirThreads();
    void registeredForQueuedUse();
};

void tst_KorvoDispatch::loggedWithoutListeners()
{
    LogCapture log;
    QVERIFY(KorvoDispatch::instance() != nullptr);
    QCOMPARE(KorvoDispatch::instance(), KorvoDispatch::instance());
    KorvoDispatch::dispatchMessageExpired(QStringLiteral("msg-17"));
    QVERIFY(log.lines(QtDebugMsg).contains(QStringLiteral("Expiring msg-17")));
}

void tst_KorvoDispatch::reachesListenersOnTheirThreads()
{
    QSignalSpy here(KorvoDispatch::instance(), &KorvoDispatch::signalMessageExpired);
    QThread worker;
    ExpiryReceiver receiver;
    receiver.moveToThread(&worker);
    connect(KorvoDispatch::instance(), &KorvoDispatch::signalMessageExpired, &receiver,
            &ExpiryReceiver::onExpired);
    worker.start();

    // Expiry processing runs on a thread of its own too.
    std::thread expiry([] { KorvoDispatch::dispatchMessageExpired(QStringLiteral("msg-42")); });
    expiry.join();

    QTRY_VERIFY(receiver.ranOn.load() != nullptr);
    QCOMPARE(receiver.ranOn.load(), &worker);
    QCOMPARE(receiver.got, QStringLiteral("msg-42"));
    QCOMPARE(here.size(), 1);
    QCOMPARE(here.front().front().toString(), QStringLiteral("msg-42"));
    worker.quit();
    worker.wait();
    disconnect(KorvoDispatch::instance(), nullptr, &receiver, nullptr);
}

void tst_KorvoDispatch::registeredForQueuedUse()
{
    QVERIFY(QMetaType::fromName("KorvoCore::KorvoDispatch*").isValid());
}

QTEST_GUILESS_MAIN(tst_KorvoDispatch)
#include "tst_KorvoDispatch.moc"
