// The private part's password change up to the change request: what the user
// interface hears when the change cannot start, and that nothing of it reaches
// the files that open the data when the new keys cannot be written.
#include "support/LogCapture.h"
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"

#include "database/KorvoDBAdapter.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "signin/KorvoDeviceSaltStage.h"
#include "signin/KorvoRegisterUserContext.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoPrivatePasswordChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void samePasswordSendsNothing();
    void registrationOutcomes_data();
    void registrationOutcomes();

private:
    SettingsTestEnv m_env;
    QuietUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
};

void tst_KorvoPrivatePasswordChange::initTestCase()
{
    KorvoDBAdapter::setDataDirectory(KorvoAppContext::dataDirectory());
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
}

void tst_KorvoPrivatePasswordChange::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_KorvoPrivatePasswordChange::samePasswordSendsNothing()
{
    QSignalSpy done(m_private, &KorvoClientSdkPrivate::signalChangePasswordCompleted);
    m_private->appChangePasswordStart(QStringLiteral("same secret"), QStringLiteral("same secret"));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(done.first().at(1).toString(),
             QStringLiteral("The new password must be different from the old password"));
    QCOMPARE(done.first().at(2).toBool(), false);
}

void tst_KorvoPrivatePasswordChange::registrationOutcomes_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("registration refused") << 13 << -1 << "Internal Failure";
    QTest::newRow("registration failed locally") << 0 << -1 << "Internal Failure";
    // Accepted, but without keys to seal under the new password.
    QTest::newRow("new keys cannot be written") << 0 << 1 << "There was a problem writing device encryption information";
}

void tst_KorvoPrivatePasswordChange::registrationOutcomes()
{
    QFETCH(int, apiStatus);
    QFETCH(int, result);
    QFETCH(QString, message);

    QFile keyFile(KorvoDBAdapter::dbKeyFilePath());
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("the key file that opens the data today");
    keyFile.close();

    KorvoRegisterUserContext::Options options;
    options.passwordChange = true;
    auto *registration = new KorvoRegisterUserContext(QStringLiteral("pwuser"), QStringLiteral("old secret"),
                                                      QStringLiteral("new secret"), QStringLiteral("device-1"),
                                                      QStringLiteral("Desktop"), options);
    registration->setValue(3, QStringLiteral("old secret"));
    registration->setValue(17, QStringLiteral("new secret"));
    registration->apiStatus = apiStatus;
    registration->result = result;
    QPointer<KorvoRegisterUserContext> watch(registration);

    LogCapture log;
    QSignalSpy done(m_private, &KorvoClientSdkPrivate::signalChangePasswordCompleted);
    m_private->slotChangePWRegCheckDone(registration);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(done.first().at(1).toString(), message);
    QCOMPARE(done.first().at(2).toBool(), false);
    // The registration is released on every path, and nothing was staged.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
    QVERIFY(!QFile::exists(KorvoDBAdapter::stagedDBKeyFilePath()));
    QVERIFY(!KorvoDeviceSaltStage::isStaged());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QCOMPARE(keyFile.readAll(), QByteArray("the key file that opens the data today"));
    keyFile.close();
    QVERIFY(!log.contains(QStringLiteral("new secret")));
}

QTEST_MAIN(tst_KorvoPrivatePasswordChange)
#include "tst_KorvoPrivatePasswordChange.moc"
