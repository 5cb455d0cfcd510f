#include "support/FakeKeyStorage.h"
#include "RecordingMetrics.h"

#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeyStorageSetup.h"
#include "keystorage/KorvoKeychainErrorCounter.h"
#include "settings/KorvoSettings.h"
#include "settings/KorvoSettingsErrorCountStore.h"
#include "support/QSettingsErrorCountStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class tst_KorvoKeychainErrorCounter : public QObject
{
    Q_OBJECT

private:
    struct Rig
    {
        Rig() : settings(dir.filePath("main.ini"), QSettings::IniFormat) {}
        std::unique_ptr<KorvoKeychainErrorCounter> makeCounter()
        {
            return std::make_unique<KorvoKeychainErrorCounter>(&countStore, [this] { return today; });
        }
        QString day(int offset) const { return today.addDays(offset).toString(Qt::ISODate); }
        QJsonObject storedDays() const
        {
            return QJsonDocument::fromJson(settings.value("keychainErrorCounter/days").toString().toUtf8())
                .object();
        }

        QTemporaryDir dir;
        QSettings settings;
        QSettingsErrorCountStore countStore{&settings};
        QDate today{2026, 3, 14};
    };

private slots:
    void cleanup() { KorvoKeyStorage::setInstance(nullptr); }
    void countsOnlyTheLastFourteenDays();
    void dropsUnusableStoredCounts_data();
    void dropsUnusableStoredCounts();
    void malformedDaysStartAfresh();
    void daysTracked_data();
    void daysTracked();
    void buckets_data();
    void buckets();
    void withoutSettingsNothingIsKept();
    void keepsCountsInTheMainSettingsStore();
    void heartbeatOncePerUtcDay();
    void heartbeatRetriedWhenNotQueued();
};

void tst_KorvoKeychainErrorCounter::countsOnlyTheLastFourteenDays()
{
    Rig rig;
    QJsonObject stored;
    stored.insert(rig.day(-20), 5);
    stored.insert(rig.day(-5), 2);
    stored.insert(rig.day(5), 1);
    rig.settings.setValue("keychainErrorCounter/days",
                          QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    auto counter = rig.makeCounter();
    QCOMPARE(counter->errorCountInWindow(), 2);

    counter->recordError();
    counter->recordError();
    QCOMPARE(counter->errorCountInWindow(), 4);
    QJsonObject expected;
    expected.insert(rig.day(-5), 2);
    expected.insert(rig.day(0), 2);
    QCOMPARE(rig.storedDays(), expected); // the old and the future day were dropped
    QVERIFY(!rig.settings.value("keychainErrorCounter/days").toString().contains(' '));

    // The window is today and the 13 days before it.
    rig.today = rig.today.addDays(8);
    QCOMPARE(counter->errorCountInWindow(), 4);
    rig.today = rig.today.addDays(1);
    QCOMPARE(counter->errorCountInWindow(), 2);
    rig.today = rig.today.addDays(5);
    QCOMPARE(counter->errorCountInWindow(), 0);
}

void tst_KorvoKeychainErrorCounter::dropsUnusableStoredCounts_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("zero") << R"({"2026-03-14":0,"2026-03-13":3})" << 3;
    QTest::newRow("negative") << R"({"2026-03-14":-4,"2026-03-13":3})" << 3;
    QTest::newRow("text") << R"({"2026-03-14":"7","2026-03-13":3})" << 3;
    QTest::newRow("fraction") << R"({"2026-03-14":1.5,"2026-03-13":3})" << 3;
}

void tst_KorvoKeychainErrorCounter::dropsUnusableStoredCounts()
{
    QFETCH(QString, json);
    QFETCH(int, count);
    Rig rig;
    rig.settings.setValue("keychainErrorCounter/days", json);
    auto counter = rig.makeCounter();
    QCOMPARE(counter->errorCountInWindow(), count);
    counter->recordError();
    QCOMPARE(rig.storedDays().value(rig.day(0)).toInt(), 1);
}

void tst_KorvoKeychainErrorCounter::malformedDaysStartAfresh()
{
    Rig rig;
    rig.settings.setValue("keychainErrorCounter/days", "[1,2");
    auto counter = rig.makeCounter();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed.*resetting"));
    QCOMPARE(counter->errorCountInWindow(), 0);
    QCOMPARE(rig.settings.value("keychainErrorCounter/days").toString(), QStringLiteral("[1,2"));

    rig.settings.setValue("keychainErrorCounter/days", "[1,2]"); // valid JSON, not an object
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed"));
    counter->recordError();
    QCOMPARE(counter->errorCountInWindow(), 1);
}

void tst_KorvoKeychainErrorCounter::daysTracked_data()
{
    QTest::addColumn<QString>("firstObserved");
    QTest::addColumn<int>("offsetToday");
    QTest::addColumn<int>("days");
    QTest::newRow("first day") << QString() << 0 << 1;
    QTest::newRow("second day") << QString() << 1 << 2;
    QTest::newRow("fourteenth day") << QString() << 13 << 14;
    QTest::newRow("long after") << QString() << 400 << 14;
    QTest::newRow("first date in the future") << QString() << -3 << 1;
    QTest::newRow("first date not a date") << QStringLiteral("yesterday") << 5 << 1;
}

void tst_KorvoKeychainErrorCounter::daysTracked()
{
    QFETCH(QString, firstObserved);
    QFETCH(int, offsetToday);
    QFETCH(int, days);
    Rig rig;
    if (!firstObserved.isEmpty())
        rig.settings.setValue("keychainErrorCounter/firstObservedUtcDate", firstObserved);
    auto counter = rig.makeCounter();
    if (firstObserved.isEmpty())
        QCOMPARE(rig.settings.value("keychainErrorCounter/firstObservedUtcDate").toString(), rig.day(0));
    else
        QCOMPARE(rig.settings.value("keychainErrorCounter/firstObservedUtcDate").toString(), firstObserved);
    rig.today = rig.today.addDays(offsetToday);
    QCOMPARE(counter->daysTracked(), days);
}

void tst_KorvoKeychainErrorCounter::buckets_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bucket");
    QTest::newRow("-1") << -1 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("9") << 9 << 3;
    QTest::newRow("10") << 10 << 4;
    QTest::newRow("1000") << 1000 << 4;
}

void tst_KorvoKeychainErrorCounter::buckets()
{
    QFETCH(int, count);
    QFETCH(int, bucket);
    QCOMPARE(KorvoKeychainErrorCounter::errorCountBucket(count), bucket);
}

void tst_KorvoKeychainErrorCounter::withoutSettingsNothingIsKept()
{
    KorvoKeychainErrorCounter counter(nullptr);
    counter.recordError();
    QCOMPARE(counter.errorCountInWindow(), 0);
    QVERIFY(counter.isHeartbeatDue());
    counter.markHeartbeatEmitted();
    QVERIFY(counter.isHeartbeatDue());
    QCOMPARE(counter.daysTracked(), 1);
}

void tst_KorvoKeychainErrorCounter::keepsCountsInTheMainSettingsStore()
{
    // The main store lives in the per-user configuration; point that at a
    // temporary folder before anything opens it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("HOME", QFile::encodeName(config.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTestOrg"));
    QCoreApplication::setApplicationName(QStringLiteral("KorvoCounterTest"));

    KorvoSettingsErrorCountStore mainStore;
    KorvoKeychainErrorCounter counter(&mainStore); // before the store exists: nothing kept
    counter.recordError();
    QCOMPARE(counter.errorCountInWindow(), 0);
    QVERIFY(counter.isHeartbeatDue());

    KorvoSettings *store = createSettingsStore();
    QVERIFY(store);
    QVERIFY2(store->fileName().startsWith(config.path()), qPrintable(store->fileName()));
    counter.recordError();
    counter.markHeartbeatEmitted();
    QCOMPARE(counter.errorCountInWindow(), 1);
    QVERIFY(!counter.isHeartbeatDue());
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    QCOMPARE(store->value("keychainErrorCounter/days").toString(), QStringLiteral("{\"%1\":1}").arg(today));
    QCOMPARE(store->value("keychainErrorCounter/lastEmittedUtcDate").toString(), today);
    releaseSettingsStore();
    QCOMPARE(counter.errorCountInWindow(), 0);
}

void tst_KorvoKeychainErrorCounter::heartbeatOncePerUtcDay()
{
    Rig rig;
    RecordingMetrics metrics;
    auto counter = rig.makeCounter();
    metrics.record(counter.get());
    auto *primary = new FakeKeyStorage;
    primary->readError = KorvoKeyStorage::AccessDenied;
    auto *manager = new KorvoKeyStorageManager(primary, new FakeKeyStorage);
    manager->setErrorCounter(counter.get());
    KorvoKeyStorage::setInstance(manager);

    // Nothing without a counter, or when the installed store is not the manager.
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(nullptr));

    for (int i = 0; i < 3; ++i)
        manager->readSecret(QStringLiteral("dbkey.encData")); // the first degrades; one error
    rig.today = rig.today.addDays(2);
    QVERIFY(counter->isHeartbeatDue());
    QVERIFY(KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QCOMPARE(metrics.heartbeats, (QList<QList<int>>{{1, 2, 3, 1}}));
    QCOMPARE(rig.settings.value("keychainErrorCounter/lastEmittedUtcDate").toString(), rig.day(0));

    // Not again the same UTC day; again the next one.
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QCOMPARE(metrics.heartbeats.size(), 1);
    rig.today = rig.today.addDays(1);
    QVERIFY(KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QCOMPARE(metrics.heartbeats.size(), 2);

    KorvoKeyStorage::setInstance(new FakeKeyStorage);
    rig.today = rig.today.addDays(1);
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QCOMPARE(metrics.heartbeats.size(), 2);
}

void tst_KorvoKeychainErrorCounter::heartbeatRetriedWhenNotQueued()
{
    Rig rig;
    RecordingMetrics metrics;
    auto counter = rig.makeCounter();
    metrics.record(counter.get());
    KorvoKeyStorage::setInstance(new KorvoKeyStorageManager(new FakeKeyStorage, new FakeKeyStorage));
    metrics.heartbeatAnswer = 1; // metrics switched off
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    metrics.heartbeatAnswer = -1; // not queued
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QVERIFY(counter->isHeartbeatDue());
    metrics.heartbeatAnswer = 0;
    QVERIFY(KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(counter.get()));
    QCOMPARE(metrics.heartbeats, (QList<QList<int>>{{0, 1, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}}));
    QVERIFY(!counter->isHeartbeatDue());
}

QTEST_GUILESS_MAIN(tst_KorvoKeychainErrorCounter)
#include "tst_KorvoKeychainErrorCounter.moc"
