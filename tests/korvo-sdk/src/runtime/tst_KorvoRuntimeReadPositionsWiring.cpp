// The runtime hands its link the conversation list's read positions: a device
// sync report for a listed conversation is sent without the unknown
// conversation's warning, one for an unlisted id still carries it.
#include "messaging/KorvoConvo.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoRuntime.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/mock/KorvoMockService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace KorvoCore;

class tst_KorvoRuntimeReadPositionsWiring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reportFindsTheListedConversation();

private:
    QTemporaryDir m_home;
    QTemporaryDir m_data;
};

void tst_KorvoRuntimeReadPositionsWiring::initTestCase()
{
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("KorvoTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RuntimeReadPositionsTest"));
    KorvoStartValues::setEnvironment(0);
    KorvoStartValues::setClientType(2);
    KorvoRuntime::Setup setup;
    setup.clientType = 2;
    setup.editionName = QStringLiteral("KorvoEnterpriseAlpha");
    setup.environment = 0;
    setup.dataDirectory = m_data.path();
    setup.runtimeMode = 0;
    KorvoRuntime::initialize(setup);
    KorvoRuntime::start();
}

void tst_KorvoRuntimeReadPositionsWiring::cleanupTestCase()
{
    KorvoRuntime::shutdownInstance();
}

void tst_KorvoRuntimeReadPositionsWiring::reportFindsTheListedConversation()
{
    KorvoMockService *mock = KorvoRuntime::mockService();
    KorvoSwitchboardService *service = KorvoRuntime::switchboardService();
    QVERIFY(mock);
    QVERIFY(service);
    if (mock->listenPort() != KorvoMockService::defaultPort)
        QSKIP("another process holds the mock server's port");
    QVERIFY(KorvoRuntime::switchboardLogin(mock->session(), QStringLiteral("user-hash"), QStringLiteral("app-hash"),
                                           QStringLiteral("token"), QStringLiteral("network"), true));
    QTRY_VERIFY(KorvoRuntime::switchboardIsLoggedIn());

    const QString listed = QStringLiteral("Sroom-1");
    auto *convo = new KorvoConvo(nullptr, listed); // kept in memory only
    KorvoConvo::convoAdd(listed, convo, false);
    const QString missing = QStringLiteral("Missing / invalid vgroupID detected during User Device Sync");
    {
        LogCapture log;
        emit service->signalReportDeviceSync(mock->session(), listed, 10, 2000000, 0, QString(), -1,
                                             QStringLiteral("READ-SYNC UPDATE"));
        QTRY_VERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: User Device Sync sent, { room-1, 10, 2, 0 }")));
        QVERIFY(!log.contains(missing));
    }
    {
        LogCapture log;
        emit service->signalReportDeviceSync(mock->session(), QStringLiteral("Sother-1"), 10, 2000000, 0,
                                             QString(), -1, QStringLiteral("READ-SYNC UPDATE"));
        QTRY_VERIFY(log.contains(missing));
    }
    delete KorvoConvo::removeFromConvoList(listed);
    QVERIFY(KorvoRuntime::switchboardLogout(1));
    QTRY_VERIFY(!KorvoRuntime::switchboardIsLoggedIn());
}

QTEST_GUILESS_MAIN(tst_KorvoRuntimeReadPositionsWiring)
#include "tst_KorvoRuntimeReadPositionsWiring.moc"
