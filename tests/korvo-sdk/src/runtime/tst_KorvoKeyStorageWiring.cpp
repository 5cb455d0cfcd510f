#include "keystorage/KeyStorageDeviceHealthReport.h"
#include "keystorage/KeychainErrorCountStore.h"
#include "keystorage/KeychainWarningController.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "process/KorvoAppContext.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "runtime/KorvoKeyStorageWiring.h"
#include "settings/KorvoSettingsSecrets.h"
#include "support/FakeKeyStorage.h"
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "telemetry/KeyStorageMetrics.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

class MemoryCountStore : public KeychainErrorCountStore
{
public:
    QString text(const QString &key) const override { return values.value(key); }
    void setText(const QString &key, const QString &value) override { values.insert(key, value); }
    QHash<QString, QString> values;
};

class RecordingSink : public KeyStorageMetrics
{
public:
    int sendKeyStorageEvent(const KeyStorageEventReport &) override { return ++events, 0; }
    int sendKeyStorageDeviceHealthEvent(int, int, int, bool) override
    {
        ++heartbeats;
        return answer;
    }
    int events = 0;
    int heartbeats = 0;
    int answer = 0;
};

class RecordingUI : public QuietUI
{
public:
    void appUI_showMessageBox(const QString &, const QString &title, const QStringList &buttons,
                              ButtonCallback, bool, const QJsonObject &) override
    {
        boxes << title + QLatin1Char('|') + buttons.join(QLatin1Char(','));
    }
    void appUI_hideNewMessageBox() override { ++hidden; }
    QStringList boxes;
    int hidden = 0;
};

} // namespace

class tst_KorvoKeyStorageWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void disabledKeychainUsesOwnerOnlyFilesAndNoHeartbeat();
    void heartbeatOncePerUtcDayAndFailingSinkLeavesItDue();
    void slowKeychainDuringLoginWarnsAndLoginEndDismisses();
    void sessionEndForgetsTheSettingsKey();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoKeyStorageWiring::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    KorvoAppContext::initDataPaths(m_data.path());
}

void tst_KorvoKeyStorageWiring::cleanup()
{
    KorvoKeyStorage::setInstance(nullptr);
}

void tst_KorvoKeyStorageWiring::disabledKeychainUsesOwnerOnlyFilesAndNoHeartbeat()
{
    LogCapture log;
    MemoryCountStore store;
    RecordingSink sink;
    {
        KorvoKeyStorageWiring wiring(&sink, &store, [] { return QDate(2030, 1, 2); });
        wiring.install(KorvoAppContext::dataDirectory(), true);
        QVERIFY(qobject_cast<KorvoLegacyKeyStorage *>(KorvoKeyStorage::instance()));
        QVERIFY(log.contains(QStringLiteral(
            "[KeyStorage] WARNING: OS keychain disabled by --disablekeychain flag. Using legacy "
            "file-based storage only.")));
        QVERIFY(log.contains(QStringLiteral("KorvoClientSdkPrivate: Initialized KorvoLegacyKeyStorage")));
        QVERIFY(!wiring.warningController());
        QVERIFY(wiring.heartbeatTimer() && wiring.heartbeatTimer()->isActive());
        QCOMPARE(wiring.heartbeatTimer()->interval(), 3600000);
        QVERIFY(!wiring.emitHeartbeatIfDue());
        QCOMPARE(sink.heartbeats, 0);

        const QStringList keys = {QStringLiteral("session.cacheKey"), QStringLiteral("session.encLocalData"),
                                  QStringLiteral("dbkey.randomKey"), QStringLiteral("dbkey.encData")};
        for (const QString &key : keys)
            QVERIFY(KorvoKeyStorage::instance()->writeSecret(key, QByteArray(32, 'k')));
        const QFileInfoList files = QDir(m_data.path()).entryInfoList({QStringLiteral("*.kor")}, QDir::Files);
        QCOMPARE(files.size(), 4);
        for (const QFileInfo &file : files)
            QCOMPARE(file.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(sink.events, 0);
    }
}

void tst_KorvoKeyStorageWiring::heartbeatOncePerUtcDayAndFailingSinkLeavesItDue()
{
    MemoryCountStore store;
    RecordingSink sink;
    QDate today(2030, 3, 4);
    KorvoKeyStorageWiring wiring(&sink, &store, [&today] { return today; });
    wiring.install(KorvoAppContext::dataDirectory(), false);
    QVERIFY(qobject_cast<KorvoKeyStorageManager *>(KorvoKeyStorage::instance()));
    QVERIFY(wiring.warningController());

    sink.answer = -1; // the sink cannot queue it: still due
    QVERIFY(!wiring.emitHeartbeatIfDue());
    QVERIFY(!wiring.emitHeartbeatIfDue());
    QCOMPARE(sink.heartbeats, 2);

    sink.answer = 0;
    QVERIFY(wiring.emitHeartbeatIfDue());
    QVERIFY(!wiring.emitHeartbeatIfDue());
    QCOMPARE(sink.heartbeats, 3);

    today = today.addDays(1);
    QVERIFY(wiring.emitHeartbeatIfDue());
    QCOMPARE(sink.heartbeats, 4);
}

void tst_KorvoKeyStorageWiring::slowKeychainDuringLoginWarnsAndLoginEndDismisses()
{
    auto *manager = new KorvoKeyStorageManager(new FakeKeyStorage, new FakeKeyStorage);
    KorvoKeyStorage::setInstance(manager); // owned by the instance slot
    RecordingUI ui;
    KorvoClientSdkPrivate *p = KorvoClientSdkPrivate::instance(&ui);
    QVERIFY(p);
    KorvoKeyStorageWiring *wiring = p->keyStorageWiring();
    // An installed store is kept: no counter, no heartbeat timer.
    QCOMPARE(KorvoKeyStorage::instance(), manager);
    QVERIFY(!wiring->errorCounter());
    QVERIFY(!wiring->heartbeatTimer());
    KeychainWarningController *controller = wiring->warningController();
    QVERIFY(controller);

    // Outside a login a slow call shows nothing.
    emit manager->keychainOperationStarted();
    QVERIFY(!controller->isWatchdogRunning());
    emit manager->keychainOperationFinished();

    p->setLoginInProgress(true);
    emit manager->keychainOperationStarted();
    QVERIFY(controller->isWatchdogRunning());
    controller->onWatchdogTimeout(); // the 10 s watchdog, without the wait
    QCOMPARE(ui.boxes, (QStringList{QStringLiteral("System Security Delay|OK")}));
    p->setLoginInProgress(false);
    QCOMPARE(ui.hidden, 1);

    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!KorvoKeyStorage::instance());
}

// The settings key is held in memory while a session runs; logging out
// wipes it, so the next protected value reads it from the key storage again.
void tst_KorvoKeyStorageWiring::sessionEndForgetsTheSettingsKey()
{
    auto *storage = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(storage);
    RecordingUI ui;
    KorvoClientSdkPrivate *p = KorvoClientSdkPrivate::instance(&ui);
    QVERIFY(p);
    KorvoSettingsSecrets::forgetSettingsKey();

    const QString stored = KorvoSettingsSecrets::protect(QStringLiteral("proxy secret"));
    QVERIFY(KorvoSettingsSecrets::isProtected(stored));
    const int readsWithKey = storage->reads.load();
    QCOMPARE(KorvoSettingsSecrets::reveal(stored), QStringLiteral("proxy secret"));
    QCOMPARE(storage->reads.load(), readsWithKey); // held in memory

    p->appLogout(false, KorvoLoginMode::LOGIN_NATIVE, 0);
    QCOMPARE(KorvoSettingsSecrets::reveal(stored), QStringLiteral("proxy secret"));
    QVERIFY(storage->reads.load() > readsWithKey); // read again after the session ended

    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_GUILESS_MAIN(tst_KorvoKeyStorageWiring)
#include "tst_KorvoKeyStorageWiring.moc"
