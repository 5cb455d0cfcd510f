// Starting a direct message against the local test network: the user check
// goes to the server, and each of its answers ends in exactly one signal.

#include "ConvoTestSupport.h"
#include "ValidationTestNet.h"

#include "messageservice/KorvoOneToOneHost.h"
#include "messageservice/KorvoOneToOneMgr.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace KorvoCore;

namespace {

class TaskServiceHost : public KorvoOneToOneHost
{
public:
    explicit TaskServiceHost(ValidationTestNet &net) : m_net(net) {}
    bool mlsServiceEnabled() const override { return false; }
    bool mlsProtocolEnabled() const override { return false; }
    bool submitRequest(KorvoRequestContext *context) override
    {
        contexts << context;
        return m_net.service->makeRequest(context, false, 0);
    }
    KorvoMessageResendMgr *resendManager() const override { return nullptr; }

    QList<QPointer<KorvoRequestContext>> contexts;

private:
    ValidationTestNet &m_net;
};

// The member-derived identifier written out independently: SHA-256 over
// 11759 copies of the sorted server id hashes followed by the member salt.
QString referenceId(QStringList hashes)
{
    hashes.sort();
    const QByteArray block = hashes.join(QString()).toUtf8() + QByteArray::fromHex(KORVO_TEST_MEMBER_SALT_HEX);
    return QString::fromLatin1(QCryptographicHash::hash(block.repeated(11759), QCryptographicHash::Sha256).toHex());
}

} // namespace

class tst_KorvoOneToOneNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unknownNameAsksNothing();
    void createsOnceAndFindsAfterwards();
    void serverRefusals_data();
    void serverRefusals();

private:
    int userInfoRequests();
    // Waits for the one outcome of a creation: its signal's arguments.
    struct Outcome
    {
        QString created;
        int failure = 0;
        QString user;
        int emitted = 0;
    };
    Outcome create(const QString &name);
    KorvoUser *registered(QString *name);

    ValidationTestNet m_net;
    TestConvoEnvironment m_convoRules;
    std::unique_ptr<TaskServiceHost> m_host;
    std::unique_ptr<KorvoOneToOneMgr> m_mgr;
    int m_serial = 0;
};

void tst_KorvoOneToOneNet::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoOneToOneNet::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoOneToOneNet::init()
{
    QVERIFY(m_net.begin());
    KorvoUser::selfUser(m_net.users.get())->setNetworkId(QStringLiteral("testnet"), true);
    m_convoRules.mlsEnabled = false;
    KorvoConvo::setEnvironment(&m_convoRules);
    m_host = std::make_unique<TaskServiceHost>(m_net);
    m_mgr = std::make_unique<KorvoOneToOneMgr>(nullptr, nullptr, m_host.get());
}

void tst_KorvoOneToOneNet::cleanup()
{
    m_mgr.reset();
    // Every road released its request.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<KorvoRequestContext> &context : std::as_const(m_host->contexts))
        QVERIFY(!context);
    m_host.reset();
    ConvoTestFixture::clearConvos();
    KorvoConvo::setEnvironment(nullptr);
    m_net.end();
}

int tst_KorvoOneToOneNet::userInfoRequests()
{
    return m_net.control("counts").value("requests").toObject().value("/getUserInfo.php").toInt();
}

KorvoUser *tst_KorvoOneToOneNet::registered(QString *name)
{
    *name = QStringLiteral("carol-%1@example.test").arg(++m_serial);
    const QJsonObject carol = m_net.registerUser(*name, 1);
    return m_net.storedUser(carol.value("uname").toString(), *name,
                            QByteArray::fromBase64(carol.value("skey").toString().toLatin1()));
}

tst_KorvoOneToOneNet::Outcome tst_KorvoOneToOneNet::create(const QString &name)
{
    QSignalSpy created(m_mgr.get(), &KorvoOneToOneMgr::oneToOneCreated);
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    Outcome outcome;
    if (!m_mgr->createOneToOne(m_net.transport->session.get(), name, 600, 0))
        return outcome;
    QTest::qWaitFor([&] { return !created.isEmpty() || !failures.isEmpty(); }, 20000);
    QTest::qWait(100); // a second signal would show now
    outcome.emitted = int(created.size() + failures.size());
    if (!created.isEmpty())
        outcome.created = created.at(0).at(0).toString();
    if (!failures.isEmpty()) {
        outcome.failure = failures.at(0).at(0).toInt();
        outcome.user = failures.at(0).at(1).toString();
    }
    return outcome;
}

void tst_KorvoOneToOneNet::unknownNameAsksNothing()
{
    m_net.control("reset_counts");
    QSignalSpy failures(m_mgr.get(), &KorvoMsgSubscriber::signalCreationFailure);
    QVERIFY(!m_mgr->createOneToOne(m_net.transport->session.get(), QStringLiteral("stranger@example.test"), 600, 0));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).toInt(), 2010);
    QTest::qWait(200);
    QCOMPARE(userInfoRequests(), 0);
}

void tst_KorvoOneToOneNet::createsOnceAndFindsAfterwards()
{
    QString name;
    KorvoUser *carol = registered(&name);
    QVERIFY(carol);
    const int convos = KorvoConvo::convoList()->count();
    m_net.control("reset_counts");

    const Outcome first = create(name);
    QCOMPARE(first.emitted, 1);
    const QString self = KorvoUser::selfUser(m_net.users.get())->serverIdHash();
    QCOMPARE(first.created, referenceId({self, carol->serverIdHash()}));
    QCOMPARE(KorvoConvo::convoList()->count(), convos + 1);
    QVERIFY(KorvoConvo::convoForVGroupID(first.created));
    QCOMPARE(userInfoRequests(), 1);

    const Outcome second = create(name);
    QCOMPARE(second.emitted, 1);
    QCOMPARE(second.created, first.created);
    QCOMPARE(KorvoConvo::convoList()->count(), convos + 1);
}

void tst_KorvoOneToOneNet::serverRefusals_data()
{
    QTest::addColumn<QJsonObject>("reply");  // "ret_code" for the user's entry, or a whole reply
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("namesUser");
    QTest::newRow("not migrated") << QJsonObject{{"ret_code", 51}} << 51 << true;
    QTest::newRow("federation not permitted") << QJsonObject{{"ret_code", 67}} << 67 << true;
    QTest::newRow("other user error") << QJsonObject{{"ret_code", 13}} << 2009 << true;
    QTest::newRow("not found") << QJsonObject{{"http_status", 404}} << 2009 << false;
}

void tst_KorvoOneToOneNet::serverRefusals()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, code);
    QFETCH(bool, namesUser);
    QString name;
    KorvoUser *carol = registered(&name);
    QVERIFY(carol);
    QJsonObject scripted = reply;
    if (reply.contains("ret_code")) {
        scripted = QJsonObject{{"json", QJsonArray{QJsonObject{{"uname", carol->serverIdHash()},
                                                               {"network_id", "testnet"},
                                                               {"ret_code", reply.value("ret_code")}}}}};
    }
    m_net.control("script", {{"path", "/getUserInfo.php"}, {"count", 1}, {"reply", scripted}});
    const int convos = KorvoConvo::convoList()->count();

    const Outcome outcome = create(name);
    QCOMPARE(outcome.emitted, 1);
    QVERIFY(outcome.created.isEmpty());
    QCOMPARE(outcome.failure, code);
    QCOMPARE(outcome.user, namesUser ? name : QString());
    QCOMPARE(KorvoConvo::convoList()->count(), convos);
}

QTEST_GUILESS_MAIN(tst_KorvoOneToOneNet)
#include "tst_KorvoOneToOneNet.moc"
