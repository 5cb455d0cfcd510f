// The user record and its caches: adding to the caches, the app-status
// tracker, the derived names, the user-name classes, the flag setters and the
// life of cached users while messages and other threads still hold them.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBReaper.h"
#include "database/KorvoNotifyList.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "messaging/KorvoUserCollection.h"
#include "process/KorvoStartValues.h"

#include "UserCollection.pb.h"

#include "database/KorvoDBColumnIndexes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <vector>

using KorvoCore::KorvoApp;
using KorvoCore::KorvoUser;

class tst_KorvoUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addToCacheKeepsLiveEntries();
    void userWithoutServerHashStaysOutOfMap();
    void complianceBotIsCachedOnlyInMode2_data();
    void complianceBotIsCachedOnlyInMode2();
    void statusTrackerTransitions_data();
    void statusTrackerTransitions();
    void missingAppsNeverIncludeOwnDevice();
    void changeCodesComeOutInOrder();
    void classifyUserName_data();
    void classifyUserName();
    void names_data();
    void names();
    void blockingAndStarringExcludeEachOther();
    void selfUserIsNeverInactive();
    void lazyAppsLoadOnce();
    void clearCacheLeavesHeldSenderReadable();
    void selfUserFromManyThreads();
    void webCollection();
    void oneNewUserFromManyThreads();

private:
    KorvoUser *newUser(const QString &userId);
    KorvoApp *appOf(KorvoUser *user, const QString &appId, int status);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_session;
    TestUserEnvironment m_rules;
};

namespace {

// A message held in memory, as a conversation's cache holds one.
class HeldMessage : public KorvoCore::KorvoMessage
{
public:
    using KorvoMessage::KorvoMessage;
    qint32 getCleanupTime() const override { return 0; }
};

} // namespace

void tst_KorvoUser::initTestCase()
{
    KorvoUser::setEnvironment(&m_rules);
}

void tst_KorvoUser::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_session = std::make_unique<FakeUserSession>();
    m_rules.complianceBot.clear();
}

void tst_KorvoUser::cleanup()
{
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    KorvoStartValues::setRuntimeMode(1);
    m_db.reset();
}

KorvoUser *tst_KorvoUser::newUser(const QString &userId)
{
    return KorvoUser::userForUserId(userId, m_session.get());
}

KorvoApp *tst_KorvoUser::appOf(KorvoUser *user, const QString &appId, int status)
{
    KorvoApp::DeviceValues values;
    values.appIDSec = ctxEncryptLocalString(m_session->cryptoContext(), appId);
    values.appId = appId;
    values.serverStatus = status;
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("hash-") + appId, values, user, true);
    if (app)
        user->addApp(app, false);
    return app;
}

void tst_KorvoUser::addToCacheKeepsLiveEntries()
{
    KorvoUser *first = newUser(QStringLiteral("bob@example.org"));
    QVERIFY(first && first->id > 0);
    QCOMPARE(KorvoUser::cachedUser(first->userIDHash), first);
    QCOMPARE(KorvoUser::userForServerIdHash(computeIdHash(QStringLiteral("bob@example.org"))), first);

    // Another object of the same hash does not displace the live one.
    KorvoUser twin(m_session.get(), QSqlQuery(), UserColumnIndexes(QSqlRecord()));
    twin.userIDHash = first->userIDHash;
    QVERIFY(!KorvoUser::addToCache(&twin, false));
    QCOMPARE(KorvoUser::cachedUser(first->userIDHash), first);
    QVERIFY(KorvoUser::addToCache(&twin, true)); // skip: nothing to do

    // A dead entry is replaced; its map entry is dropped on the next look-up.
    const QString hash = first->userIDHash;
    const QString serverHash = first->serverIdHash();
    KorvoDBCaches::userList()->removeItem(hash);
    delete first;
    QCOMPARE(KorvoUser::userForServerIdHash(serverHash), nullptr);
    auto replacement = std::make_unique<KorvoUser>(m_session.get(), QSqlQuery(), UserColumnIndexes(QSqlRecord()));
    replacement->userIDHash = hash;
    KorvoDBCaches::userList()->addItem(hash, nullptr, false);
    QSignalSpy added(KorvoDBCaches::userList(), &KorvoNotifyList::addedItem);
    QVERIFY(KorvoUser::addToCache(replacement.get(), false));
    QCOMPARE(added.count(), 1);
    QCOMPARE(KorvoUser::cachedUser(hash), replacement.get());
    KorvoDBCaches::userList()->removeItem(hash);
}

void tst_KorvoUser::userWithoutServerHashStaysOutOfMap()
{
    LogCapture log;
    KorvoUser user(m_session.get(), QSqlQuery(), UserColumnIndexes(QSqlRecord()));
    user.userIDHash = QStringLiteral("no-server-hash");
    QVERIFY(KorvoUser::addToCache(&user, false));
    QVERIFY(log.contains(QStringLiteral("ADD USER TO CACHE: empty serverIDHash")));
    QCOMPARE(KorvoUser::cachedUser(QStringLiteral("no-server-hash")), &user);
    QCOMPARE(KorvoUser::userForServerIdHash(QString()), nullptr);
    KorvoDBCaches::userList()->removeItem(QStringLiteral("no-server-hash"));
}

void tst_KorvoUser::complianceBotIsCachedOnlyInMode2_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("cached");
    QTest::newRow("ordinary run") << 1 << false;
    QTest::newRow("runtime mode 2") << 2 << true;
}

void tst_KorvoUser::complianceBotIsCachedOnlyInMode2()
{
    QFETCH(int, mode);
    QFETCH(bool, cached);
    KorvoStartValues::setRuntimeMode(mode);
    m_rules.complianceBot = QStringLiteral("compliance_acme_bot");
    KorvoUser *bot = newUser(QStringLiteral("compliance_acme_bot"));
    QVERIFY(bot);
    QCOMPARE(KorvoUser::cachedUser(bot->userIDHash) == bot, cached);
    if (!cached)
        delete bot;
}

void tst_KorvoUser::statusTrackerTransitions_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("finalSet");
    QTest::addColumn<QString>("changes"); // entered-1, returned-1, entered-2 as "e1 r1 e2" flags
    QTest::newRow("new at 1") << QList<int>{1} << "1" << "100";
    QTest::newRow("0 to 1") << QList<int>{0, 1} << "1" << "100";
    QTest::newRow("2 to 1") << QList<int>{2, 1} << "1" << "011";
    QTest::newRow("0 to 2") << QList<int>{0, 2} << "2" << "001";
    QTest::newRow("1 to 2") << QList<int>{1, 2} << "2" << "101";
    QTest::newRow("1 twice") << QList<int>{1, 1} << "1" << "100";
    QTest::newRow("0 only") << QList<int>{0} << "0" << "000";
}

void tst_KorvoUser::statusTrackerTransitions()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, finalSet);
    QFETCH(QString, changes);
    KorvoUser *user = newUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = appOf(user, QStringLiteral("phone"), statuses.first());
    QVERIFY(app);
    // getKorvoApp files the first status only when it differs from the
    // initial 0; the tracker also files apps whose status is already set.
    user->trackAppStatus(app);
    for (int status : statuses.mid(1))
        app->setServerStatus(status);
    for (int set = 0; set < 3; ++set)
        QCOMPARE(user->appsWithStatus(set).contains(QStringLiteral("phone")), finalSet == QString::number(set));
    KorvoUser::AppSet entered1, returned1, entered2;
    const bool any = changes != QLatin1String("000");
    QCOMPARE(user->takeAppChanges(entered1, returned1, entered2), any);
    QCOMPARE(!entered1.isEmpty(), changes.at(0) == QLatin1Char('1'));
    QCOMPARE(!returned1.isEmpty(), changes.at(1) == QLatin1Char('1'));
    QCOMPARE(!entered2.isEmpty(), changes.at(2) == QLatin1Char('1'));
    QVERIFY(!user->takeAppChanges(entered1, returned1, entered2)); // taken
}

void tst_KorvoUser::missingAppsNeverIncludeOwnDevice()
{
    KorvoUser *self = KorvoUser::selfUser(m_session.get());
    QVERIFY(self);
    KorvoApp *listed = appOf(self, QStringLiteral("tablet"), 0);
    KorvoApp *gone = appOf(self, QStringLiteral("old-laptop"), 0);
    // Device-list apps reported at 0 are filed by the validation, as here.
    self->trackAppStatus(listed);
    self->trackAppStatus(gone);
    KorvoApp *own = self->appForIdHash(KorvoUser::secureAlias(m_session.get(), m_session->appId()), true);
    QVERIFY(own);
    // The own device reaches status 0 only through a server report.
    own->serverStatus = 0;
    self->trackAppStatus(own);
    self->markMissingApps({QStringLiteral("tablet")});
    QCOMPARE(gone->serverStatus, 2);
    QVERIFY(!gone->dirty);
    QCOMPARE(listed->serverStatus, 0);
    QCOMPARE(own->serverStatus, 0);
    QVERIFY(self->appsWithStatus(2).contains(QStringLiteral("old-laptop")));
}

void tst_KorvoUser::changeCodesComeOutInOrder()
{
    KorvoUser *user = newUser(QStringLiteral("bob@example.org"));
    QCOMPARE(user->takeChangeCode(), 0);
    user->queueChangeCode(1);
    user->queueChangeCode(3);
    QCOMPARE(user->takeChangeCode(), 1);
    QCOMPARE(user->takeChangeCode(), 3);
    QCOMPARE(user->takeChangeCode(), 0);
}

void tst_KorvoUser::classifyUserName_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("kind");
    const QString domain = QStringLiteral("@example.org"); // 12 characters
    QTest::newRow("address") << QStringLiteral("zo\u00eb@example.org") << 1;
    QTest::newRow("4 characters") << QStringLiteral("a@bc") << 1;
    QTest::newRow("3 characters") << QStringLiteral("a@b") << -1;
    QTest::newRow("50 characters") << QString(38, QLatin1Char('a')) + domain << 1;
    QTest::newRow("51 characters") << QString(39, QLatin1Char('a')) + domain << -1;
    QTest::newRow("not an address") << QStringLiteral("bob smith") << -1;
    QTest::newRow("compliance bot name") << QStringLiteral("compliance_acme_bot") << 0;
    QTest::newRow("bot name in the house domain") << QStringLiteral("compliance_acme_bot@korvo") << 0;
    QTest::newRow("other name in the house domain") << QStringLiteral("bob@korvo") << -1;
    QTest::newRow("house domain is matched exactly") << QStringLiteral("bob@korvo.com") << 1;
}

void tst_KorvoUser::classifyUserName()
{
    QFETCH(QString, id);
    QFETCH(int, kind);
    QCOMPARE(KorvoUser::classifyUserName(id), kind);
}

void tst_KorvoUser::names_data()
{
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("middle");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("displayNoId");
    QTest::addColumn<QStringList>("tokens");
    const QString id = QStringLiteral("Zo\u00eb@Example.org");
    const QString idToken = QStringLiteral("@zo\u00eb@example.org");
    QTest::newRow("custom name wins") << QStringLiteral(" Zed ") << "Zoe" << "" << "Ng" << "Zoe Ng" << "Zed"
                                      << "Zed" << QStringList{idToken, "@ZoeNg"};
    QTest::newRow("middle initial") << "" << " Ann " << "Marie" << " Lee " << "Ann M. Lee" << "Ann M. Lee"
                                    << "Ann M. Lee" << QStringList{idToken, "@AnnLee"};
    QTest::newRow("no names") << "" << "" << "" << "" << "" << id << "" << QStringList{idToken};
    QTest::newRow("one character") << "" << "Q" << "" << "" << "Q" << id << "Q" << QStringList{idToken, "@Q"};
    QTest::newRow("blanks inside names") << "" << "Mary Ann" << "" << "van Dam" << "Mary Ann van Dam"
                                         << "Mary Ann van Dam" << "Mary Ann van Dam"
                                         << QStringList{idToken, "@MaryAnnvanDam"};
}

void tst_KorvoUser::names()
{
    QFETCH(QString, custom);
    QFETCH(QString, first);
    QFETCH(QString, middle);
    QFETCH(QString, last);
    KorvoUser *user = newUser(QStringLiteral("Zo\u00eb@Example.org"));
    user->userCustomName = custom;
    user->firstName = first;
    user->middleName = middle;
    user->lastName = last;
    QTEST(user->fullName(), "fullName");
    QTEST(user->displayName(true), "display");
    QTEST(user->displayName(false), "displayNoId");
    QTEST(user->mentionTokens(), "tokens");
    QCOMPARE(user->mentionNames().last(), QStringLiteral("@all"));
    QCOMPARE(user->userIdDomain(), QStringLiteral("Example.org"));
    QCOMPARE(KorvoUser::groupByFour(QStringLiteral("ABCDEFGHIJ")), QStringLiteral("ABCD EFGH IJ"));
    QCOMPARE(KorvoUser::groupByFour(QStringLiteral("ABCDEFGH")), QStringLiteral("ABCD EFGH"));
}

void tst_KorvoUser::blockingAndStarringExcludeEachOther()
{
    KorvoUser *user = newUser(QStringLiteral("bob@example.org"));
    QSignalSpy changed(KorvoDBCaches::userList(), &KorvoNotifyList::changedItem);
    user->setStarred(true);
    user->setBlocked(true);
    QVERIFY(user->isBlocked && !user->isStarred);
    user->setStarred(true);
    QVERIFY(user->isStarred && !user->isBlocked);
    QCOMPARE(changed.count(), 3);
    QVERIFY(!user->dirty);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT isStarred FROM Korvo_User")).toInt(), 1);
    QCOMPARE(KorvoUser::blockedUsers().size(), 0);
    user->setBlocked(true);
    QCOMPARE(KorvoUser::blockedUsers(), QList<KorvoUser *>{user});
    QVERIFY(m_session->backupMarks >= 4);
}

void tst_KorvoUser::selfUserIsNeverInactive()
{
    LogCapture log;
    KorvoUser *self = KorvoUser::selfUser(m_session.get());
    QVERIFY(self && self->id > 0);
    self->isInactive = true;
    self->dirty = true;
    self->save();
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT isInactive FROM Korvo_User")).toInt(), 1);
    QVERIFY(!self->inactive());
    QVERIFY(log.contains(QStringLiteral("Current user was inactive")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT isInactive FROM Korvo_User")).toInt(), 0);
    KorvoUser *other = newUser(QStringLiteral("bob@example.org"));
    other->isInactive = true;
    QVERIFY(other->inactive());
}

void tst_KorvoUser::lazyAppsLoadOnce()
{
    KorvoUser *user = newUser(QStringLiteral("bob@example.org"));
    appOf(user, QStringLiteral("phone"), 1);
    const QString userHash = user->userIDHash;
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral(
        "INSERT INTO Korvo_App (_id, appIDHash, user) VALUES (50, 'broken', '%1')").arg(userHash)));

    LogCapture log;
    qint64 elapsed = 0;
    QCOMPARE(KorvoUser::loadAllUsers(m_session.get(), false, &elapsed), 1);
    KorvoUser *loaded = KorvoUser::cachedUser(userHash);
    QVERIFY(loaded && !loaded->appsLoaded);
    QCOMPARE(loaded->primaryAppIdHash(), QStringLiteral("hash-phone"));
    QVERIFY(loaded->appsLoaded);
    QCOMPARE(log.count(QStringLiteral("USER APPS: lazy loaded on first use, Total Apps = 1")), 1);
    QVERIFY(log.contains(QStringLiteral("korvoUser::loadApps: found invalid app: <redacted>")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_App WHERE appIDHash = 'broken'"))
                 .toInt(),
             0);
    QVERIFY(loaded->appsWithStatus(1).contains(QStringLiteral("phone")));
    loaded->appForIdHash(QStringLiteral("hash-phone"), true);
    QCOMPARE(log.count(QStringLiteral("USER APPS: lazy loaded on first use, Total Apps = 1")), 1);
}

void tst_KorvoUser::clearCacheLeavesHeldSenderReadable()
{
    KorvoUser *user = newUser(QStringLiteral("bob@example.org"));
    KorvoApp *app = appOf(user, QStringLiteral("phone"), 1);
    HeldMessage message(1, 100, 0, 1000, QByteArray(), QStringLiteral("m1"), 0, 0, user->userIDHash,
                       app->appIDHash, 0, nullptr);
    message.setSender(user->userIDHash, app->appIDHash, false);
    QCOMPARE(message.senderUser.data(), user);

    // Well after any sweep earlier tests made on the system clock.
    qint64 now = QDateTime::currentSecsSinceEpoch() + 10 * KorvoDBReaper::delaySeconds;
    KorvoDBReaper::instance().setClock([&now] { return now; });
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    QCOMPARE(KorvoUser::selfUser(nullptr), nullptr);
    // The message still reads its sender after the caches let go.
    auto *sender = qobject_cast<KorvoUser *>(message.senderUser.data());
    QVERIFY(sender);
    QCOMPARE(sender->userId(), QStringLiteral("bob@example.org"));
    QVERIFY(message.senderApp);

    // Once the reaper's delay has passed the objects go, and the guarded
    // references read null instead of dangling.
    now += KorvoDBReaper::delaySeconds + 1;
    KorvoDBObject *trigger = new KorvoDBObject;
    KorvoDBObject::scheduleReap(trigger);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(message.senderUser.isNull());
    QVERIFY(message.senderApp.isNull());
    KorvoDBReaper::instance().setClock({});
}

void tst_KorvoUser::selfUserFromManyThreads()
{
    std::vector<KorvoUser *> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            seen[i] = KorvoUser::selfUser(m_session.get());
            KorvoDBAdapter::closeConnection();
        });
    }
    for (auto &thread : threads)
        thread.join();
    QVERIFY(seen.front());
    for (KorvoUser *user : seen)
        QCOMPARE(user, seen.front());
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt(), 1);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_App")).toInt(), 1);
    QCOMPARE(seen.front()->userId(), m_session->userName());
    QCOMPARE(seen.front()->networkFlag, 1);
}

void tst_KorvoUser::webCollection()
{
    KorvoUser *self = KorvoUser::selfUser(m_session.get());
    KorvoUser *guest = newUser(QStringLiteral("guest@example.org"));
    guest->setAccountType(1, true);
    guest->setStatusValue(300);
    guest->setLocationShare(QStringLiteral("a"), QStringLiteral("m"), 5, 2000, 1.5, 2.5);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    self->setProfileImage(picture);
    m_rules.clock = 1999;
    QVERIFY(guest->isLocationShareActive());

    const UserCollection collection =
        KorvoCore::KorvoUserCollection::toUserCollectionList(m_session.get(), {self, guest});
    QCOMPARE(collection.useritem_size(), 2);
    const auto &selfMeta = collection.useritem(0).useradditionalmeta();
    QVERIFY(selfMeta.selfuser() && selfMeta.hasprofilepicture() && !selfMeta.isguest());
    QCOMPARE(selfMeta.networkname(), std::string("Acme Network"));
    QCOMPARE(selfMeta.timeidle(), -1);
    QVERIFY(!selfMeta.islocationsharing());
    QCOMPARE(collection.useritem(0).userdata().idhash(), self->userIDHash.toStdString());
    const auto &guestMeta = collection.useritem(1).useradditionalmeta();
    QVERIFY(!guestMeta.selfuser() && !guestMeta.hasprofilepicture() && guestMeta.isguest());
    QVERIFY(!guestMeta.has_networkname());
    QCOMPARE(guestMeta.timeidle(), 300);
    QVERIFY(guestMeta.islocationsharing());
    QVERIFY(!guestMeta.has_crossboundary());
    m_rules.clock = 2000;
    QVERIFY(!guest->isLocationShareActive());
    m_rules.clock = -1;
}

void tst_KorvoUser::oneNewUserFromManyThreads()
{
    LogCapture log;
    for (int round = 0; round < 2; ++round) {
        const QString userId = QStringLiteral("new%1@example.org").arg(round);
        std::vector<KorvoUser *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                seen[i] = newUser(userId);
                KorvoDBAdapter::closeConnection();
            });
        }
        for (auto &thread : threads)
            thread.join();
        for (KorvoUser *user : seen)
            QCOMPARE(user, seen.front());
        QVERIFY(seen.front()->id > 0 && !seen.front()->dirty);
    }
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt(), 2);
    QVERIFY(!log.contains(QStringLiteral("SAVE USER: NOT inserted")));
}

QTEST_GUILESS_MAIN(tst_KorvoUser)
#include "tst_KorvoUser.moc"
