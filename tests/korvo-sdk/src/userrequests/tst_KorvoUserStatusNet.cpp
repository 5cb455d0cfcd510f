// User status and profiles against the local test network: what the server's
// answers do to the stored users, how often a conversation is asked about,
// and how a profile job ends.

#include "ValidationTestNet.h"

#include "support/LogCapture.h"
#include "transport/KorvoProfileJobContext.h"
#include "transport/KorvoProfileRequestFactory.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserProfileRequestFactory.h"
#include "userrequests/KorvoUserProfileSubject.h"
#include "userrequests/KorvoUserStatusHost.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"
#include "userrequests/KorvoUserStatusResponse.h"

#include "messaging/KorvoConvo.h"

#include <QtTest>

using namespace KorvoCore;

namespace {

class NetStatusHost : public KorvoUserStatusHost
{
public:
    qint64 applicationSeconds() const override { return clock; }
    KorvoSession *currentSession() const override { return session; }
    qint64 clock = 1700000000;
    KorvoSession *session = nullptr;
};

} // namespace

class tst_KorvoUserStatusNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void replyKeyDropped_data();
    void replyKeyDropped();
    void rootKeyReset();
    void conversationAskedOncePerInterval();
    void loginRefreshCompletes_data();
    void loginRefreshCompletes();
    void profileJobOfTwelve();

private:
    KorvoUser *known(const QString &name, QString *uname = nullptr);
    KorvoGetUserStatusContext *ask(const QList<KorvoUser *> &users);
    int statusRequests();

    ValidationTestNet m_net;
    NetStatusHost m_host;
    std::unique_ptr<KorvoUserStatusRefreshMgr> m_mgr;
    std::unique_ptr<KorvoUserProfileRequestFactory> m_profiles;
};

void tst_KorvoUserStatusNet::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoUserStatusNet::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoUserStatusNet::init()
{
    QVERIFY(m_net.begin());
    m_host.session = m_net.transport->session.get();
    KorvoUserStatusHost::setInstalled(&m_host);
    m_mgr = std::make_unique<KorvoUserStatusRefreshMgr>();
    KorvoUserStatusRefreshMgr::setInstalled(m_mgr.get());
    m_profiles = std::make_unique<KorvoUserProfileRequestFactory>(m_net.transport->session.get());
    KorvoProfileRequestFactory::setInstalled(m_profiles.get());
    m_net.control("reset_counts");
}

void tst_KorvoUserStatusNet::cleanup()
{
    m_net.control("drop_status_keys", {{"keys", QJsonArray()}});
    m_net.end();
    KorvoProfileRequestFactory::setInstalled(nullptr);
    KorvoUserStatusRefreshMgr::setInstalled(nullptr);
    m_mgr.reset();
    m_profiles.reset();
    KorvoUserStatusHost::setInstalled(nullptr);
}

KorvoUser *tst_KorvoUserStatusNet::known(const QString &base, QString *uname)
{
    // Names stay taken on the network for the whole run.
    static int made = 0;
    const QString name = base + QString::number(++made);
    const QJsonObject registered = m_net.registerUser(name, 1);
    const QString hash = registered.value("uname").toString();
    if (uname)
        *uname = hash;
    KorvoUser *user = m_net.storedUser(hash, name, QByteArray::fromBase64(registered.value("skey").toString().toLatin1()));
    if (user) {
        user->userAlias = name.toUtf8();
        user->profileTimeStamp = 3;
        user->profileRefreshTime = m_host.clock - 3600;
    }
    return user;
}

KorvoGetUserStatusContext *tst_KorvoUserStatusNet::ask(const QList<KorvoUser *> &users)
{
    auto *context = new KorvoGetUserStatusContext(m_net.transport->session.get(), users, false, 0, false);
    if (m_net.run(context) != 1) {
        delete context;
        return nullptr;
    }
    return context;
}

int tst_KorvoUserStatusNet::statusRequests()
{
    const QJsonObject counts = m_net.control("counts").value("requests").toObject();
    int n = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.key().endsWith("/getUserStatus.php"))
            n += it.value().toInt();
    }
    return n;
}

void tst_KorvoUserStatusNet::replyKeyDropped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("logged");
    for (const char *key : {"networkId", "isActive", "isSuspended", "hasNoDevices", "signingKey"})
        QTest::newRow(key) << QString::fromLatin1(key) << true;
    for (const char *key : {"lastActivityTime", "securityLevelIds", "accountType", "roomVersion"})
        QTest::newRow(key) << QString::fromLatin1(key) << false;
}

void tst_KorvoUserStatusNet::replyKeyDropped()
{
    QFETCH(QString, key);
    QFETCH(bool, logged);
    QString uname;
    KorvoUser *carol = known("carol", &uname);
    QVERIFY(carol);
    m_net.control("set_user_status", {{"user", uname},
                                      {"fields", QJsonObject{{"isSuspended", 1}, {"roomVersion", 5},
                                                             {"securityLevelIds", QJsonArray{7}},
                                                             {"accountType", 1}, {"source", "fed-b"}}}});
    m_net.control("drop_status_keys", {{"keys", QJsonArray{key}}});

    LogCapture log;
    std::unique_ptr<KorvoGetUserStatusContext> context(ask({carol}));
    QVERIFY(context);
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(log.contains("GET USER STATUS: missing " + key + " value in response!"), logged);
    QCOMPARE(context->responses.size(), 1);
    const KorvoUserStatusResponse *r = context->responses.first().data();
    QVERIFY(r);
    QCOMPARE(r->isSuspended, key != "isSuspended");
    QCOMPARE(r->roomVersion, key == "roomVersion" ? 0 : 5);
    QCOMPARE(r->securityLevelId, key == "securityLevelIds" ? 0 : 7);
    // Applied by the refresh manager before completion.
    QCOMPARE(carol->isSuspended, key != "isSuspended");
    QCOMPARE(carol->isInactive, key == "isActive");
    QCOMPARE(carol->roomVersion, key == "roomVersion" ? 1 : 5);
    QCOMPARE(carol->securityLevelId, key == "securityLevelIds" ? 0 : 7);
    QCOMPARE(carol->profileRefreshTime, m_host.clock);
    QCOMPARE(carol->accountType, key == "accountType" ? 0 : 1);
    QCOMPARE(carol->federationSource, QString("fed-b"));
}

void tst_KorvoUserStatusNet::rootKeyReset()
{
    QString uname;
    KorvoUser *carol = known("carol", &uname);
    QVERIFY(carol);
    const QByteArray firstKey = carol->signingKey();
    QSignalSpy keyChanged(m_mgr.get(), &KorvoUserStatusRefreshMgr::signalUserKeyChanged);
    std::unique_ptr<KorvoGetUserStatusContext> first(ask({carol}));
    QVERIFY(first);
    QCOMPARE(keyChanged.count(), 0);

    const QJsonObject reset = m_net.control("reset_root_key", {{"user", uname}});
    const QByteArray newKey = QByteArray::fromBase64(reset.value("skey").toString().toLatin1());
    QVERIFY(newKey != firstKey);
    carol->profileRefreshTime = m_host.clock - 3600;
    std::unique_ptr<KorvoGetUserStatusContext> second(ask({carol}));
    QVERIFY(second);
    QVERIFY(second->responses.first()->hasKeyChanged);
    QCOMPARE(carol->signingKey(), newKey);
    QCOMPARE(carol->Verified, -1);
    QCOMPARE(keyChanged.count(), 1);
}

void tst_KorvoUserStatusNet::conversationAskedOncePerInterval()
{
    KorvoUser *carol = known("carol");
    QVERIFY(carol);
    auto *room = new KorvoConvo(m_net.users.get(), "S7", QString(), {carol}, 60, 0, false, false, true);
    const auto openAndWait = [&](int expected) {
        m_mgr->refreshConvo("S7");
        return QTest::qWaitFor([&] { return statusRequests() == expected; }, 10000);
    };
    QVERIFY(openAndWait(1));
    QTRY_COMPARE_WITH_TIMEOUT(room->lastStatusRefreshTime, m_host.clock, 10000);
    m_host.clock += 1799;
    m_mgr->refreshConvo("S7");
    QTest::qWait(300);
    QCOMPARE(statusRequests(), 1);
    m_host.clock += 1;
    QVERIFY(openAndWait(2));
    delete KorvoConvo::removeFromConvoList("S7");
}

void tst_KorvoUserStatusNet::loginRefreshCompletes_data()
{
    QTest::addColumn<bool>("profileChanged");
    QTest::newRow("a profile changed") << true;
    QTest::newRow("nothing changed") << false;
}

void tst_KorvoUserStatusNet::loginRefreshCompletes()
{
    QFETCH(bool, profileChanged);
    QString uname;
    KorvoUser *carol = known("carol", &uname);
    QVERIFY(carol);
    m_net.control("set_user_status", {{"user", uname}, {"fields", QJsonObject{{"hasProfileChanged", profileChanged ? 1 : 0}}}});
    m_net.control("set_profile", {{"user", uname}, {"fields", QJsonObject{{"first_name", "Carol"}, {"modified", "9"}}}});
    QSignalSpy complete(m_mgr.get(), &KorvoUserStatusRefreshMgr::signalInitialLoginUserStatusRefreshComplete);
    auto *context = new KorvoGetUserStatusContext(m_net.transport->session.get(), {carol}, false, 0, false);
    context->setValue(KorvoUserStatusRefreshMgr::loginRefreshArgument, true);
    QVERIFY(m_net.service->makeRequest(context, true, 0));
    if (profileChanged) {
        QVERIFY(complete.wait(20000));
        QCOMPARE(carol->profileFields().firstName, QString("Carol"));
        QCOMPARE(carol->profileFields().profileTimeStamp, 9);
    } else {
        QTest::qWait(1500);
    }
    QTest::qWait(300);
    QCOMPARE(complete.count(), profileChanged ? 1 : 0);
}

void tst_KorvoUserStatusNet::profileJobOfTwelve()
{
    const QJsonObject made = m_net.control("synthetic_users", {{"count", 11}});
    QList<KorvoUser *> users;
    for (const QJsonValue &uname : made.value("unames").toArray())
        users << m_net.storedUser(uname.toString(), uname.toString().left(12) + "@synthetic.test", "K1");
    // Not on the server: its answer is a status, not a profile.
    users << m_net.storedUser(QString(64, 'f'), "ghost@synthetic.test", "K1");
    for (KorvoUser *u : users) {
        QVERIFY(u);
        u->userAlias = u->userId().toUtf8();
    }
    auto *job = new KorvoProfileJobContext(QList<KorvoProfileSubject *>(), true);
    for (KorvoUser *u : users)
        job->users.append(new KorvoUserProfileSubject(u, job));
    job->totalRequests = int(job->users.size());
    job->batchSize = 100;
    QSignalSpy completed(job, &KorvoProfileJobContext::signalJobCompleted);
    LogCapture log;
    QVERIFY(m_net.service->submitJob(job, false, 0));
    QVERIFY(completed.wait(30000));
    QTest::qWait(300);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(log.count("USER PROFILE JOB: Completed get user profile batch, (12 of 12, errors = 1)"), 1);
    delete job;
}

QTEST_GUILESS_MAIN(tst_KorvoUserStatusNet)
#include "tst_KorvoUserStatusNet.moc"
