#include "keystorage/KeyStorageSecretNames.h"
#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "keystorage/KorvoQtKeychainKeyStorage.h"
#include "support/LogCapture.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

enum class Fault { None, DeniedOnce, SlowOnce, Degraded };

// The real keychain store with one kind of trouble: the first call refused
// as by a user's "deny", the first call taking the manager's whole time-out
// (on the manager's clock), or every call failing.
class TroubledKeychain : public KorvoKeyStorage
{
public:
    TroubledKeychain(const QString &service, Fault fault, qint64 *clockMs)
        : m_real(service), m_fault(fault), m_clock(clockMs)
    {
    }

    bool writeSecret(const QString &key, const QByteArray &data) override
    {
        if (trouble())
            return false;
        return m_real.writeSecret(key, data);
    }
    QByteArray readSecret(const QString &key, Error *error = nullptr) override
    {
        if (trouble()) {
            if (error)
                *error = m_fault == Fault::Degraded ? NoBackendAvailable : AccessDeniedByUser;
            return QByteArray();
        }
        return m_real.readSecret(key, error);
    }
    bool deleteSecret(const QString &key) override { return !trouble() && m_real.deleteSecret(key); }
    bool hasSecret(const QString &key) override { return m_real.hasSecret(key); }
    bool isAvailable() override { return m_real.isAvailable(); }

private:
    // True when this call fails; a slow call succeeds, late.
    bool trouble()
    {
        const bool first = !m_called;
        m_called = true;
        switch (m_fault) {
        case Fault::None: return false;
        case Fault::Degraded: return true;
        case Fault::DeniedOnce: return first;
        case Fault::SlowOnce:
            if (first)
                *m_clock += KorvoKeyStorageManager::KeychainThresholdMs;
            return false;
        }
        return false;
    }

    KorvoQtKeychainKeyStorage m_real;
    Fault m_fault;
    qint64 *m_clock;
    bool m_called = false;
};

} // namespace

// The key storage over a real Secret Service (run through
// with_secret_service.sh) when the keychain refuses once, hangs once or is
// unusable, during the run that writes the secrets or the one that reads
// them. No value is lost while it exists somewhere, and after a healthy run
// no cipher-key half is left in the data folder.
class tst_KeyStorageSecretServiceTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void table_data();
    void table();

private:
    struct Run
    {
        Run(const QString &service, const QString &folder, Fault fault)
        {
            auto *keychain = new TroubledKeychain(service, fault, &clockMs);
            manager = std::make_unique<KorvoKeyStorageManager>(keychain, new KorvoLegacyKeyStorage(folder));
            manager->setMonotonicClock([this] { return clockMs; });
        }
        qint64 clockMs = 0;
        std::unique_ptr<KorvoKeyStorageManager> manager;
    };

    static QHash<QString, QByteArray> secrets();
    static QStringList filesHolding(const QString &folder, const QByteArray &bytes);

    int m_row = 0;
};

void tst_KeyStorageSecretServiceTable::initTestCase()
{
    if (qEnvironmentVariable("KORVO_SECRET_SERVICE") != QLatin1String("1"))
        QSKIP("needs the private Secret Service of with_secret_service.sh");
}

QHash<QString, QByteArray> tst_KeyStorageSecretServiceTable::secrets()
{
    using N = KeyStorageSecretNames;
    return {
        {N::SessionCacheKey, QByteArray(1, '\x01') + QByteArray(32, '\xa7')},
        {N::SessionEncLocalData, QByteArray("wrapped session data")},
        {N::DatabaseRandomKey, QByteArray(1, '\x01') + QByteArray::fromHex(
                                   "5c1e9d0b7a4f23e8c6b1a0d9f8e7c6b5a4938271605f4e3d2c1b0a9988776655")},
        {N::DatabaseEncData, QByteArray("wrapped database key")},
        {N::RememberedPassword, QByteArray("correct horse battery staple")},
        {N::SettingsSecretsKey, QByteArray::fromHex(
                                    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")},
    };
}

QStringList tst_KeyStorageSecretServiceTable::filesHolding(const QString &folder, const QByteArray &bytes)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        if (content.contains(bytes) || content.contains(bytes.toHex())
            || content.contains(bytes.toBase64()) || content.contains(bytes.toBase64().chopped(2)))
            found << file.fileName();
    }
    return found;
}

void tst_KeyStorageSecretServiceTable::table_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("whileWriting"); // else while reading
    const QList<QPair<const char *, Fault>> faults{{"healthy", Fault::None},
                                                   {"denied once", Fault::DeniedOnce},
                                                   {"slow once", Fault::SlowOnce},
                                                   {"degraded", Fault::Degraded}};
    for (const auto &f : faults) {
        QTest::addRow("%s while writing", f.first) << int(f.second) << true;
        QTest::addRow("%s while reading", f.first) << int(f.second) << false;
    }
}

void tst_KeyStorageSecretServiceTable::table()
{
    QFETCH(int, fault);
    QFETCH(bool, whileWriting);
    LogCapture log;
    QTemporaryDir data;
    const QString service = QStringLiteral("KorvoTest.table%1").arg(++m_row);
    const QHash<QString, QByteArray> all = secrets();

    {   // write
        Run run(service, data.path(), whileWriting ? Fault(fault) : Fault::None);
        for (auto it = all.begin(); it != all.end(); ++it)
            QVERIFY2(run.manager->writeSecret(it.key(), it.value()), qPrintable(it.key()));
    }
    {   // restart, read (perhaps in trouble): nothing read is wrong
        Run run(service, data.path(), whileWriting ? Fault::None : Fault(fault));
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QByteArray read = run.manager->readSecret(it.key());
            QVERIFY2(read.isEmpty() || read == it.value(), qPrintable(it.key()));
            if (whileWriting || Fault(fault) == Fault::None)
                QCOMPARE(read, it.value());
        }
    }
    {   // restart, a healthy run: every value is there, no cipher-key half in a file
        Run run(service, data.path(), Fault::None);
        for (auto it = all.begin(); it != all.end(); ++it)
            QCOMPARE(run.manager->readSecret(it.key()), it.value());
        QVERIFY(!run.manager->isPrimaryDegraded());
    }
    for (const QString &name : {KeyStorageSecretNames::SessionCacheKey, KeyStorageSecretNames::DatabaseRandomKey}) {
        QCOMPARE(filesHolding(data.path(), all.value(name)), QStringList());
        QCOMPARE(filesHolding(data.path(), all.value(name).mid(1)), QStringList()); // the bare key bytes
    }
    // Clean the keychain for the next row.
    KorvoQtKeychainKeyStorage keychain(service);
    for (const QString &name : all.keys())
        keychain.deleteSecret(name);
}

QTEST_GUILESS_MAIN(tst_KeyStorageSecretServiceTable)
#include "tst_KeyStorageSecretServiceTable.moc"
