// The message service as a group of workers: its signal order, the threads,
// login and logout folding into one state, pending downloads and the MLS
// points of a client without an MLS handler.

#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageDownloadThread.h"
#include "messageservice/KorvoMessageSendThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include "messaging/KorvoInbox.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;
using namespace KorvoCore::KorvoMessageServiceTypes;

class tst_KorvoMessageService : public QObject
{
    Q_OBJECT

private slots:
    void signalsInIndexOrder();
    void workersRunOnNamedThreads();
    void logoutReasons_data();
    void logoutReasons();
    void pendingDownloadsNumberJobsFromZero();
    void mlsPointsAnswerFalseWithoutHandler();
};

void tst_KorvoMessageService::signalsInIndexOrder()
{
    const QStringList expected = {
            "signalLogin", "signalLogout", "signalCommitDeviceSync", "signalClearDeviceSync", "signalState",
            "signalNetworkStatus", "signalSuspendedAccount", "signalDownloadAtLoginUpdate",
            "signalDownloadAtLoginStart", "signalDownloadAtLoginEnd", "signalDownloadFlushComplete",
            "signalComplianceFailure", "signalActivateResendWatchdog", "signalAppStateChange", "signalClientSynced",
            "signalResetNetwork", "signalMessageDownload", "signalCommitMessage", "signalMessageSend",
            "signalMessageSendSwitchboard", "signalCacheMessages", "signalMakeRequestLegacy",
            "signalCommitSendConfirm", "signalStartWorker", "signalStartWorker", "signalStopWorker",
            "signalMakeRequestMls", "signalCommitMessageMls", "signalUpdateChatNotifications", "signalChatCreateDm",
            "signalDataRetentionUpdate", "signalChatResync", "signalChatCleanup", "signalPrivateChatRecreate",
            "signalChatResyncResult", "signalChatCleanupResult", "signalPrivateChatRecreateResult",
            "signalChatUpgrade", "signalChatDowngrade", "signalChatDowngrade", "signalChatDowngradeSync",
            "signalMlsChatSync"};
    const QMetaObject &meta = KorvoMessageService::staticMetaObject;
    QStringList names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            names << QString::fromLatin1(method.name());
    }
    QCOMPARE(names, expected);
    QCOMPARE(meta.method(meta.methodOffset() + 24).parameterCount(), 0);
    QCOMPARE(meta.method(meta.methodOffset() + 39).parameterCount(), 1);
}

void tst_KorvoMessageService::workersRunOnNamedThreads()
{
    KorvoMessageService service;
    QCOMPARE(service.objectName(), QStringLiteral("KorvoMessageService"));
    QCOMPARE(service.serviceState(), int(StateStarted));
    QCOMPARE(service.commitWorker()->thread()->objectName(), QStringLiteral("KorvoMessageSvcThread"));
    QCOMPARE(service.downloadWorker()->thread()->objectName(), QStringLiteral("KorvoMessageDownloadThread"));
    QVERIFY(service.commitWorker()->thread()->isRunning());
    QCOMPARE(service.commitSyncState(), 0);
}

void tst_KorvoMessageService::logoutReasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("workerState");
    QTest::addColumn<int>("serviceState");
    QTest::newRow("ordinary logout") << 1 << int(ThreadLoggedOut) << int(StateLoggedOut);
    QTest::newRow("shut-down logout ends logged out") << 2 << int(ThreadLoggedOut) << int(StateLoggedOut);
    QTest::newRow("MLS soft reset leaves the workers") << 4 << int(ThreadLoggedIn) << int(StateLoggedIn);
    QTest::newRow("MLS suspend leaves the workers") << 5 << int(ThreadLoggedIn) << int(StateLoggedIn);
}

void tst_KorvoMessageService::logoutReasons()
{
    QFETCH(int, reason);
    QFETCH(int, workerState);
    QFETCH(int, serviceState);

    KorvoMessageService service;
    QVERIFY(service.login(nullptr, false));
    QTRY_COMPARE(service.serviceState(), int(StateLoggedIn));
    QVERIFY(service.isReady());
    QVERIFY(service.isClientOnline());

    QVERIFY(service.logout(nullptr, static_cast<KorvoStatusReason>(reason), false));
    if (reason == 2)
        QCOMPARE(service.serviceState(), int(StateShutDown));
    QMetaObject::invokeMethod(service.commitWorker(), [] {}, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(service.downloadWorker(), [] {}, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(service.sendWorker(), [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(service.commitWorker()->state(), workerState);
    QCOMPARE(service.downloadWorker()->state(), workerState);
    QCOMPARE(service.serviceState(), serviceState);
}

void tst_KorvoMessageService::pendingDownloadsNumberJobsFromZero()
{
    KorvoMessageService service;
    QSignalSpy requests(&service, &KorvoMessageService::signalMessageDownload);
    QObject holder;
    auto *first = new KorvoInbox(1, false, "m1", "g", 1000, 0, 1, 0, "a", "u", 7, nullptr, nullptr);
    first->setParent(&holder);
    QCOMPARE(service.messageDownload(nullptr, {first}, 2), 1);
    QVERIFY(!first->persist);
    QCOMPARE(requests.count(), 1);
    // An empty call asks again only while earlier messages still wait.
    QCOMPARE(service.messageDownload(nullptr, {}, 2), 0);
    QCOMPARE(requests.count(), 2);
    QCOMPARE(service.lowestPendingDownloadMsn(), qint64(7));

    int job = -1;
    QCOMPARE(service.takePendingDownloads(job).size(), 1);
    QCOMPARE(job, 0);
    QCOMPARE(service.messageDownload(nullptr, {}, 2), 0);
    QCOMPARE(requests.count(), 2);
    service.takePendingDownloads(job);
    QCOMPARE(job, 1);
    // An aborted job's messages come back in front of newer ones.
    auto *second = new KorvoInbox(1, false, "m2", "g", 1000, 0, 1, 0, "a", "u", 8, nullptr, nullptr);
    second->setParent(&holder);
    service.messageDownload(nullptr, {second}, 2);
    service.returnPendingDownloads({first});
    QCOMPARE(service.takePendingDownloads(job), (QList<QPointer<KorvoInbox>>{first, second}));
    service.clearPendingDownloads();
    service.takePendingDownloads(job);
    QCOMPARE(job, 0);
}

void tst_KorvoMessageService::mlsPointsAnswerFalseWithoutHandler()
{
    KorvoMessageService service;
    QSignalSpy sync(&service, &KorvoMessageService::signalMlsChatSync);
    QSignalSpy logouts(&service, &KorvoMessageService::signalLogout);
    QVERIFY(!service.serviceReset(nullptr));
    QVERIFY(!service.serviceSuspend(nullptr));
    QVERIFY(!service.chatUpgrade(nullptr));
    QVERIFY(!service.enableMlsService(nullptr));
    QVERIFY(!service.disableMlsService(nullptr, 2));
    service.mlsChatSync(QStringLiteral("G123"));
    QCOMPARE(sync.count(), 0);
    QCOMPARE(logouts.count(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageService)
#include "tst_KorvoMessageService.moc"
