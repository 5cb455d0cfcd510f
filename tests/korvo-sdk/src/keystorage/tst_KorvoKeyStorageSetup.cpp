#include "support/FakeKeyStorage.h"
#include "RecordingMetrics.h"
#include "support/QSettingsErrorCountStore.h"

#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeyStorageSetup.h"
#include "keystorage/KorvoKeychainErrorCounter.h"
#include "keystorage/KorvoLegacyKeyStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

int modeBits(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class tst_KorvoKeyStorageSetup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KorvoKeyStorage::setInstance(nullptr); }
    void disabledKeychainUsesOwnerOnlyFiles();
    void standardCompositionIsTheManager();
    void keepsAnInstalledStore();
};

void tst_KorvoKeyStorageSetup::disabledKeychainUsesOwnerOnlyFiles()
{
    QTemporaryDir dir;
    RecordingMetrics metrics;
    KorvoKeyStorageSetup::Options options;
    options.dataDirectory = dir.path() + QLatin1Char('/');
    options.disableKeychain = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("OS keychain disabled by --disablekeychain"));
    KorvoKeyStorage *store = KorvoKeyStorageSetup::installStandard(options);
    QVERIFY(qobject_cast<KorvoLegacyKeyStorage *>(store));
    QCOMPARE(KorvoKeyStorage::instance(), store);
    QVERIFY(!qobject_cast<KorvoKeyStorageManager *>(store));

    // Without a keychain the callers write a pair as two single writes, and
    // all four secrets, cipher keys included, land in owner-only files.
    const QList<QPair<QString, QString>> secrets = {
        {"session.cacheKey", "skc.kor"},
        {"session.encLocalData", "skd.kor"},
        {"dbkey.randomKey", "dkc.kor"},
        {"dbkey.encData", "dkd.kor"},
    };
    for (const auto &[key, file] : secrets) {
        QVERIFY(store->writeSecret(key, key.toUtf8() + "-value"));
        QCOMPARE(modeBits(dir.filePath(file)), 0600);
        QCOMPARE(store->readSecretSecondaryOnly(key), key.toUtf8() + "-value");
    }
    QCOMPARE(metrics.events.size(), 0); // no manager, so no reports
    QVERIFY(!KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(nullptr));
}

void tst_KorvoKeyStorageSetup::standardCompositionIsTheManager()
{
    QTemporaryDir dir;
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTestOrg"));
    QCoreApplication::setApplicationName(QStringLiteral("KorvoTestApp"));
    QCOMPARE(KorvoKeyStorageSetup::defaultServiceName(), QStringLiteral("KorvoTestOrg.KorvoTestApp"));

    QSettings settings(dir.filePath(QStringLiteral("main.ini")), QSettings::IniFormat);
    QSettingsErrorCountStore countStore(&settings);
    KorvoKeyStorageSetup::Options options;
    options.dataDirectory = dir.path() + QLatin1Char('/');
    options.errorCountStore = &countStore;
    QPointer<KorvoKeyStorage> store = KorvoKeyStorageSetup::installStandard(options);
    auto *manager = qobject_cast<KorvoKeyStorageManager *>(store.data());
    QVERIFY(manager);
    QVERIFY(manager->isAvailable());
    QVERIFY(!manager->isPrimaryDegraded());
    // The counter made over the handed-in store belongs to the manager.
    QPointer<KorvoKeychainErrorCounter> counter = manager->errorCounter();
    QVERIFY(counter);
    QCOMPARE(counter->parent(), manager);
    QVERIFY(!settings.value(QStringLiteral("keychainErrorCounter/firstObservedUtcDate")).toString().isEmpty());

    // Clearing the instance deletes the manager and stops its worker thread.
    KorvoKeyStorage::setInstance(nullptr);
    QVERIFY(store.isNull());
    QVERIFY(counter.isNull());
}

void tst_KorvoKeyStorageSetup::keepsAnInstalledStore()
{
    auto *installed = new FakeKeyStorage;
    KorvoKeyStorage::setInstance(installed);
    KorvoKeyStorageSetup::Options options;
    options.disableKeychain = true;
    QCOMPARE(KorvoKeyStorageSetup::installStandard(options), installed);
    QCOMPARE(KorvoKeyStorage::instance(), installed);
}

QTEST_GUILESS_MAIN(tst_KorvoKeyStorageSetup)
#include "tst_KorvoKeyStorageSetup.moc"
