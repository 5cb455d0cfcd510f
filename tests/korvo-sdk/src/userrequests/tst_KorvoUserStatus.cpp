// Status requests: who is asked, how a reply is read into the stored users,
// and how the refresh manager applies the answers.

#include "UserStatusTestSupport.h"

#include "support/LogCapture.h"
#include "userrequests/KorvoGetUserInfoAndStatus.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"
#include "userrequests/KorvoUserStatusResponse.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoUserStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void whoIsAsked_data();
    void whoIsAsked();
    void conversationForm();
    void replyKeys_data();
    void replyKeys();
    void replyEdgeCases();
    void statusReply_data();
    void statusReply();
    void failedRequestStillReminds();
    void combinedTaskWithoutUsers();

private:
    QJsonObject entry(KorvoUser *user, const QByteArray &key = "K2") const;
    std::unique_ptr<KorvoGetUserStatusContext> parsed(const QList<KorvoUser *> &users, const QJsonArray &entries);

    std::unique_ptr<StatusFixture> m_fx;
    std::unique_ptr<KorvoUserStatusRefreshMgr> m_mgr;
};

void tst_KorvoUserStatus::init()
{
    m_fx = std::make_unique<StatusFixture>();
    QVERIFY(m_fx->isReady());
    m_mgr = std::make_unique<KorvoUserStatusRefreshMgr>();
    KorvoUserStatusRefreshMgr::setInstalled(m_mgr.get());
}

void tst_KorvoUserStatus::cleanup()
{
    m_mgr.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_fx.reset();
}

QJsonObject tst_KorvoUserStatus::entry(KorvoUser *user, const QByteArray &key) const
{
    return QJsonObject{{"uname", user->serverIdHash()}, {"networkId", "net-1"}, {"isActive", 1},
                       {"isSuspended", 0}, {"isNonFederated", 0}, {"hasNoDevices", 0},
                       {"hasProfileChanged", 0}, {"isBot", 0}, {"hasKeyChanged", 0},
                       {"signingKey", QString::fromLatin1(key.toBase64())},
                       {"lastActivityTime", m_fx->host.clock - 100}, {"securityLevelIds", QJsonArray{3, 4}},
                       {"accountType", 1}, {"source", "fed-a"}, {"roomVersion", 2}};
}

std::unique_ptr<KorvoGetUserStatusContext> tst_KorvoUserStatus::parsed(const QList<KorvoUser *> &users,
                                                                        const QJsonArray &entries)
{
    auto context = std::make_unique<KorvoGetUserStatusContext>(nullptr, users, true, 0, false);
    context->processResultObject(QJsonObject{{"users", entries}});
    return context;
}

void tst_KorvoUserStatus::whoIsAsked_data()
{
    QTest::addColumn<bool>("includeAll");
    QTest::addColumn<bool>("force");
    QTest::addColumn<qint64>("clock");
    QTest::addColumn<QList<int>>("ages"); // alice, bob, self
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("allKeys");

    const qint64 now = 1700000000;
    QTest::newRow("none due") << false << false << now << QList<int>{10, 1799, 10} << QStringList{} << false;
    QTest::newRow("only the due self") << false << false << now << QList<int>{10, 10, 1800} << QStringList{"self"}
                                       << false;
    QTest::newRow("due contacts, not the listed self") << false << false << now << QList<int>{4000, 10, 4000}
                                                       << QStringList{"alice", "self"} << false;
    QTest::newRow("includeAll lists self twice") << true << false << now << QList<int>{10, 10, 4000}
                                                 << QStringList{"alice", "self", "bob", "self"} << false;
    QTest::newRow("includeAll, self fresh") << true << false << now << QList<int>{10, 10, 10}
                                            << QStringList{"alice", "self", "bob"} << false;
    QTest::newRow("forceKeyUpdate asks everything") << false << true << now << QList<int>{10, 10, 10}
                                                    << QStringList{"alice", "self", "bob"} << true;
    QTest::newRow("no clock: nothing due") << false << false << qint64(-1) << QList<int>{4000, 4000, 4000}
                                           << QStringList{} << false;
}

void tst_KorvoUserStatus::whoIsAsked()
{
    QFETCH(bool, includeAll);
    QFETCH(bool, force);
    QFETCH(qint64, clock);
    QFETCH(QList<int>, ages);
    QFETCH(QStringList, asked);
    QFETCH(bool, allKeys);

    KorvoUser *alice = m_fx->contact("alice@example.org", "KA", ages[0]);
    KorvoUser *bob = m_fx->contact("bob@example.org", "KB", ages[1]);
    m_fx->self->setUserSigningKey("KS", true);
    m_fx->self->profileRefreshTime = m_fx->host.clock - ages[2];
    m_fx->host.clock = clock;
    const QHash<KorvoUser *, QString> names{{alice, "alice"}, {bob, "bob"}, {m_fx->self, "self"}};

    KorvoGetUserStatusContext context(nullptr, {alice, m_fx->self, bob}, includeAll, 0, force);
    QStringList got;
    for (KorvoUser *u : std::as_const(context.users))
        got << names.value(u);
    QCOMPARE(got, asked);
    QCOMPARE(context.retriesLeft, 3);
    QVERIFY(context.countsAgainstLimit);

    QJsonObject json;
    LogCapture log;
    QCOMPARE(context.buildRequestJson(json), !asked.isEmpty());
    if (asked.isEmpty()) {
        QVERIFY(log.contains("GET USER STATUS: make request failed - no users specified for request."));
        return;
    }
    const QJsonArray sent = json.value("users").toArray();
    QCOMPARE(sent.size(), asked.size());
    for (int i = 0; i < sent.size(); ++i) {
        KorvoUser *u = context.users.at(i);
        QCOMPARE(sent.at(i)["uname"].toString(), u->serverIdHash());
        QCOMPARE(sent.at(i)["lastRefreshTime"].toInteger(), allKeys ? -1 : u->profileRefreshTime);
    }
    QVERIFY(log.contains(QStringLiteral("GET USER STATUS: Total requests = %1").arg(asked.size())));
}

void tst_KorvoUserStatus::conversationForm()
{
    KorvoUser *alice = m_fx->contact("alice@example.org", "KA", 4000);
    KorvoUser *dave = m_fx->contact("dave@other.org", "KD", 10, "net-2");
    KorvoConvo *room = m_fx->convo("S1", {alice, dave}, true);
    m_fx->self->profileRefreshTime = m_fx->host.clock;

    {
        KorvoGetUserStatusContext first(nullptr, room, 0);
        QCOMPARE(first.users, QList<KorvoUser *>{alice});
        QVERIFY(!first.forceKeyUpdate);
    }
    QVERIFY(room->isOtherNetworkMember(dave->serverIdHash()));
    QCOMPARE(m_fx->host.retentionSent, QStringList{"S1"});
    { KorvoGetUserStatusContext again(nullptr, room, 0); }
    QCOMPARE(m_fx->host.retentionSent.size(), 1); // the set was not empty any more

    // Back in the own network: the member leaves the set.
    dave->setNetworkId("net-1", true);
    { KorvoGetUserStatusContext moved(nullptr, room, 0); }
    QCOMPARE(m_fx->host.otherNetworkRemoved, QStringList{"S1:" + dave->serverIdHash()});
    QCOMPARE(m_fx->host.retentionSent.size(), 1);
}

void tst_KorvoUserStatus::replyKeys_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<bool>("logged");
    for (const char *key : {"uname", "networkId", "isActive", "isSuspended", "isNonFederated", "hasNoDevices",
                            "hasProfileChanged", "isBot", "hasKeyChanged", "signingKey"})
        QTest::newRow(key) << QString::fromLatin1(key) << true;
    for (const char *key : {"lastActivityTime", "securityLevelIds", "accountType", "source", "roomVersion"})
        QTest::newRow(key) << QString::fromLatin1(key) << false;
    QTest::newRow("nothing") << QString() << false;
}

void tst_KorvoUserStatus::replyKeys()
{
    QFETCH(QString, dropped);
    QFETCH(bool, logged);

    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    bob->setAccountType(0, true);
    QJsonObject e = entry(bob);
    e.insert("hasProfileChanged", 1);
    e.insert("isSuspended", 1);
    e.insert("hasKeyChanged", 1);
    e.insert("isBot", 1);
    e.remove(dropped);

    LogCapture log;
    auto context = parsed({bob}, QJsonArray{e});
    QCOMPARE(log.contains("GET USER STATUS: missing " + dropped + " value in response!"), logged);
    if (dropped == "uname") {
        // Not matched to anybody: logged and ignored.
        QVERIFY(context->responses.isEmpty());
        QVERIFY(log.contains("Response received for user that was not requested, will be ignored"));
        QCOMPARE(bob->profileRefreshTime, m_fx->host.clock - 3600);
        return;
    }
    QCOMPARE(context->responses.size(), 1);
    const KorvoUserStatusResponse *r = context->responses.first().data();
    QCOMPARE(r->user, bob);
    QCOMPARE(r->isActive, dropped != "isActive");
    QCOMPARE(r->isSuspended, dropped != "isSuspended");
    QCOMPARE(r->hasProfileChanged, dropped != "hasProfileChanged");
    QCOMPARE(r->hasKeyChanged, dropped != "hasKeyChanged");
    QCOMPARE(r->signingKey, dropped == "signingKey" ? QByteArray() : QByteArray("K2"));
    QCOMPARE(r->networkId, dropped == "networkId" ? QString() : QString("net-1"));
    QCOMPARE(r->securityLevelId, dropped == "securityLevelIds" ? 0 : 3);
    QCOMPARE(r->source, dropped == "source" ? QString() : QString("fed-a"));
    QCOMPARE(r->roomVersion, dropped == "roomVersion" ? 0 : 2);
    QCOMPARE(r->verified, true);
    // Without a last activity the idle time is the whole clock.
    const qint64 idle = dropped == "lastActivityTime" ? m_fx->host.clock : 100;
    QCOMPARE(bob->statusValue, idle);
    QCOMPARE(r->isIdle, 1);
    QCOMPARE(bob->isBot, dropped != "isBot");
    QCOMPARE(bob->accountType, dropped == "accountType" ? 0 : 1);
    QVERIFY(log.contains(dropped == "accountType" ? "accountType: NOT SET" : "accountType: 1"));
    QCOMPARE(bob->profileRefreshTime, m_fx->host.clock);
    QVERIFY(log.contains("GET USER STATUS: Total responses = 1, In-Network = 1, Out-Of-Network = 0"));
}

void tst_KorvoUserStatus::replyEdgeCases()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoUser *carol = m_fx->contact("carol@example.org", "K1");
    carol->profileTimeStamp = 0;
    bob->setAccountType(1, true);
    m_fx->self->setStatusValue(42);
    m_fx->host.presence = true;

    QJsonObject forBob = entry(bob);
    forBob.insert("securityLevelIds", QJsonArray());
    forBob.insert("accountType", 2);
    QJsonObject forCarol = entry(carol);
    forCarol.remove("roomVersion");
    QJsonObject forSelf = entry(m_fx->self);
    forSelf.insert("lastActivityTime", 0);
    QJsonObject stranger = entry(carol);
    stranger.insert("uname", "0123456789abcdef");

    LogCapture log;
    auto context = parsed({bob, carol, m_fx->self}, QJsonArray{forBob, forCarol, forSelf, stranger});
    QCOMPARE(context->responses.size(), 3);
    QCOMPARE(context->responses.at(0)->securityLevelId, 0);
    QCOMPARE(bob->accountType, 1);
    QVERIFY(log.contains("Invalid response received for accountType 2"));
    // Only the first entry carried a room version.
    QCOMPARE(context->responses.at(0)->roomVersion, 2);
    QCOMPARE(context->responses.at(1)->roomVersion, 0);
    // In-network without a profile stamp: its profile is fetched whatever the reply says.
    QVERIFY(!context->responses.at(0)->hasProfileChanged);
    QVERIFY(context->responses.at(1)->hasProfileChanged);
    // Presence on: the self user's status value stays.
    QCOMPARE(m_fx->self->statusValue, 42);
    QVERIFY(log.contains("self user has presence enabled, received unexpected lastActivityTime, 0"));
    QVERIFY(log.contains("srvUserIdHash = 0123456789abcdef"));
    QVERIFY(log.contains("Total responses = 4, In-Network = 3, Out-Of-Network = 0"));
}

void tst_KorvoUserStatus::statusReply_data()
{
    QTest::addColumn<QByteArray>("storedKey");
    QTest::addColumn<QByteArray>("replyKey");
    QTest::addColumn<QByteArray>("validity");
    QTest::addColumn<QByteArray>("storedAfter");
    QTest::addColumn<int>("verified");
    QTest::addColumn<int>("keySignals");
    QTest::addColumn<bool>("action");
    QTest::addColumn<bool>("validityCleared");

    QTest::newRow("first key") << QByteArray() << QByteArray("K1") << QByteArray("K1") << QByteArray("K1") << 0 << 1
                               << false << false;
    QTest::newRow("changed key in a moderated room") << QByteArray("K1") << QByteArray("K2") << QByteArray("K1")
                                                     << QByteArray("K2") << -1 << 1 << true << true;
    QTest::newRow("same key, stale validity") << QByteArray("K1") << QByteArray("K1") << QByteArray("K0")
                                              << QByteArray("K1") << 0 << 0 << false << true;
    QTest::newRow("empty key ignored") << QByteArray("K1") << QByteArray() << QByteArray("K0") << QByteArray("K1")
                                       << 0 << 0 << false << false;
}

void tst_KorvoUserStatus::statusReply()
{
    QFETCH(QByteArray, storedKey);
    QFETCH(QByteArray, replyKey);
    QFETCH(QByteArray, validity);
    QFETCH(QByteArray, storedAfter);
    QFETCH(int, verified);
    QFETCH(int, keySignals);
    QFETCH(bool, action);
    QFETCH(bool, validityCleared);

    KorvoUser *bob = m_fx->contact("bob@example.org", storedKey);
    bob->setRoomVersion(7, true);
    KorvoConvo *room = m_fx->convo("S1", {bob}, true, validity);
    KorvoConvo *group = m_fx->convo("G1", {bob}, false, validity);
    KorvoConvo *mlsRoom = m_fx->convo("S2", {bob}, false, validity, true);
    QSignalSpy keyChanged(m_mgr.get(), &KorvoUserStatusRefreshMgr::signalUserKeyChanged);

    QJsonObject e = entry(bob, replyKey);
    e.insert("hasKeyChanged", 1);
    e.insert("roomVersion", 0);
    QJsonObject forSelf = entry(m_fx->self);
    forSelf.insert("isActive", 0);
    forSelf.insert("isSuspended", 1);
    forSelf.insert("isNonFederated", 1);
    LogCapture log;
    auto context = parsed({bob, m_fx->self}, QJsonArray{e, forSelf});
    m_mgr->handleStatusReply(context.get());

    QCOMPARE(bob->signingKey(), storedAfter);
    QCOMPARE(bob->Verified, verified);
    QCOMPARE(keyChanged.count(), keySignals);
    QCOMPARE(m_mgr->hasUnverifiedAction(bob), action);
    const QByteArray emptied;
    QCOMPARE(room->memberEntry(bob)->signingKey, validityCleared ? emptied : validity);
    QCOMPARE(group->memberEntry(bob)->signingKey, validityCleared ? emptied : validity);
    QCOMPARE(mlsRoom->memberEntry(bob)->signingKey, validity); // MLS rooms keep theirs
    QCOMPARE(bob->roomVersion, 7); // 0 in a reply changes nothing
    QCOMPARE(bob->securityLevelId, 3);
    // The signed-in user's own flags are never taken from a reply.
    QVERIFY(!m_fx->self->isInactive);
    QVERIFY(!m_fx->self->isSuspended);
    QVERIFY(!m_fx->self->isNotFederated);
    if (replyKey.isEmpty())
        QVERIFY(log.contains("USER STATUS REQUEST: Signing key received for"));
    if (verified == -1)
        QVERIFY(log.contains("USER STATUS REQUEST: triggered verification failure (user unverified) for"));
}

void tst_KorvoUserStatus::failedRequestStillReminds()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoConvo *room = m_fx->convo("S1", {bob}, true);
    m_mgr->addUnverifiedAction(bob);
    QVERIFY(m_mgr->hasUnverifiedAction(bob));

    QSignalSpy pending(m_mgr.get(), &KorvoUserStatusRefreshMgr::signalUsersActionsPending);
    KorvoGetUserStatusContext context(nullptr, room, 0);
    context.apiStatus = 9;
    m_mgr->handleStatusReply(&context);
    QCOMPARE(pending.count(), 1);
    QCOMPARE(pending.first().first().value<KorvoConvo *>(), room);
    QCOMPARE(room->lastStatusRefreshTime, 0); // stays due
}

void tst_KorvoUserStatus::combinedTaskWithoutUsers()
{
    KorvoGetUserInfoAndStatus task(nullptr, {}, 0);
    QSignalSpy completed(&task, &KorvoGetUserInfoAndStatus::signalRequestCompleted);
    QVERIFY(task.runLocalTask());
    QCOMPARE(completed.count(), 1);
    QVERIFY(task.validationOk && task.statusOk);
    QVERIFY(task.statusResponses.isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoUserStatus)
#include "tst_KorvoUserStatus.moc"
