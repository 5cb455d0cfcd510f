// The on-premises road of user provisioning against a private local test
// network: the begin request with the network token, what its reply decides
// (register at once, let the user choose a password, an existing user, a
// refused token), and the registration it hands over reaching the server.
#include "RegistrationTestFacts.h"
#include "RegistrationNet.h"
#include "TestNetServer.h"
#include "support/LogCapture.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBKeyCrypto.h"
#include "process/KorvoAppContext.h"
#include "signin/KorvoOnPremRegistration.h"
#include "signin/KorvoRegisterUserContext.h"
#include "signin/KorvoUserProvisioningMgr.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace KorvoCore;

namespace {

const QString kToken = QStringLiteral("testnet-network-token");

// What the manager handed to the client for registration.
struct Handover
{
    QString username, password, newPassword, salt, transactionId;
    bool newUser = false, sync = false;
};

} // namespace

class tst_KorvoUserProvisioningOnPrem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void beginOutcomes_data();
    void beginOutcomes();
    void chosenPasswordRegistersTheNewUser();
    void emptyPasswordRegistersNothing();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    std::unique_ptr<KorvoUserProvisioningMgr> manager();
    bool registerAtServer(const Handover &handover);

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KorvoTaskService> m_service;
    RegistrationTestFacts m_facts;
    QList<Handover> m_handovers;
};

void tst_KorvoUserProvisioningOnPrem::initTestCase()
{
    QVERIFY2(RegistrationNet::start(m_net), "the local test network did not start");
}

void tst_KorvoUserProvisioningOnPrem::cleanupTestCase()
{
    m_net.reset();
}

void tst_KorvoUserProvisioningOnPrem::init()
{
    QVERIFY(RegistrationNet::openDevice(m_dir, m_service));
    m_handovers.clear();
    control("onprem", {{"token", kToken}, {"can_change_password", 0}});
}

void tst_KorvoUserProvisioningOnPrem::cleanup()
{
    QVERIFY(RegistrationNet::closeDevice(m_service));
}

QJsonObject tst_KorvoUserProvisioningOnPrem::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

std::unique_ptr<KorvoUserProvisioningMgr> tst_KorvoUserProvisioningOnPrem::manager()
{
    return std::make_unique<KorvoUserProvisioningMgr>(
        m_facts.productNumber(),
        [this](const QString &username, const QString &password, const QString &newPassword, const QString &salt,
               const QString &transactionId, bool newUser, bool sync) {
            m_handovers.append({username, password, newPassword, salt, transactionId, newUser, sync});
        });
}

// Registers as the client does with what the manager handed over.
bool tst_KorvoUserProvisioningOnPrem::registerAtServer(const Handover &handover)
{
    KorvoOnPremRegistration::Request request;
    request.userName = handover.username;
    request.password = handover.password;
    request.newPassword = handover.newPassword;
    request.salt = handover.salt;
    request.transactionId = handover.transactionId;
    request.newUser = handover.newUser;
    request.sync = handover.sync;
    std::unique_ptr<KorvoRegisterUserContext> context(KorvoOnPremRegistration::createContext(
        request, QStringLiteral("device-%1").arg(m_handovers.size()), QStringLiteral("Desktop"), &m_facts));
    QSignalSpy done(context.get(),
                    qOverload<KorvoRegisterUserContext *>(&KorvoRegisterUserContext::signalRequestCompleted));
    if (!m_service->makeRequest(context.get(), false, 0) || !done.wait(120000))
        return false;
    return context->apiStatus == 0 && context->result == 1;
}

void tst_KorvoUserProvisioningOnPrem::beginOutcomes_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("canChangePassword");
    QTest::addColumn<bool>("existingUser");
    QTest::addColumn<int>("handovers");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("refused");

    // The password typed on the first page is the account's.
    QTest::newRow("new user") << kToken << 0 << false << 1 << int(KorvoUserProvisioningMgr::enterEmail) << false;
    // The network lets its users choose a password: that page comes first.
    QTest::newRow("password to choose") << kToken << 1 << false << 0
                                        << int(KorvoUserProvisioningMgr::enterPassword) << false;
    // An existing user registers this device at once, without salt.
    QTest::newRow("existing user") << kToken << 0 << true << 1 << int(KorvoUserProvisioningMgr::enterEmail)
                                   << false;
    QTest::newRow("wrong token") << "another-token" << 0 << false << 0 << int(KorvoUserProvisioningMgr::enterEmail)
                                 << true;
}

void tst_KorvoUserProvisioningOnPrem::beginOutcomes()
{
    QFETCH(QString, token);
    QFETCH(int, canChangePassword);
    QFETCH(bool, existingUser);
    QFETCH(int, handovers);
    QFETCH(int, page);
    QFETCH(bool, refused);

    control("onprem", {{"can_change_password", canChangePassword}});
    const QString user = QStringLiteral("onprem%1").arg(QString::number(QRandomGenerator::global()->generate(), 16));
    if (existingUser) {
        // A first device made the account.
        const Handover first{user, "first page", "first page", QString(), QString(), true, false};
        QVERIFY(registerAtServer(first));
        cleanup();
        init();
        control("onprem", {{"can_change_password", canChangePassword}});
    }
    LogCapture log;
    auto mgr = manager();
    QSignalSpy invalid(mgr.get(), &KorvoUserProvisioningMgr::usernameInvalid);
    QSignalSpy failed(mgr.get(), &KorvoUserProvisioningMgr::internalBeginFailed);
    QSignalSpy pages(mgr.get(), &KorvoUserProvisioningMgr::pageChanged);
    mgr->onPremBegin(QStringLiteral("  ") + user + QStringLiteral(" "), QStringLiteral("first page"),
                     QStringLiteral(" ") + token);
    QTRY_VERIFY_WITH_TIMEOUT(m_handovers.size() == handovers && (invalid.count() || handovers || pages.count()),
                             30000);
    QTest::qWait(200);
    QCOMPARE(m_handovers.size(), handovers);
    QCOMPARE(mgr->page(), page);
    QCOMPARE(invalid.count(), refused ? 1 : 0);
    QCOMPARE(failed.count(), 0);
    if (refused) {
        QCOMPARE(invalid.first().first().toJsonObject().value("errorCode").toString(),
                 QStringLiteral("INTERNAL_BEGIN_INVALID_USER"));
        return;
    }
    // The server saw the trimmed name and token with the begin step.
    const QJsonObject begin = control("last_request", {{"path", "/provisionUser.php"}}).value("request").toObject();
    QCOMPARE(begin.value("step").toInt(-1), 0);
    QCOMPARE(begin.value("username").toString(), user);
    QCOMPARE(begin.value("regtoken").toString(), kToken);
    QCOMPARE(begin.value("product").toInt(), int(m_facts.productNumber()));
    QCOMPARE(mgr->userExists(), existingUser);
    QCOMPARE(mgr->canChangePassword(), canChangePassword != 0);
    if (!handovers)
        return;
    const Handover &handover = m_handovers.first();
    QCOMPARE(handover.username, user);
    QCOMPARE(handover.password, QStringLiteral("first page"));
    QCOMPARE(handover.newPassword, QStringLiteral("first page"));
    QCOMPARE(handover.newUser, !existingUser);
    QCOMPARE(handover.sync, existingUser);
    // A new user's salt is a bcrypt head; an existing user's is not sent.
    QCOMPARE(handover.salt.isEmpty(), existingUser);
    if (!existingUser) {
        QCOMPARE(handover.salt.size(), 23);
        QCOMPARE(handover.salt.at(0), QChar(5));
        QVERIFY(!handover.transactionId.isEmpty());
    }
    QVERIFY(registerAtServer(handover));
    QVERIFY(!log.contains(QStringLiteral("first page")));
    QVERIFY(!log.contains(handover.salt.mid(1)) || handover.salt.isEmpty());
}

void tst_KorvoUserProvisioningOnPrem::chosenPasswordRegistersTheNewUser()
{
    control("onprem", {{"can_change_password", 1}});
    auto mgr = manager();
    const QString user = QStringLiteral("onpremchoose");
    mgr->onPremBegin(user, QStringLiteral("first page"), kToken);
    QTRY_COMPARE_WITH_TIMEOUT(mgr->page(), int(KorvoUserProvisioningMgr::enterPassword), 30000);
    QVERIFY(m_handovers.isEmpty());
    mgr->registerWithPassword(QStringLiteral("my own secret"));
    QCOMPARE(m_handovers.size(), 1);
    QCOMPARE(m_handovers.first().password, QStringLiteral("first page"));
    QCOMPARE(m_handovers.first().newPassword, QStringLiteral("my own secret"));
    QVERIFY(registerAtServer(m_handovers.first()));

    // The chosen password is the account's: a second device proves it.
    cleanup();
    init();
    const Handover second{user, "my own secret", "my own secret", QString(), QString(), false, true};
    QVERIFY(registerAtServer(second));
}

void tst_KorvoUserProvisioningOnPrem::emptyPasswordRegistersNothing()
{
    control("onprem", {{"can_change_password", 1}});
    auto mgr = manager();
    QSignalSpy failed(mgr.get(), &KorvoUserProvisioningMgr::registerWithPasswordFailed);
    mgr->registerWithPassword(QStringLiteral("anything"));
    QCOMPARE(failed.count(), 1); // no user yet
    mgr->onPremBegin(QStringLiteral("onpremempty"), QStringLiteral("first page"), kToken);
    QTRY_COMPARE_WITH_TIMEOUT(mgr->page(), int(KorvoUserProvisioningMgr::enterPassword), 30000);
    mgr->registerWithPassword(QString());
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.last().first().toJsonObject().value("message").toString(),
             QStringLiteral("Invalid password or missing user information"));
    QVERIFY(m_handovers.isEmpty());
}

QTEST_MAIN(tst_KorvoUserProvisioningOnPrem)
#include "tst_KorvoUserProvisioningOnPrem.moc"
