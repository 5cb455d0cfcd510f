#include "korvo-sdk/src/database/DatabaseTestSupport.h"
#include "support/SettingsTestEnv.h"

#include "database/KorvoDBAdapter.h"
#include "messaging/KorvoAccount.h"
#include "messaging/KorvoPasswordRequest.h"
#include "settings/KorvoSettings.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoAccount;
using KorvoCore::KorvoPasswordRequest;

namespace {

// Hands out the requests a real request layer would send; the test fills in
// the server's answer and completes them.
class FakePasswordRequests : public KorvoCore::KorvoPasswordRequests
{
public:
    KorvoPasswordRequest *submitRegistration(const QString &, const QString &) override
    {
        registrations << new KorvoPasswordRequest;
        return registrations.last();
    }
    KorvoPasswordRequest *submitChange(const QString &, const QString &, const QByteArray &storageKey,
                                       const QByteArray &maskHash) override
    {
        changeArguments << storageKey + '|' + maskHash;
        changes << new KorvoPasswordRequest;
        return changes.last();
    }
    QList<QPointer<KorvoPasswordRequest>> registrations, changes;
    QList<QByteArray> changeArguments;
};

void complete(KorvoPasswordRequest *request, int apiStatus, int state, const QString &error = {})
{
    request->apiStatus = apiStatus;
    request->requestState = state;
    request->errorText = error;
    emit request->signalRequestCompleted();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_KorvoAccountPassword : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void samePasswordSendsNothing();
    void registrationFailures_data();
    void registrationFailures();
    void changeOutcomes_data();
    void changeOutcomes();
    void emptySaltKeepsTheSaltFile();

private:
    QString saltPath() const { return m_env->dataFile("ds.kor"); }

    std::unique_ptr<SettingsTestEnv> m_env;
    FakePasswordRequests m_requests;
    std::unique_ptr<KorvoAccount> m_account;
    const QByteArray m_oldSalt = "old-salt";
    const QByteArray m_oldKeyFile = "sealed:old:\x0a\x0b";
};

void tst_KorvoAccountPassword::init()
{
    m_env = std::make_unique<SettingsTestEnv>();
    QVERIFY(createSettingsStore());
    KorvoDBAdapter::setDataDirectory(m_env->data());
    QVERIFY(KorvoDBAdapter::setDBFileName(QStringLiteral("korvo_db.sqlite")));
    KorvoDBAdapter::setKeyCrypto(std::make_unique<FakeKeyCrypto>());
    QVERIFY(!KorvoDBAdapter::writeDBKeyFile(m_oldKeyFile, QStringLiteral("old")).isEmpty());
    QFile salt(saltPath());
    QVERIFY(salt.open(QIODevice::WriteOnly));
    salt.write(m_oldSalt);
    salt.close();
    m_requests = FakePasswordRequests();
    m_account = std::make_unique<KorvoAccount>();
    m_account->setPasswordRequests(&m_requests);
}

void tst_KorvoAccountPassword::cleanup()
{
    m_account.reset();
    releaseSettingsStore();
    KorvoDBAdapter::setKeyCrypto(nullptr);
    m_env.reset();
}

void tst_KorvoAccountPassword::samePasswordSendsNothing()
{
    QSignalSpy done(m_account.get(), &KorvoAccount::signalChangePasswordCompleted);
    m_account->changePassword("pw", "pw");
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first(), (QVariantList{false, false, QStringLiteral("newPasswordSameAsOld")}));
    QVERIFY(m_requests.registrations.isEmpty());
}

void tst_KorvoAccountPassword::registrationFailures_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("errorCode");
    QTest::newRow("key decryption") << 17 << 1 << "aesDecryptionError";
    QTest::newRow("other status") << 5 << 1 << "internalFailure";
    QTest::newRow("request not completed") << 0 << 0 << "internalFailure";
}

void tst_KorvoAccountPassword::registrationFailures()
{
    QFETCH(int, apiStatus);
    QFETCH(int, state);
    QFETCH(QString, errorCode);
    QSignalSpy done(m_account.get(), &KorvoAccount::signalChangePasswordCompleted);
    m_account->changePassword("old", "new");
    QCOMPARE(m_requests.registrations.size(), 1);
    complete(m_requests.registrations.first(), apiStatus, state);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first(), (QVariantList{false, false, errorCode}));
    QVERIFY(m_requests.changes.isEmpty());
    QCOMPARE(readAll(saltPath()), m_oldSalt);
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), m_oldKeyFile);
}

void tst_KorvoAccountPassword::changeOutcomes_data()
{
    QTest::addColumn<int>("priorFailures");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("forceLogout");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<int>("failuresAfter");
    QTest::newRow("accepted") << 2 << 0 << true << false << "" << 0;
    QTest::newRow("first refusal") << 0 << 13 << false << false << "server text" << 1;
    QTest::newRow("third refusal") << 2 << 13 << false << true << "passwordAttemptsReached" << 3;
    QTest::newRow("attempts exhausted") << 0 << 14 << false << true << "passwordAttemptsReached" << 1;
    QTest::newRow("other failure") << 1 << 99 << false << false << "server text" << 1;
}

void tst_KorvoAccountPassword::changeOutcomes()
{
    QFETCH(int, priorFailures);
    QFETCH(int, apiStatus);
    QFETCH(bool, status);
    QFETCH(bool, forceLogout);
    QFETCH(QString, errorCode);
    QFETCH(int, failuresAfter);
    for (int i = 0; i < priorFailures; ++i)
        KorvoSettings::incrementFailedLoginAttempts(KorvoSettings::instance());
    QFile::copy(saltPath(), m_env->dataFile("pcd.kor"));
    QFile::copy(saltPath(), m_env->dataFile("pcc.kor"));

    QSignalSpy done(m_account.get(), &KorvoAccount::signalChangePasswordCompleted);
    m_account->changePassword("old", "new");
    KorvoPasswordRequest *registration = m_requests.registrations.first();
    registration->deviceSalt = "new-salt";
    registration->storageKeyBlob = "storage";
    registration->maskHash = "mask";
    registration->databaseKeyBlob = "sealed:new:\x0c";
    complete(registration, 0, 1);
    QTRY_COMPARE(m_requests.changes.size(), 1);
    QCOMPARE(m_requests.changeArguments.first(), QByteArray("storage|mask"));
    // Nothing is in place before the server answered.
    QCOMPARE(readAll(saltPath()), m_oldSalt);
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), m_oldKeyFile);

    complete(m_requests.changes.first(), apiStatus, 1,
             apiStatus == 0 ? QString() : QStringLiteral("server text"));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first(), (QVariantList{status, forceLogout, errorCode}));
    QCOMPARE(KorvoSettings::failedLoginAttempts(KorvoSettings::instance()), failuresAfter);
    QVERIFY(!QFile::exists(m_env->dataFile("ds.kor.pending")));
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    if (status) {
        QCOMPARE(readAll(saltPath()), QByteArray("new-salt"));
        QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), QByteArray("sealed:new:\x0c"));
        QCOMPARE(QFile(saltPath()).permissions() & 0x0777, // owner only: mode 0600
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(QFile(KorvoDBAdapter::dbKeyFilePath()).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!QFile::exists(m_env->dataFile("pcd.kor")));
        QVERIFY(!QFile::exists(m_env->dataFile("pcc.kor")));
    } else {
        QCOMPARE(readAll(saltPath()), m_oldSalt);
        QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), m_oldKeyFile);
        QVERIFY(QFile::exists(m_env->dataFile("pcd.kor")));
    }
}

void tst_KorvoAccountPassword::emptySaltKeepsTheSaltFile()
{
    QSignalSpy done(m_account.get(), &KorvoAccount::signalChangePasswordCompleted);
    m_account->changePassword("old", "new");
    m_requests.registrations.first()->databaseKeyBlob = "sealed:new:\x0d";
    complete(m_requests.registrations.first(), 0, 1);
    QTRY_COMPARE(m_requests.changes.size(), 1);
    complete(m_requests.changes.first(), 0, 1);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.first().first().toBool(), true);
    QCOMPARE(readAll(saltPath()), m_oldSalt);
    QCOMPARE(KorvoDBAdapter::readDBKeyFileRaw(), QByteArray("sealed:new:\x0d"));
}

QTEST_MAIN(tst_KorvoAccountPassword)
#include "tst_KorvoAccountPassword.moc"
