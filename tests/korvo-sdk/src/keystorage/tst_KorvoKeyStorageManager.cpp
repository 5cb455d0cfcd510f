#include "support/FakeKeyStorage.h"
#include "RecordingMetrics.h"
#include "support/QSettingsErrorCountStore.h"

#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeychainErrorCounter.h"
#include "keystorage/KorvoLegacyKeyStorage.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The permission bits of a file, as the system keeps them.
int modeBits(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

#include <memory>

namespace {

const QString key = QStringLiteral("session.encLocalData");

enum class Primary { Has, Missing, EmptyData, Denied, Slow, SlowMissing, Fails, MissingHealFails, Degraded };
enum class Secondary { Has, Missing, Broken };

} // namespace

Q_DECLARE_METATYPE(Primary)
Q_DECLARE_METATYPE(Secondary)

class tst_KorvoKeyStorageManager : public QObject
{
    Q_OBJECT

private:
    // One manager over two fakes sharing a fake clock, with an error counter
    // kept in a temporary settings file.
    struct Rig
    {
        Rig()
            : settings(dir.filePath("main.ini"), QSettings::IniFormat)
        {
            primary = new FakeKeyStorage(&clock);
            secondary = new FakeKeyStorage(&clock);
            manager = std::make_unique<KorvoKeyStorageManager>(primary, secondary);
            manager->setMonotonicClock([this] { return clock; });
            metrics.record(manager.get());
            counter = std::make_unique<KorvoKeychainErrorCounter>(&countStore);
            manager->setErrorCounter(counter.get());
        }

        void setUp(Primary p, Secondary s)
        {
            if (p == Primary::Degraded) {
                // A denied read of another secret degrades the keychain first.
                primary->readError = KorvoKeyStorage::AccessDenied;
                manager->readSecret(QStringLiteral("dbkey.encData"));
                primary->readError = KorvoKeyStorage::NoError;
                QVERIFY(manager->isPrimaryDegraded());
                metrics.events.clear();
                baseErrors = counter->errorCountInWindow();
            }
            switch (p) {
            case Primary::Has:
            case Primary::Degraded:
                primary->entries.insert(key, "P");
                break;
            case Primary::Missing:
                break;
            case Primary::EmptyData:
                primary->readEmpty = true;
                break;
            case Primary::Denied:
                primary->readError = KorvoKeyStorage::AccessDenied;
                break;
            case Primary::Slow:
                primary->entries.insert(key, "P");
                primary->callCostMs = KorvoKeyStorageManager::KeychainThresholdMs;
                break;
            case Primary::SlowMissing:
                primary->callCostMs = KorvoKeyStorageManager::KeychainThresholdMs;
                break;
            case Primary::Fails:
                primary->failWrites = primary->failDeletes = true;
                primary->entries.insert(key, "P");
                break;
            case Primary::MissingHealFails:
                primary->failWrites = true;
                break;
            }
            switch (s) {
            case Secondary::Has:
                secondary->entries.insert(key, "S");
                break;
            case Secondary::Missing:
                break;
            case Secondary::Broken:
                secondary->readError = KorvoKeyStorage::OtherError;
                secondary->failWrites = secondary->failDeletes = true;
                break;
            }
            primary->writes = secondary->writes = 0;
        }

        int newErrors() { return counter->errorCountInWindow() - baseErrors; }

        QTemporaryDir dir;
        QSettings settings;
        QSettingsErrorCountStore countStore{&settings};
        qint64 clock = 1000;
        RecordingMetrics metrics;
        FakeKeyStorage *primary;
        FakeKeyStorage *secondary;
        std::unique_ptr<KorvoKeyStorageManager> manager;
        std::unique_ptr<KorvoKeychainErrorCounter> counter;
        int baseErrors = 0;
    };

    static void addBackendColumns()
    {
        // keychain / legacy: attempted, succeeded, error code as "a,s,e"
        QTest::addColumn<QString>("keychain");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("degradedAfter");
        QTest::addColumn<bool>("wasDegradation");
        QTest::addColumn<bool>("longRunning");
        QTest::addColumn<int>("countedErrors");
    }

    static QString backend(const KeyStorageEventReport::Backend &b)
    {
        return QStringLiteral("%1,%2,%3").arg(int(b.attempted)).arg(int(b.succeeded)).arg(b.errorCode);
    }

    static void checkCommon(Rig &rig)
    {
        QFETCH(QString, keychain);
        QFETCH(QString, legacy);
        QFETCH(bool, degradedAfter);
        QFETCH(bool, wasDegradation);
        QFETCH(bool, longRunning);
        QFETCH(int, countedErrors);
        QCOMPARE(rig.metrics.events.size(), 1);
        const KeyStorageEventReport &ev = rig.metrics.events.first();
        QCOMPARE(ev.storageKey, key);
        QCOMPARE(backend(ev.keychain), keychain);
        QCOMPARE(backend(ev.legacy), legacy);
        QCOMPARE(rig.manager->isPrimaryDegraded(), degradedAfter);
        QCOMPARE(ev.isKeychainDegraded, degradedAfter);
        QCOMPARE(ev.wasDegradation, wasDegradation);
        QCOMPARE(ev.wasRecovery, false);
        QCOMPARE(ev.isLongRunning, longRunning);
        QCOMPARE(ev.keychainDurationMs >= 0, ev.keychain.attempted);
        QCOMPARE(rig.newErrors(), countedErrors);
    }

private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void remove_data();
    void remove();
    void pairWriteDegradesBetweenSecrets();
    void degradedPrimaryIsSkippedEverywhere();
    void signalsBracketOnlyTimedKeychainCalls();
    void secondaryOnlyReadTouchesNothingElse();
    void cipherKeysStayOutOfFilesWhileKeychainWorks();
    void cipherKeysLandInFilesWithoutKeychain();
    void slowReadCopyIsRemovedByTheNextHealthyRun();
    void settingsSecretsStayOutOfFilesWhileKeychainWorks();
    void selfHealRemovesFileCopyOfCipherKey();
    void instanceReplacesAndDeletes();
};

void tst_KorvoKeyStorageManager::read_data()
{
    QTest::addColumn<Primary>("primary");
    QTest::addColumn<Secondary>("secondary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("servedFrom");
    QTest::addColumn<QByteArray>("primaryAfter");
    QTest::addColumn<QByteArray>("secondaryAfter");
    QTest::addColumn<bool>("selfHeal");
    addBackendColumns();

    using E = KorvoKeyStorage;
    QTest::newRow("keychain has, file has other bytes: no mirror over them")
        << Primary::Has << Secondary::Has << QByteArray("P") << int(E::NoError) << 0
        << QByteArray("P") << QByteArray("S") << false << "1,1,0" << "0,0,0" << false << false << false << 0;
    QTest::newRow("keychain has, file lacks: mirrored")
        << Primary::Has << Secondary::Missing << QByteArray("P") << int(E::NoError) << 0
        << QByteArray("P") << QByteArray("P") << false << "1,1,0" << "0,0,0" << false << false << false << 0;
    QTest::newRow("keychain has, file broken: mirror failure changes nothing")
        << Primary::Has << Secondary::Broken << QByteArray("P") << int(E::NoError) << 0
        << QByteArray("P") << QByteArray() << false << "1,1,0" << "0,0,0" << false << false << false << 0;
    QTest::newRow("keychain lacks, file has: self-heal")
        << Primary::Missing << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray("S") << QByteArray("S") << true << "1,0,1" << "1,1,0" << false << false << false << 0;
    QTest::newRow("both lack")
        << Primary::Missing << Secondary::Missing << QByteArray() << int(E::EntryNotFound) << 2
        << QByteArray() << QByteArray() << false << "1,0,1" << "1,0,1" << false << false << false << 0;
    QTest::newRow("keychain answers no error without data: counted, healed")
        << Primary::EmptyData << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray("S") << QByteArray("S") << true << "1,0,0" << "1,1,0" << false << false << false << 1;
    QTest::newRow("keychain denied, file has: degrade, no self-heal")
        << Primary::Denied << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray() << QByteArray("S") << false << "1,0,3" << "1,1,0" << true << true << false << 1;
    QTest::newRow("keychain denied, file lacks")
        << Primary::Denied << Secondary::Missing << QByteArray() << int(E::EntryNotFound) << 2
        << QByteArray() << QByteArray() << false << "1,0,3" << "1,0,1" << true << true << false << 1;
    QTest::newRow("keychain denied, file broken: the file's error is returned")
        << Primary::Denied << Secondary::Broken << QByteArray() << int(E::OtherError) << 2
        << QByteArray() << QByteArray() << false << "1,0,3" << "1,0,5" << true << true << false << 1;
    QTest::newRow("keychain slow with data: served, then degraded")
        << Primary::Slow << Secondary::Missing << QByteArray("P") << int(E::NoError) << 0
        << QByteArray("P") << QByteArray("P") << false << "1,1,0" << "0,0,0" << true << true << true << 1;
    QTest::newRow("keychain slow without data: file serves, no self-heal")
        << Primary::SlowMissing << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray() << QByteArray("S") << false << "1,0,1" << "1,1,0" << true << true << true << 1;
    QTest::newRow("self-heal write fails: degrade")
        << Primary::MissingHealFails << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray() << QByteArray("S") << false << "1,0,1" << "1,1,0" << true << true << false << 0;
    QTest::newRow("keychain degraded earlier, file has: keychain untouched")
        << Primary::Degraded << Secondary::Has << QByteArray("S") << int(E::NoError) << 1
        << QByteArray("P") << QByteArray("S") << false << "0,0,0" << "1,1,0" << true << false << false << 0;
    QTest::newRow("keychain degraded earlier, file lacks")
        << Primary::Degraded << Secondary::Missing << QByteArray() << int(E::EntryNotFound) << 2
        << QByteArray("P") << QByteArray() << false << "0,0,0" << "1,0,1" << true << false << false << 0;
}

void tst_KorvoKeyStorageManager::read()
{
    QFETCH(Primary, primary);
    QFETCH(Secondary, secondary);
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    QFETCH(int, servedFrom);
    QFETCH(QByteArray, primaryAfter);
    QFETCH(QByteArray, secondaryAfter);
    QFETCH(bool, selfHeal);

    Rig rig;
    rig.setUp(primary, secondary);
    if (QTest::currentTestFailed())
        return;
    const int primaryReadsBefore = rig.primary->reads;
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(rig.manager->readSecret(key, &e), data);
    QCOMPARE(int(e), error);
    QCOMPARE(rig.primary->entries.value(key), primaryAfter);
    QCOMPARE(rig.secondary->entries.value(key), secondaryAfter);
    QCOMPARE(rig.primary->reads - primaryReadsBefore, primary == Primary::Degraded ? 0 : 1);
    checkCommon(rig);
    const KeyStorageEventReport &ev = rig.metrics.events.first();
    QCOMPARE(ev.operation, 2);
    QCOMPARE(ev.servedFrom, servedFrom);
    QCOMPARE(ev.overallSuccess, !data.isEmpty());
    QCOMPARE(ev.wasSelfHeal, selfHeal);

    // A null error pointer is accepted.
    rig.manager->readSecret(key, nullptr);
}

void tst_KorvoKeyStorageManager::write_data()
{
    QTest::addColumn<Primary>("primary");
    QTest::addColumn<Secondary>("secondary");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("primaryAfter");
    QTest::addColumn<QByteArray>("secondaryAfter");
    addBackendColumns();

    QTest::newRow("both work")
        << Primary::Missing << Secondary::Missing << true << QByteArray("new") << QByteArray("new")
        << "1,1,0" << "1,1,0" << false << false << false << 0;
    QTest::newRow("file fails, keychain holds it")
        << Primary::Missing << Secondary::Broken << true << QByteArray("new") << QByteArray()
        << "1,1,0" << "1,0,5" << false << false << false << 0;
    QTest::newRow("keychain fails: degrade, file holds it")
        << Primary::Fails << Secondary::Missing << true << QByteArray("P") << QByteArray("new")
        << "1,0,5" << "1,1,0" << true << true << false << 1;
    QTest::newRow("both fail")
        << Primary::Fails << Secondary::Broken << false << QByteArray("P") << QByteArray()
        << "1,0,5" << "1,0,5" << true << true << false << 1;
    QTest::newRow("keychain slow but succeeds: true, yet degraded")
        << Primary::Slow << Secondary::Missing << true << QByteArray("new") << QByteArray("new")
        << "1,1,0" << "1,1,0" << true << true << true << 1;
    QTest::newRow("keychain degraded earlier: file only")
        << Primary::Degraded << Secondary::Missing << true << QByteArray("P") << QByteArray("new")
        << "0,0,0" << "1,1,0" << true << false << false << 0;
    QTest::newRow("keychain degraded earlier, file fails")
        << Primary::Degraded << Secondary::Broken << false << QByteArray("P") << QByteArray()
        << "0,0,0" << "1,0,5" << true << false << false << 0;
}

void tst_KorvoKeyStorageManager::write()
{
    QFETCH(Primary, primary);
    QFETCH(Secondary, secondary);
    QFETCH(bool, result);
    QFETCH(QByteArray, primaryAfter);
    QFETCH(QByteArray, secondaryAfter);

    Rig rig;
    rig.setUp(primary, secondary);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rig.manager->writeSecret(key, "new"), result);
    QCOMPARE(rig.primary->entries.value(key), primaryAfter);
    QCOMPARE(rig.secondary->entries.value(key), secondaryAfter);
    checkCommon(rig);
    const KeyStorageEventReport &ev = rig.metrics.events.first();
    QCOMPARE(ev.operation, 1);
    QCOMPARE(ev.overallSuccess, result);
    QCOMPARE(ev.servedFrom, 2);
    if (secondary == Secondary::Broken)
        QCOMPARE(ev.legacy.errorString, QStringLiteral("fake write failure"));
}

void tst_KorvoKeyStorageManager::remove_data()
{
    QTest::addColumn<Primary>("primary");
    QTest::addColumn<Secondary>("secondary");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("primaryStillHas");
    addBackendColumns();

    QTest::newRow("both delete")
        << Primary::Has << Secondary::Has << true << false
        << "1,1,0" << "1,1,0" << false << false << false << 0;
    QTest::newRow("keychain delete fails fast: no degrade, counted")
        << Primary::Fails << Secondary::Has << true << true
        << "1,0,5" << "1,1,0" << false << false << false << 1;
    QTest::newRow("keychain delete slow but succeeds: degraded")
        << Primary::Slow << Secondary::Has << true << false
        << "1,1,0" << "1,1,0" << true << true << true << 1;
    QTest::newRow("file delete fails, keychain deletes")
        << Primary::Has << Secondary::Broken << true << false
        << "1,1,0" << "1,0,5" << false << false << false << 0;
    QTest::newRow("both fail")
        << Primary::Fails << Secondary::Broken << false << true
        << "1,0,5" << "1,0,5" << false << false << false << 1;
    QTest::newRow("keychain degraded earlier: file only")
        << Primary::Degraded << Secondary::Has << true << true
        << "0,0,0" << "1,1,0" << true << false << false << 0;
}

void tst_KorvoKeyStorageManager::remove()
{
    QFETCH(Primary, primary);
    QFETCH(Secondary, secondary);
    QFETCH(bool, result);
    QFETCH(bool, primaryStillHas);

    Rig rig;
    rig.setUp(primary, secondary);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rig.manager->deleteSecret(key), result);
    QCOMPARE(rig.primary->entries.contains(key), primaryStillHas);
    if (secondary != Secondary::Broken)
        QVERIFY(!rig.secondary->entries.contains(key));
    checkCommon(rig);
    const KeyStorageEventReport &ev = rig.metrics.events.first();
    QCOMPARE(ev.operation, 3);
    QCOMPARE(ev.overallSuccess, result);
}

void tst_KorvoKeyStorageManager::pairWriteDegradesBetweenSecrets()
{
    Rig rig;
    rig.primary->failWrites = true;
    const QString k1 = QStringLiteral("session.encLocalData");
    const QString k2 = QStringLiteral("dbkey.encData");
    QVERIFY(rig.manager->writeSecretPair(k1, "one", k2, "two"));
    QCOMPARE(int(rig.primary->writes), 1); // the second secret skipped the keychain
    QCOMPARE(rig.secondary->entries.value(k1), QByteArray("one"));
    QCOMPARE(rig.secondary->entries.value(k2), QByteArray("two"));
    QCOMPARE(rig.metrics.events.size(), 2);
    const auto &first = rig.metrics.events.at(0);
    const auto &second = rig.metrics.events.at(1);
    QCOMPARE(first.storageKey, k1);
    QCOMPARE(second.storageKey, k2);
    QVERIFY(first.wasDegradation);
    QVERIFY(!second.wasDegradation);
    QVERIFY(first.keychain.attempted);
    QVERIFY(!second.keychain.attempted);
    QVERIFY(second.isKeychainDegraded);
    QCOMPARE(rig.newErrors(), 1);

    // Both stores failing the second secret makes the pair fail.
    Rig broken;
    broken.secondary->failWrites = true;
    broken.primary->failWrites = true;
    QVERIFY(!broken.manager->writeSecretPair(k1, "one", k2, "two"));
}

void tst_KorvoKeyStorageManager::degradedPrimaryIsSkippedEverywhere()
{
    Rig rig;
    rig.setUp(Primary::Degraded, Secondary::Has);
    const int reads = rig.primary->reads, writes = rig.primary->writes, deletes = rig.primary->deletes,
              has = rig.primary->hasCalls;
    QCOMPARE(rig.manager->hasSecret(key), true); // answered by the file side
    rig.manager->writeSecret(key, "x");
    rig.manager->readSecret(key);
    rig.manager->deleteSecret(key);
    QVERIFY(!rig.manager->hasSecret(key));
    QCOMPARE(int(rig.primary->reads), reads);
    QCOMPARE(int(rig.primary->writes), writes);
    QCOMPARE(int(rig.primary->deletes), deletes);
    QCOMPARE(int(rig.primary->hasCalls), has);
    QVERIFY(rig.manager->isPrimaryDegraded());
}

void tst_KorvoKeyStorageManager::signalsBracketOnlyTimedKeychainCalls()
{
    Rig rig;
    rig.setUp(Primary::Missing, Secondary::Has);
    QSignalSpy started(rig.manager.get(), &KorvoKeyStorageManager::keychainOperationStarted);
    QSignalSpy finished(rig.manager.get(), &KorvoKeyStorageManager::keychainOperationFinished);
    rig.manager->readSecret(key); // one keychain read; the self-heal write is not bracketed
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(int(rig.primary->writes), 1);
    rig.manager->hasSecret(key);
    QCOMPARE(started.size(), 1);
    rig.manager->writeSecretPair(key, "a", QStringLiteral("dbkey.encData"), "b");
    QCOMPARE(started.size(), 3);
    QCOMPARE(finished.size(), 3);
}

void tst_KorvoKeyStorageManager::secondaryOnlyReadTouchesNothingElse()
{
    Rig rig;
    rig.setUp(Primary::Has, Secondary::Has);
    QSignalSpy started(rig.manager.get(), &KorvoKeyStorageManager::keychainOperationStarted);
    KorvoKeyStorage::Error e = KorvoKeyStorage::OtherError;
    QCOMPARE(rig.manager->readSecretSecondaryOnly(key, &e), QByteArray("S"));
    QCOMPARE(e, KorvoKeyStorage::NoError);
    QCOMPARE(rig.manager->readSecretSecondaryOnly(QStringLiteral("dbkey.encData"), &e), QByteArray());
    QCOMPARE(e, KorvoKeyStorage::EntryNotFound);
    QCOMPARE(rig.manager->readSecretSecondaryOnly(key, nullptr), QByteArray("S"));
    QCOMPARE(int(rig.primary->reads), 0);
    QCOMPARE(started.size(), 0);
    QCOMPARE(rig.metrics.events.size(), 0);
}

namespace {

// Every file below `dir` whose bytes contain `needle`.
QStringList filesContaining(const QString &dir, const QByteArray &needle)
{
    QStringList hits;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            hits << f.fileName();
    }
    return hits;
}

const QByteArray sessionCipherKey = QByteArray("SESSION-CIPHER-KEY-0123456789abcd");
const QByteArray dbCipherKey = QByteArray("DATABASE-CIPHER-KEY-0123456789abc");

struct FileRig
{
    FileRig()
    {
        primary = new FakeKeyStorage(&clock);
        files = new KorvoLegacyKeyStorage(dir.path() + QLatin1Char('/'));
        manager = std::make_unique<KorvoKeyStorageManager>(primary, files);
        metrics.record(manager.get());
        manager->setMonotonicClock([this] { return clock; });
    }

    void writeAll()
    {
        QVERIFY(manager->writeSecretPair(QStringLiteral("session.cacheKey"), sessionCipherKey,
                                         QStringLiteral("session.encLocalData"), "ENC-SESSION"));
        QVERIFY(manager->writeSecretPair(QStringLiteral("dbkey.randomKey"), dbCipherKey,
                                         QStringLiteral("dbkey.encData"), "ENC-DB"));
    }

    QTemporaryDir dir;
    qint64 clock = 0;
    RecordingMetrics metrics;
    FakeKeyStorage *primary;
    KorvoLegacyKeyStorage *files;
    std::unique_ptr<KorvoKeyStorageManager> manager;
};

} // namespace

void tst_KorvoKeyStorageManager::cipherKeysStayOutOfFilesWhileKeychainWorks()
{
    FileRig rig;
    rig.writeAll();
    QVERIFY(rig.manager->writeSecret(QStringLiteral("session.cacheKey"), sessionCipherKey));
    QCOMPARE(rig.manager->readSecret(QStringLiteral("dbkey.randomKey")), dbCipherKey); // no mirror
    QCOMPARE(filesContaining(rig.dir.path(), sessionCipherKey), QStringList());
    QCOMPARE(filesContaining(rig.dir.path(), dbCipherKey), QStringList());
    QCOMPARE(filesContaining(rig.dir.path(), "ENC-SESSION").size(), 1);
    QCOMPARE(filesContaining(rig.dir.path(), "ENC-DB").size(), 1);
    QCOMPARE(rig.primary->entries.value(QStringLiteral("session.cacheKey")), sessionCipherKey);

    // The key half's report says the file side was not used.
    const auto &first = rig.metrics.events.first();
    QCOMPARE(first.storageKey, QStringLiteral("session.cacheKey"));
    QVERIFY(first.overallSuccess);
    QVERIFY(!first.legacy.attempted);

    // A stale file copy from a run without keychain is removed by the next write.
    QVERIFY(rig.files->writeSecret(QStringLiteral("dbkey.randomKey"), "OLD-KEY"));
    QVERIFY(rig.manager->writeSecret(QStringLiteral("dbkey.randomKey"), dbCipherKey));
    QVERIFY(!rig.files->hasSecret(QStringLiteral("dbkey.randomKey")));
}

void tst_KorvoKeyStorageManager::settingsSecretsStayOutOfFilesWhileKeychainWorks()
{
    FileRig rig;
    const QByteArray password("remembered-PASSWORD-value");
    const QByteArray sealKey("settings-SEAL-key-value");
    QVERIFY(rig.manager->writeSecret(QStringLiteral("korvoRememberedPassword"), password));
    QVERIFY(rig.manager->writeSecret(QStringLiteral("korvoSettingsSecretsKey"), sealKey));
    QCOMPARE(filesContaining(rig.dir.path(), password), QStringList());
    QCOMPARE(filesContaining(rig.dir.path(), sealKey), QStringList());
    // The file store was not asked, so no failure is reported for it.
    QVERIFY(!rig.metrics.events.last().legacy.attempted);
    QVERIFY(rig.metrics.events.last().overallSuccess);
    QCOMPARE(rig.manager->readSecret(QStringLiteral("korvoRememberedPassword")), password);
    QCOMPARE(rig.manager->readSecret(QStringLiteral("korvoSettingsSecretsKey")), sealKey);

    // Once the keychain is unusable they go to owner-only files instead of
    // being lost, and are read back from them.
    FileRig broken;
    broken.primary->failWrites = true;
    QVERIFY(broken.manager->writeSecret(QStringLiteral("korvoRememberedPassword"), password));
    QVERIFY(broken.manager->writeSecret(QStringLiteral("korvoSettingsSecretsKey"), sealKey));
    QVERIFY(broken.manager->isPrimaryDegraded());
    QCOMPARE(modeBits(broken.dir.filePath(QStringLiteral("rmp.kor"))), 0600);
    QCOMPARE(modeBits(broken.dir.filePath(QStringLiteral("ssk.kor"))), 0600);
    QVERIFY(broken.metrics.events.last().legacy.succeeded);
    broken.primary->entries.clear();
    QCOMPARE(broken.manager->readSecret(QStringLiteral("korvoRememberedPassword")), password);
    QCOMPARE(broken.manager->readSecret(QStringLiteral("korvoSettingsSecretsKey")), sealKey);
}

// A slow read mirrors a cipher-key half into its file so the degraded run can
// still use it; the next run that reads it from a healthy keychain removes
// that copy, so the data folder never holds both halves of a key for long.
void tst_KorvoKeyStorageManager::slowReadCopyIsRemovedByTheNextHealthyRun()
{
    FileRig slowRun;
    slowRun.writeAll();
    slowRun.primary->callCostMs = KorvoKeyStorageManager::KeychainThresholdMs;
    QCOMPARE(slowRun.manager->readSecret(QStringLiteral("dbkey.randomKey")), dbCipherKey);
    QVERIFY(slowRun.manager->isPrimaryDegraded());
    QVERIFY(slowRun.files->hasSecret(QStringLiteral("dbkey.randomKey")));

    // The next start: the same keychain, healthy, over the same folder.
    auto *keychain = new FakeKeyStorage;
    keychain->entries = slowRun.primary->entries;
    KorvoKeyStorageManager healthy(keychain, new KorvoLegacyKeyStorage(slowRun.dir.path() + QLatin1Char('/')));
    QCOMPARE(healthy.readSecret(QStringLiteral("dbkey.randomKey")), dbCipherKey);
    QCOMPARE(healthy.readSecret(QStringLiteral("dbkey.encData")), QByteArray("ENC-DB"));
    QVERIFY(!healthy.isPrimaryDegraded());
    for (const QByteArray &form : {dbCipherKey, dbCipherKey.toHex(), dbCipherKey.toBase64()})
        QCOMPARE(filesContaining(slowRun.dir.path(), form), QStringList());
    // The other half stays where it belongs.
    QCOMPARE(filesContaining(slowRun.dir.path(), "ENC-DB").size(), 1);
}

void tst_KorvoKeyStorageManager::cipherKeysLandInFilesWithoutKeychain()
{
    // A failing keychain degrades at the first write; all four secrets then
    // live in owner-only files and are read back from them.
    FileRig rig;
    rig.primary->failWrites = true;
    rig.writeAll();
    QVERIFY(rig.manager->isPrimaryDegraded());
    for (const char *name : {"skc.kor", "skd.kor", "dkc.kor", "dkd.kor"}) {
        const QFileInfo info(rig.dir.filePath(QLatin1String(name)));
        QVERIFY2(info.exists(), name);
        QCOMPARE(modeBits(info.filePath()), 0600);
    }
    QCOMPARE(rig.manager->readSecret(QStringLiteral("session.cacheKey")), sessionCipherKey);
    QCOMPARE(rig.manager->readSecret(QStringLiteral("dbkey.randomKey")), dbCipherKey);

    // A keychain write that succeeds slowly still leaves a file copy, since the
    // keychain is skipped from then on.
    FileRig slow;
    slow.primary->callCostMs = KorvoKeyStorageManager::KeychainThresholdMs;
    QVERIFY(slow.manager->writeSecret(QStringLiteral("session.cacheKey"), sessionCipherKey));
    QVERIFY(slow.manager->isPrimaryDegraded());
    QCOMPARE(slow.manager->readSecret(QStringLiteral("session.cacheKey")), sessionCipherKey);

    // Likewise a slow keychain read of a cipher key copies it to its file,
    // which serves it for the rest of the run.
    FileRig slowRead;
    slowRead.primary->entries.insert(QStringLiteral("dbkey.randomKey"), dbCipherKey);
    slowRead.primary->callCostMs = KorvoKeyStorageManager::KeychainThresholdMs;
    QCOMPARE(slowRead.manager->readSecret(QStringLiteral("dbkey.randomKey")), dbCipherKey);
    QVERIFY(slowRead.manager->isPrimaryDegraded());
    QCOMPARE(slowRead.files->readSecret(QStringLiteral("dbkey.randomKey"), nullptr), dbCipherKey);
}

void tst_KorvoKeyStorageManager::selfHealRemovesFileCopyOfCipherKey()
{
    FileRig rig;
    QVERIFY(rig.files->writeSecret(QStringLiteral("session.cacheKey"), sessionCipherKey));
    QCOMPARE(rig.manager->readSecret(QStringLiteral("session.cacheKey")), sessionCipherKey);
    QVERIFY(rig.metrics.events.last().wasSelfHeal);
    QCOMPARE(rig.primary->entries.value(QStringLiteral("session.cacheKey")), sessionCipherKey);
    QCOMPARE(filesContaining(rig.dir.path(), sessionCipherKey), QStringList());
}

void tst_KorvoKeyStorageManager::instanceReplacesAndDeletes()
{
    QVERIFY(!KorvoKeyStorage::instance());
    QPointer<KorvoKeyStorage> first = new FakeKeyStorage;
    QPointer<KorvoKeyStorage> second = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(first);
    KorvoKeyStorage::setInstance(first); // same store: nothing happens
    QVERIFY(first);
    QTest::ignoreMessage(QtInfoMsg, "KorvoKeyStorage: Replacing existing instance");
    KorvoKeyStorage::setInstance(second);
    QVERIFY(!first);
    QCOMPARE(KorvoKeyStorage::instance(), second.data());
    KorvoKeyStorage::setInstance(nullptr);
    QVERIFY(!second);
    QVERIFY(!KorvoKeyStorage::instance());
}

QTEST_GUILESS_MAIN(tst_KorvoKeyStorageManager)
#include "tst_KorvoKeyStorageManager.moc"
