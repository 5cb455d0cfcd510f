// The action store and the users' profiles shared between the task thread
// (status replies, profile replies) and the GUI thread (the interface's
// queries and decisions). Meant to run under the thread sanitizer too; here
// it also shows that neither side stalls or crashes the other.

#include "MessagingTestDatabase.h"
#include "TransportTestSession.h"
#include "UserStatusTestSupport.h"

#include "transport/KorvoProfileJobContext.h"
#include "userrequests/KorvoGetUserStatusContext.h"
#include "userrequests/KorvoUserProfileGetContext.h"
#include "userrequests/KorvoUserStatusRefreshMgr.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace KorvoCore;

class tst_KorvoUserStatusThreads : public QObject
{
    Q_OBJECT

private slots:
    void repliesWhileTheInterfaceDecides();
    void inactiveFlagSetOnTwoThreadsIsStored();
};

void tst_KorvoUserStatusThreads::repliesWhileTheInterfaceDecides()
{
    TransportTestSession transport;
    StatusFixture fx;
    QVERIFY(fx.isReady());
    KorvoUserStatusRefreshMgr mgr;
    KorvoUserStatusRefreshMgr::setInstalled(&mgr);
    QList<KorvoUser *> users;
    for (int i = 0; i < 6; ++i)
        users << fx.contact(QStringLiteral("user%1@example.org").arg(i), "K1");
    KorvoConvo *room = fx.convo("S1", users, true);

    const qint64 runMs = qEnvironmentVariableIntValue("KORVO_STRESS_MS") > 0
                             ? qEnvironmentVariableIntValue("KORVO_STRESS_MS")
                             : 1500;
    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    QThread *worker = QThread::create([&] {
        int round = 0;
        while (!stop.load()) {
            ++round;
            QJsonArray entries;
            for (int i = 0; i < users.size(); ++i)
                entries.append(QJsonObject{{"uname", users.at(i)->serverIdHash()}, {"networkId", "net-1"},
                                           {"isActive", (round + i) % 3 == 0 ? 0 : 1}});
            KorvoGetUserStatusContext context(nullptr, users, true, 0, false);
            context.processResultObject(QJsonObject{{"users", entries}});
            mgr.handleStatusReply(&context);
            KorvoUserProfileGetContext profile(transport.session.get(), users.at(round % users.size()), round);
            profile.applyProfile(QVariantMap{{"first_name", QStringLiteral("N%1").arg(round)},
                                             {"modified", QString::number(round)}});
            ++replies;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    worker->start();

    QElapsedTimer timer;
    timer.start();
    int decisions = 0;
    while (timer.elapsed() < runMs) {
        QList<KorvoUserStatusRefreshMgr::UserCheck> found;
        mgr.checkConvoUsers(room, found);
        mgr.checkConvoUsersActions(room, found);
        KorvoUser *u = users.at(decisions % users.size());
        if (decisions % 2)
            mgr.usersActionsVerify(u->userIDHash);
        else
            mgr.usersActionsRemove(u->userIDHash);
        const KorvoUser::ProfileFields fields = u->profileFields();
        QVERIFY(fields.firstName.isEmpty() || fields.firstName.startsWith('N'));
        ++decisions;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    stop = true;
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(replies.load() > 0);
    mgr.clearPendingRequests();
    QCOMPARE(mgr.storeCounts(), (QList<int>{0, 0, 0, 0}));
    KorvoUserStatusRefreshMgr::setInstalled(nullptr);
}

// A status reply and the interface's confirmation set one user's inactivity
// at once, each saving the row. A change made while the other thread's save
// is between binding the row and clearing the dirty mark must not be cleared
// unwritten: at the end the stored row holds what the user shows.
void tst_KorvoUserStatusThreads::inactiveFlagSetOnTwoThreadsIsStored()
{
    StatusFixture fx;
    QVERIFY(fx.isReady());
    KorvoUser *bob = fx.contact(QStringLiteral("bob@example.org"), "K1");
    QVERIFY(bob->id != -1);
    const QString stored = QStringLiteral("SELECT isInactive FROM Korvo_User WHERE _id = %1").arg(bob->id);
    constexpr int kRounds = 400;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::atomic<bool> go{false};
        QThread *worker = QThread::create([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < kRounds; ++i)
                bob->setInactive(i % 2 == 0, true);
        });
        worker->start();
        go = true;
        for (int i = 0; i < kRounds; ++i) {
            bob->setInactive(i % 3 == 0, true);
            // The interface reads the flag meanwhile (a conversation's check).
            const bool shown = bob->isInactive;
            Q_UNUSED(shown)
        }
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY2(!bob->dirty, "a change was left unsaved");
        QCOMPARE(MessagingTestDatabase::scalar(stored).toInt(), int(bool(bob->isInactive)));
    }
}

QTEST_GUILESS_MAIN(tst_KorvoUserStatusThreads)
#include "tst_KorvoUserStatusThreads.moc"
