// The start of the log-on download holds the task thread's conversation and
// contact backups; the commit worker lifts both once the backlog is in.
// Without the switchboard's start reaching the task thread, a backup could
// go out half way through the download.
#include "process/KorvoStartValues.h"
#include "runtime/KorvoRuntime.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "transport/KorvoTaskService.h"
#include "transport/KorvoTaskThread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeDownloadHolds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadStartHoldsBothBackups();
    void cleanupTestCase();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntimeDownloadHolds::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("DownloadHoldsTest"));
    KorvoStartValues::setEnvironment(0);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
}

void tst_KorvoRuntimeDownloadHolds::downloadStartHoldsBothBackups()
{
    KorvoTaskService *tasks = KorvoRuntime::taskService();
    KorvoSwitchboardService *switchboard = KorvoRuntime::switchboardService();
    QVERIFY(tasks && tasks->taskThread());
    QVERIFY(switchboard);
    KorvoTaskThread *thread = tasks->taskThread();
    tasks->setConvoBackupHeld(false);
    tasks->setContactBackupHeld(false);

    emit switchboard->signalDownloadSyncStarted();
    QTRY_VERIFY(thread->convoBackupHeld());
    QTRY_VERIFY(thread->contactBackupHeld());

    // What the commit worker does at the end of the backlog lifts both.
    KorvoRuntime::setTaskHoldConvoBackup(false);
    KorvoRuntime::setTaskHoldContactBackup(false);
    QVERIFY(!thread->convoBackupHeld());
    QVERIFY(!thread->contactBackupHeld());
}

void tst_KorvoRuntimeDownloadHolds::cleanupTestCase()
{
    KorvoRuntime::shutdownInstance();
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeDownloadHolds)
#include "tst_KorvoRuntimeDownloadHolds.moc"
