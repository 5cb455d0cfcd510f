// Pending user actions: which replies raise them, how they change kind, the
// queries of the interface, its two decisions and the clearing at session end.

#include "UserStatusTestSupport.h"

#include "support/LogCapture.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"
#include "userrequests/KorvoUserStatusResponse.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

class tst_KorvoUserStatusActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void actionFromReply_data();
    void actionFromReply();
    void reactivatedUserLosesAction();
    void inactiveTurnedUnverified();
    void decisions_data();
    void decisions();
    void conversationChecks();
    void oneToOneNeverNeedsDecision();
    void actionsOutliveTheirRequest();
    void userAddedCheckStatus();
    void clearedAtSessionEnd();

private:
    // Parses a reply for `user` and hands it to the manager; the request is returned.
    std::unique_ptr<KorvoGetUserStatusContext> reply(KorvoUser *user, bool active);

    std::unique_ptr<StatusFixture> m_fx;
    std::unique_ptr<KorvoUserStatusRefreshMgr> m_mgr;
};

void tst_KorvoUserStatusActions::init()
{
    m_fx = std::make_unique<StatusFixture>();
    QVERIFY(m_fx->isReady());
    m_mgr = std::make_unique<KorvoUserStatusRefreshMgr>();
    KorvoUserStatusRefreshMgr::setInstalled(m_mgr.get());
}

void tst_KorvoUserStatusActions::cleanup()
{
    m_mgr.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_fx.reset();
}

std::unique_ptr<KorvoGetUserStatusContext> tst_KorvoUserStatusActions::reply(KorvoUser *user, bool active)
{
    auto context = std::make_unique<KorvoGetUserStatusContext>(nullptr, QList<KorvoUser *>{user}, true, 0, false);
    const QJsonObject entry{{"uname", user->serverIdHash()}, {"networkId", "net-1"}, {"isActive", active ? 1 : 0},
                            {"isSuspended", 0}, {"isNonFederated", 0}, {"hasNoDevices", 0},
                            {"hasProfileChanged", 0}, {"isBot", 0}, {"hasKeyChanged", 0}, {"signingKey", ""}};
    context->processResultObject(QJsonObject{{"users", QJsonArray{entry}}});
    m_mgr->handleStatusReply(context.get());
    return context;
}

void tst_KorvoUserStatusActions::actionFromReply_data()
{
    QTest::addColumn<QString>("vGroupID");
    QTest::addColumn<bool>("moderated");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QList<int>>("counts"); // all, inactive, unverified, network change

    QTest::newRow("inactive, moderated room") << "S1" << true << false << QList<int>{1, 1, 0, 0};
    QTest::newRow("inactive, unmoderated room") << "S1" << false << false << QList<int>{0, 0, 0, 0};
    QTest::newRow("inactive, moderated group") << "G1" << true << false << QList<int>{0, 0, 0, 0};
    QTest::newRow("active, moderated room") << "S1" << true << true << QList<int>{0, 0, 0, 0};
}

void tst_KorvoUserStatusActions::actionFromReply()
{
    QFETCH(QString, vGroupID);
    QFETCH(bool, moderated);
    QFETCH(bool, active);
    QFETCH(QList<int>, counts);

    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoConvo *convo = m_fx->convo(vGroupID, {bob}, moderated);
    auto context = reply(bob, active);
    QCOMPARE(m_mgr->storeCounts(), counts);
    QCOMPARE(m_mgr->hasInactiveAction(bob), counts[1] == 1);
    QCOMPARE(m_mgr->convoHasPendingUserActions(convo), counts[0] == 1);
    // With or without an action, the reply's inactivity is stored.
    QCOMPARE(bob->isInactive.load(), !active);
}

void tst_KorvoUserStatusActions::reactivatedUserLosesAction()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    m_fx->convo("S1", {bob}, true);
    auto first = reply(bob, false);
    QVERIFY(m_mgr->hasInactiveAction(bob));
    auto second = reply(bob, true);
    QVERIFY(!m_mgr->hasPendingUserActions(bob));
    QCOMPARE(m_mgr->storeCounts(), (QList<int>{0, 0, 0, 0}));
    QVERIFY(!bob->isInactive);
}

void tst_KorvoUserStatusActions::inactiveTurnedUnverified()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    m_fx->convo("S1", {bob}, true);
    auto context = reply(bob, false);
    m_mgr->addUnverifiedAction(bob);
    // The same record, now in both kind lists.
    QCOMPARE(m_mgr->storeCounts(), (QList<int>{1, 1, 1, 0}));
    QVERIFY(m_mgr->hasInactiveAction(bob) && m_mgr->hasUnverifiedAction(bob));
    QVERIFY(!context->responses.first()->verified);
}

void tst_KorvoUserStatusActions::decisions_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("edits");

    QTest::newRow("verify with an action") << false << true << true << 0;
    QTest::newRow("verify without an action") << false << false << false << 0;
    QTest::newRow("remove with an action") << true << true << true << 2;
    QTest::newRow("remove without an action") << true << false << false << 2;
}

void tst_KorvoUserStatusActions::decisions()
{
    QFETCH(bool, remove);
    QFETCH(bool, withAction);
    QFETCH(bool, result);
    QFETCH(int, edits);

    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    m_fx->convo("S1", {bob}, true);
    m_fx->convo("S2", {bob}, true);
    m_fx->convo("S3", {bob}, false);
    std::unique_ptr<KorvoGetUserStatusContext> context;
    if (withAction)
        context = reply(bob, false);
    LogCapture log;
    QCOMPARE(remove ? m_mgr->usersActionsRemove(bob->userIDHash) : m_mgr->usersActionsVerify(bob->userIDHash), result);
    QVERIFY(!m_mgr->hasPendingUserActions(bob));
    QCOMPARE(m_fx->host.roomEdits.size(), edits);
    m_fx->host.roomEdits.sort(); // the conversation list has no order
    if (edits)
        QCOMPARE(m_fx->host.roomEdits, (QStringList{"S1:" + bob->serverIdHash(), "S2:" + bob->serverIdHash()}));
    if (!withAction)
        QVERIFY(log.contains(remove ? "usersActionsRemove - action not found" : "usersActionsVerify - action not found"));
    else
        QVERIFY(bob->isInactive); // the decision confirms the inactivity

    QVERIFY(!m_mgr->usersActionsVerify("no-such-hash"));
    QVERIFY(log.contains("usersActionsVerify - unable to get user with user hash:"));
}

void tst_KorvoUserStatusActions::conversationChecks()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoUser *carol = m_fx->contact("carol@example.org", "K1");
    KorvoUser *dan = m_fx->contact("dan@example.org", "K1");
    KorvoConvo *room = m_fx->convo("S1", {bob, carol, dan}, true);
    auto inactive = reply(bob, false);
    room->clearMemberValidity(carol);
    m_mgr->addUnverifiedAction(carol);
    m_mgr->addUnverifiedAction(dan); // its validity keeps a key: not listed by the action check

    QList<KorvoUserStatusRefreshMgr::UserCheck> fromActions;
    m_mgr->checkConvoUsersActions(room, fromActions);
    QCOMPARE(fromActions, (QList<KorvoUserStatusRefreshMgr::UserCheck>{{bob, "inactive"}, {carol, "unverified"}}));

    QList<KorvoUserStatusRefreshMgr::UserCheck> fromUsers;
    QVERIFY(m_mgr->checkConvoUsers(room, fromUsers));
    QCOMPARE(fromUsers, (QList<KorvoUserStatusRefreshMgr::UserCheck>{{bob, "inactive"}, {carol, "unverified"}}));

    // Unmoderated, the same room lists the users but needs no decision.
    room->masterOfRoom = false;
    fromUsers.clear();
    QVERIFY(!m_mgr->checkConvoUsers(room, fromUsers));
    QCOMPARE(fromUsers.size(), 2);
    QVERIFY(!m_mgr->convoHasPendingUserActions(room));
    QVERIFY(m_mgr->convoHasPendingUserActions(nullptr));
}

void tst_KorvoUserStatusActions::oneToOneNeverNeedsDecision()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    bob->markKeyChanged();
    KorvoConvo *direct = m_fx->convo("d1", {bob}, true);
    QList<KorvoUserStatusRefreshMgr::UserCheck> found;
    LogCapture log;
    QVERIFY(!m_mgr->checkConvoUsers(direct, found));
    QCOMPARE(found, (QList<KorvoUserStatusRefreshMgr::UserCheck>{{bob, "unverified"}}));
    // No moderated room justifies the action: dropped with its warning.
    QVERIFY(log.contains("ERROR: could not add unverified pending action."));
    QVERIFY(!m_mgr->hasPendingUserActions(bob));
}

void tst_KorvoUserStatusActions::actionsOutliveTheirRequest()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoUser *carol = m_fx->contact("carol@example.org", "K1");
    m_fx->convo("S1", {bob, carol}, true);
    {
        auto context = std::make_unique<KorvoGetUserStatusContext>(nullptr, QList<KorvoUser *>{bob, carol}, true, 0,
                                                                   false);
        QJsonArray entries;
        for (KorvoUser *u : {bob, carol})
            entries.append(QJsonObject{{"uname", u->serverIdHash()}, {"networkId", "net-1"}, {"isActive", u == bob ? 0 : 1}});
        context->processResultObject(QJsonObject{{"users", entries}});
        m_mgr->handleStatusReply(context.get());
        QPointer<KorvoUserStatusResponse> kept = context->responses.at(0);
        QPointer<KorvoUserStatusResponse> dropped = context->responses.at(1);
        context.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(kept);     // held by the store
        QVERIFY(!dropped); // went with its request
    }
    QVERIFY(m_mgr->hasInactiveAction(bob));
    QVERIFY(m_mgr->usersActionsVerify(bob->userIDHash));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_mgr->storeCounts(), (QList<int>{0, 0, 0, 0}));
}

void tst_KorvoUserStatusActions::userAddedCheckStatus()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    m_fx->convo("S1", {bob}, true);
    bob->markKeyChanged();
    m_mgr->addUnverifiedAction(bob);
    QVERIFY(!m_mgr->userAddedCheckStatus(bob)); // still -1: kept
    QVERIFY(m_mgr->hasUnverifiedAction(bob));
    bob->setUnverified(); // 0: settled
    QVERIFY(m_mgr->userAddedCheckStatus(bob));
    QVERIFY(!m_mgr->hasPendingUserActions(bob));
    QVERIFY(!m_mgr->userAddedCheckStatus(nullptr));
}

void tst_KorvoUserStatusActions::clearedAtSessionEnd()
{
    KorvoUser *bob = m_fx->contact("bob@example.org", "K1");
    KorvoUser *carol = m_fx->contact("carol@example.org", "K1");
    m_fx->convo("S1", {bob, carol}, true);
    auto context = reply(bob, false);
    m_mgr->addUnverifiedAction(carol);
    QPointer<KorvoUserStatusResponse> fromReply = context->responses.first();
    m_mgr->clearPendingRequests();
    QCOMPARE(m_mgr->storeCounts(), (QList<int>{0, 0, 0, 0}));
    QVERIFY(!fromReply); // deleted at once
    context.reset();     // and not a second time by its request
}

QTEST_GUILESS_MAIN(tst_KorvoUserStatusActions)
#include "tst_KorvoUserStatusActions.moc"
