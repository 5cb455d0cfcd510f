// What conversations ask of the runtime: the policy's limits and MLS state
// from the environment manager, the hidden message types, the search
// lookups, and the answer installed at start-up and taken back at shut-down.
#include "environment/EnvironmentMgr.h"
#include "messaging/KorvoConvo.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoRuntimeConvoEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using KorvoCore::KorvoConvo;
using KorvoCore::KorvoRuntime;

class tst_KorvoRuntimeConvoWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void policyAnswers();
    void hiddenTypes();
    void searchLookupsAreFilled();
    void runtimeInstallsAndTakesBack();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntimeConvoWiring::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeConvoTest"));
}

void tst_KorvoRuntimeConvoWiring::policyAnswers()
{
    auto environment = std::make_shared<EnvironmentMgr>();
    environment->setMaxMessageTTL(7200);
    environment->setMaxMessageBOR(90);
    environment->setMemberStatusRefreshInterval(45);
    environment->setMlsServiceStatus(2);
    const KorvoRuntimeConvoEnvironment answers([environment] { return environment; });
    QCOMPARE(answers.maxMessageTTL(), 7200);
    QCOMPARE(answers.maxMessageBOR(), 90);
    QCOMPARE(answers.memberStatusRefreshInterval(), 45);
    QVERIFY(!answers.mlsServiceEnabled());
    environment->setMlsServiceStatus(0);
    QVERIFY(answers.mlsServiceEnabled());

    // Without a manager: the conversations' fallbacks.
    const KorvoRuntimeConvoEnvironment none([] { return std::shared_ptr<EnvironmentMgr>(); });
    QCOMPARE(none.maxMessageTTL(), 0);
    QVERIFY(none.mlsServiceEnabled());
    QCOMPARE(none.memberStatusRefreshInterval(), 0);
}

void tst_KorvoRuntimeConvoWiring::hiddenTypes()
{
    const QList<int> all = KorvoRuntimeConvoEnvironment::hiddenMessageTypes(false);
    QCOMPARE(all, (QList<int>{4015, 4016, 4006, 4007, 4013, 9200, 9000, 9100, 4005, 4011, 4012, 4014, 4017}));
    QCOMPARE(KorvoRuntimeConvoEnvironment::hiddenMessageTypes(true), all.mid(0, 6));
}

void tst_KorvoRuntimeConvoWiring::searchLookupsAreFilled()
{
    const KorvoDBSearch::Lookups lookups = KorvoRuntimeConvoEnvironment::searchLookups();
    QVERIFY(lookups.convoTitle);
    QVERIFY(lookups.userDisplayName);
    QString title = QStringLiteral("untouched");
    QVERIFY(!lookups.convoTitle(QStringLiteral("S-not-listed"), &title));
    QCOMPARE(title, QStringLiteral("untouched"));
}

void tst_KorvoRuntimeConvoWiring::runtimeInstallsAndTakesBack()
{
    KorvoRuntime::Setup setup;
    setup.clientType = 1;
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
    const std::shared_ptr<EnvironmentMgr> environment = KorvoRuntime::environmentMgr();
    QVERIFY(environment);
    environment->setMaxMessageTTL(4321);
    QCOMPARE(KorvoConvo::environment().maxMessageTTL(), 4321);
    QVERIFY(!KorvoConvo::environment().isProduction());
    QCOMPARE(KorvoConvo::hiddenMessageTypes(), KorvoRuntimeConvoEnvironment::hiddenMessageTypes(false));

    KorvoRuntime::shutdownInstance();
    QCOMPARE(KorvoConvo::environment().maxMessageTTL(), 0);
    QVERIFY(KorvoConvo::hiddenMessageTypes().isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeConvoWiring)
#include "tst_KorvoRuntimeConvoWiring.moc"
