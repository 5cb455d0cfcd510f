// The private part's side of the on-premises provisioning, without a
// server: the registration result reaches the provisioning status, and a
// user name the network refused is forgotten.
#include "support/QuietUI.h"
#include "support/SettingsTestEnv.h"

#include "database/KorvoDBAdapter.h"
#include "runtime/KorvoClientSDKAbstractUI.h"
#include "runtime/KorvoClientSdkPrivate.h"
#include "settings/KorvoSettings.h"
#include "signin/KorvoRegisterUserContext.h"
#include "signin/KorvoUserProvisioningMgr.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoPrivateOnPremRegistration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedRegistrationFailsTheProvisioning_data();
    void refusedRegistrationFailsTheProvisioning();
    void refusedUserNameIsForgotten();

private:
    SettingsTestEnv m_env;
    QuietUI m_ui;
    KorvoClientSdkPrivate *m_private = nullptr;
};

void tst_KorvoPrivateOnPremRegistration::initTestCase()
{
    KorvoDBAdapter::setDataDirectory(KorvoAppContext::dataDirectory());
    m_private = KorvoClientSdkPrivate::instance(&m_ui);
    QVERIFY(m_private);
    QVERIFY(m_private->userProvisioningMgr());
    QCOMPARE(m_private->userProvisioningMgr(), m_private->userProvisioningMgr());
}

void tst_KorvoPrivateOnPremRegistration::cleanupTestCase()
{
    KorvoClientSdkPrivate::destroyInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_KorvoPrivateOnPremRegistration::refusedRegistrationFailsTheProvisioning_data()
{
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("regStatus");

    QTest::newRow("validation error") << 9 << 2;
    // The network wants single sign-on: that screen follows, not a failure.
    QTest::newRow("single sign-on account") << 58 << 0;
}

void tst_KorvoPrivateOnPremRegistration::refusedRegistrationFailsTheProvisioning()
{
    QFETCH(int, apiStatus);
    QFETCH(int, regStatus);
    KorvoUserProvisioningMgr *provisioning = m_private->userProvisioningMgr();
    provisioning->setRegStatus(0);
    KorvoRegisterUserContext::Options options;
    options.newAccount = true;
    auto *registration = new KorvoRegisterUserContext(QStringLiteral("onpremuser"), QStringLiteral("secret"),
                                                      QStringLiteral("secret"), QStringLiteral("device-1"),
                                                      QStringLiteral("Desktop"), options);
    registration->setProperty("korvoNewUser", true);
    registration->apiStatus = apiStatus;
    registration->result = -1;
    registration->errorText = QStringLiteral("refused");
    QPointer<KorvoRegisterUserContext> watch(registration);
    m_private->slotRegistrationDone(registration);
    QCOMPARE(provisioning->regStatus(), regStatus);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
}

void tst_KorvoPrivateOnPremRegistration::refusedUserNameIsForgotten()
{
    QSettings *settings = createSettingsStore();
    QVERIFY(settings);
    KorvoSettings::setLastSuccessfulUser(settings, QStringLiteral("someone"));
    KorvoSettings::setUserVerificationFlow(settings, 1);
    emit m_private->userProvisioningMgr()->usernameInvalid(QJsonObject());
    QCOMPARE(KorvoSettings::lastSuccessfulUser(settings), QString());
    QCOMPARE(KorvoSettings::userVerificationFlow(settings), 0);
}

QTEST_MAIN(tst_KorvoPrivateOnPremRegistration)
#include "tst_KorvoPrivateOnPremRegistration.moc"
