// Opening a direct message by name against the local test network: a local
// user goes straight to the one-to-one manager; another name is first made a
// contact at the server; a name the server does not know ends in one failure
// and leaves no user behind.

#include "ConvoTestSupport.h"
#include "ValidationTestNet.h"

#include "crypto/CryptoHash.h"
#include "messageservice/KorvoOneToOneHost.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "runtime/KorvoDirectMessageOpener.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

class TaskServiceHost : public KorvoOneToOneHost
{
public:
    explicit TaskServiceHost(ValidationTestNet &net) : m_net(net) {}
    bool mlsServiceEnabled() const override { return false; }
    bool mlsProtocolEnabled() const override { return false; }
    bool submitRequest(KorvoRequestContext *context) override { return m_net.service->makeRequest(context, false, 0); }
    KorvoMessageResendMgr *resendManager() const override { return nullptr; }

private:
    ValidationTestNet &m_net;
};

} // namespace

class tst_KorvoDirectMessageOpener : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void opensByName_data();
    void opensByName();
    void nothingStartsWithoutSessionOrName();

private:
    int userInfoRequests();

    ValidationTestNet m_net;
    TestConvoEnvironment m_convoRules;
    std::unique_ptr<TaskServiceHost> m_host;
    std::unique_ptr<KorvoOneToOneMgr> m_mgr;
    int m_serial = 0;
};

void tst_KorvoDirectMessageOpener::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoDirectMessageOpener::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoDirectMessageOpener::init()
{
    QVERIFY(m_net.begin());
    KorvoUser::selfUser(m_net.users.get())->setNetworkId(QStringLiteral("testnet"), true);
    m_convoRules.mlsEnabled = false;
    KorvoConvo::setEnvironment(&m_convoRules);
    m_host = std::make_unique<TaskServiceHost>(m_net);
    m_mgr = std::make_unique<KorvoOneToOneMgr>(nullptr, nullptr, m_host.get());
}

void tst_KorvoDirectMessageOpener::cleanup()
{
    m_mgr.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_host.reset();
    ConvoTestFixture::clearConvos();
    KorvoConvo::setEnvironment(nullptr);
    m_net.end();
}

int tst_KorvoDirectMessageOpener::userInfoRequests()
{
    return m_net.control("counts").value("requests").toObject().value("/getUserInfo.php").toInt();
}

void tst_KorvoDirectMessageOpener::opensByName_data()
{
    QTest::addColumn<bool>("atServer");
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("lookUps"); // user-info requests until the outcome
    // Local: only the manager's check. Server only: the contact's key load,
    // then the manager's check.
    QTest::newRow("local user") << true << true << 1;
    QTest::newRow("known to the server only") << true << false << 2;
    QTest::newRow("unknown name") << false << false << 1;
}

void tst_KorvoDirectMessageOpener::opensByName()
{
    QFETCH(bool, atServer);
    QFETCH(bool, local);
    QFETCH(int, lookUps);
    const QString name = QStringLiteral("dora-%1@example.test").arg(++m_serial);
    if (atServer) {
        const QJsonObject dora = m_net.registerUser(name, 1);
        QVERIFY(!dora.isEmpty());
        if (local)
            QVERIFY(m_net.storedUser(dora.value("uname").toString(), name,
                                     QByteArray::fromBase64(dora.value("skey").toString().toLatin1())));
    }
    const int convos = KorvoConvo::convoList()->count();
    m_net.control("reset_counts");

    KorvoDirectMessageOpener opener;
    QSignalSpy created(m_mgr.get(), &KorvoOneToOneMgr::oneToOneCreated);
    QSignalSpy refused(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    QSignalSpy failed(&opener, &KorvoDirectMessageOpener::signalOpenFailed);
    QVERIFY(opener.open(m_mgr.get(), m_net.transport->session.get(), name, 600, 0));
    QVERIFY(QTest::qWaitFor([&] { return !created.isEmpty() || !refused.isEmpty() || !failed.isEmpty(); }, 20000));
    QTest::qWait(200); // a second outcome would show now
    QCOMPARE(created.size() + refused.size() + failed.size(), 1);
    QCOMPARE(userInfoRequests(), lookUps);

    if (atServer) {
        QCOMPARE(created.size(), 1);
        QVERIFY(KorvoConvo::convoForVGroupID(created.at(0).at(0).toString()));
        QCOMPARE(KorvoConvo::convoList()->count(), convos + 1);
        QVERIFY(KorvoUser::cachedUserForServerIdHash(computeIdHash(name)));
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), name);
        QCOMPARE(KorvoConvo::convoList()->count(), convos);
        // A mistyped name does not stay behind as a contact.
        QVERIFY(!KorvoUser::cachedUserForServerIdHash(computeIdHash(name)));
    }
}

void tst_KorvoDirectMessageOpener::nothingStartsWithoutSessionOrName()
{
    KorvoDirectMessageOpener opener;
    QSignalSpy failed(&opener, &KorvoDirectMessageOpener::signalOpenFailed);
    m_net.control("reset_counts");
    QVERIFY(!opener.open(m_mgr.get(), nullptr, QStringLiteral("bob@example.test"), 0, 0));
    QVERIFY(!opener.open(m_mgr.get(), m_net.transport->session.get(), QString(), 0, 0));
    QVERIFY(!opener.open(nullptr, m_net.transport->session.get(), QStringLiteral("bob@example.test"), 0, 0));
    QTest::qWait(100);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(userInfoRequests(), 0);
}

QTEST_GUILESS_MAIN(tst_KorvoDirectMessageOpener)
#include "tst_KorvoDirectMessageOpener.moc"
